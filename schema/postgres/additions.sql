-- PostgreSQL. What korrbuch keeps in a planning schema beyond the planning
-- tables. korrbuch-admin init creates it with the schema; korrbuch-admin
-- upgrade adds to an existing schema whatever of it is missing. Every
-- statement creates one object, named after IF NOT EXISTS.

-- Runs of each batch: VerKey the batch key, VerAnz the attempts begun,
-- VerDat the start of the last attempt, VerEnd when the batch was closed
-- (NULL while it is open).
CREATE TABLE IF NOT EXISTS Kbr900Ver (
    VerKey varchar(32) NOT NULL,
    VerAnz integer NOT NULL,
    VerDat timestamp(0) without time zone,
    VerEnd timestamp(0) without time zone,
    PRIMARY KEY (VerKey)
);
-- batches closed since a point in time (korrbuch-admin status)
CREATE INDEX IF NOT EXISTS Kbr900Ver_End ON Kbr900Ver (VerEnd);
-- error rows since a point in time (korrbuch-admin status)
CREATE INDEX IF NOT EXISTS Rzb746Err_Dat ON Rzb746Err (ErrDat, ErrFnr);

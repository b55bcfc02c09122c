-- SQLite. What korrbuch keeps in a planning schema beyond the planning
-- tables. korrbuch-admin init creates it with the schema; korrbuch-admin
-- upgrade adds to an existing schema whatever of it is missing. Every
-- statement creates one object, named after IF NOT EXISTS.

-- Runs of each batch: VerKey the batch key, VerAnz the attempts begun,
-- VerDat the start of the last attempt, VerEnd when the batch was closed
-- (NULL while it is open).
CREATE TABLE IF NOT EXISTS Kbr900Ver (
    VerKey TEXT NOT NULL CONSTRAINT len_VerKey CHECK (length(VerKey) <= 32),
    VerAnz INTEGER NOT NULL,
    VerDat REAL,
    VerEnd REAL,
    PRIMARY KEY (VerKey)
);
-- batches closed since a point in time (korrbuch-admin status)
CREATE INDEX IF NOT EXISTS Kbr900Ver_End ON Kbr900Ver (VerEnd);
-- error rows since a point in time (korrbuch-admin status)
CREATE INDEX IF NOT EXISTS Rzb746Err_Dat ON Rzb746Err (ErrDat, ErrFnr);

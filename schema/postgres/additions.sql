-- PostgreSQL. What korrbuch keeps in a planning schema beyond the planning
-- tables. korrbuch-admin init creates it with the schema; korrbuch-admin
-- upgrade adds to an existing schema whatever of it is missing. Every
-- statement creates one object, named after IF NOT EXISTS, FUNCTION or
-- TRIGGER.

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
-- The wake-up of a waiting service: a notification on the channel
-- "korrbuch_<schema>" (the schema of the table, as a value) whenever a
-- control record is opened, by an insert or by an update that opens it
-- again. Corrections and closes notify nobody. Notifications go out with
-- the commit, once per channel and transaction.
CREATE OR REPLACE FUNCTION Kbr735Bdk_Wecken() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    channel text := 'korrbuch_' || TG_TABLE_SCHEMA;
BEGIN
    IF (TG_OP = 'INSERT' OR OLD.BdkLfd IS DISTINCT FROM 999 OR OLD.BdkSta IS DISTINCT FROM 0)
       AND octet_length(channel) < 64 THEN
        PERFORM pg_notify(channel, '');
    END IF;
    RETURN NULL;
END
$$;
CREATE TRIGGER Kbr735Bdk_Offen AFTER INSERT OR UPDATE ON Rzb735Bdk
    FOR EACH ROW WHEN (NEW.BdkLfd = 999 AND NEW.BdkSta = 0)
    EXECUTE FUNCTION Kbr735Bdk_Wecken();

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

-- Explanations: what decided each error number and indicator the booking
-- set, and the reports of previews. ErlKey the batch key, ErlArt 'B' a
-- booking or 'V' a preview, ErlLfd the running number of the correction
-- (BdkLfd; 999 the batch as a whole), ErlNr the entry's number within the
-- batch's run, ErlDat the time of writing, ErlPnr/ErlBdt/ErlEso/ErlEsa/
-- ErlSzv/ErlAsw the person, day and slot concerned, ErlPrf the check or
-- step, ErlFnr the error number it decided (0 none), ErlInd the indicator
-- it set (1 to 4; 0 none) and ErlIwt its value, ErlErr the running number
-- (ErrLfn) of the error row written for it (0 none), ErlTxt one sentence,
-- ErlJsn the figures as JSON text.
CREATE TABLE IF NOT EXISTS Kbr901Erl (
    ErlKey varchar(32) NOT NULL,
    ErlArt varchar(1) NOT NULL,
    ErlLfd integer NOT NULL,
    ErlNr integer NOT NULL,
    ErlDat timestamp(0) without time zone,
    ErlPnr varchar(8),
    ErlBdt timestamp(0) without time zone,
    ErlEso varchar(5),
    ErlEsa varchar(5),
    ErlSzv integer,
    ErlAsw integer,
    ErlPrf varchar(20),
    ErlFnr integer,
    ErlInd integer,
    ErlIwt integer,
    ErlErr integer,
    ErlTxt text,
    ErlJsn text,
    PRIMARY KEY (ErlKey, ErlArt, ErlNr)
);
-- No index of ErlDat: the removal by age reads the table whole, once a day
-- (the day it cuts at changes once a day), and an index would cost every
-- booking that writes entries a third b-tree to keep. A schema upgraded
-- from one that has the index (Kbr901Erl_Dat) keeps it and works the same.
-- error rows of a batch (previews)
CREATE INDEX IF NOT EXISTS Rzb746Err_Jbk ON Rzb746Err (ErrJbk, ErrLfn);
-- The wake-up of a waiting service: a notification on the channel
-- "korrbuch_<schema>" (the schema of the table, as a value) whenever a
-- control record comes into the queue: inserted open (BdkSta 0) or asking
-- for a preview (5), or updated into one of these states. Corrections,
-- closes and other changes notify nobody. Notifications go out with the
-- commit, once per channel and transaction.
CREATE OR REPLACE FUNCTION Kbr735Bdk_Wecken() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    channel text := 'korrbuch_' || TG_TABLE_SCHEMA;
BEGIN
    IF (TG_OP = 'INSERT' OR OLD.BdkLfd IS DISTINCT FROM NEW.BdkLfd
        OR OLD.BdkSta IS DISTINCT FROM NEW.BdkSta OR OLD.BdkKey IS DISTINCT FROM NEW.BdkKey)
       AND octet_length(channel) < 64 THEN
        PERFORM pg_notify(channel, '');
    END IF;
    RETURN NULL;
END
$$;
CREATE TRIGGER Kbr735Bdk_Offen AFTER INSERT OR UPDATE ON Rzb735Bdk
    FOR EACH ROW WHEN (NEW.BdkLfd = 999 AND NEW.BdkSta IN (0, 5))
    EXECUTE FUNCTION Kbr735Bdk_Wecken();

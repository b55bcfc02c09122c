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

-- Explanations: what decided each error number and indicator the booking
-- set, and the reports of previews. ErlKey the batch key, ErlArt 'B' a
-- booking or 'V' a preview, ErlLfd the running number of the correction
-- (BdkLfd; 999 the batch as a whole), ErlNr the entry's number within the
-- batch's run, ErlDat the time of writing, ErlPnr/ErlBdt/ErlEso/ErlEsa/
-- ErlSzv/ErlAsw the person, day and slot concerned, ErlPrf the check or
-- step, ErlFnr the error number it decided (0 none), ErlInd the indicator
-- it set (1 to 4; 0 none) and ErlIwt its value, ErlErr the running number
-- (ErrLfn) of the error row written for it (0 none), ErlTxt one sentence,
-- ErlJsn the figures as JSON text. The text columns have no length checks:
-- only the service writes the table, its values fit by their types (and
-- the key is checked before the insert), and a check per column would cost
-- every booking that writes entries. A table an earlier init made with the
-- checks keeps them and works the same.
CREATE TABLE IF NOT EXISTS Kbr901Erl (
    ErlKey TEXT NOT NULL,
    ErlArt TEXT NOT NULL,
    ErlLfd INTEGER NOT NULL,
    ErlNr INTEGER NOT NULL,
    ErlDat REAL,
    ErlPnr TEXT,
    ErlBdt REAL,
    ErlEso TEXT,
    ErlEsa TEXT,
    ErlSzv INTEGER,
    ErlAsw INTEGER,
    ErlPrf TEXT,
    ErlFnr INTEGER,
    ErlInd INTEGER,
    ErlIwt INTEGER,
    ErlErr INTEGER,
    ErlTxt TEXT,
    ErlJsn TEXT,
    PRIMARY KEY (ErlKey, ErlArt, ErlNr)
);
-- No index of ErlDat: the removal by age reads the table whole, once a day
-- (the day it cuts at changes once a day), and an index would cost every
-- booking that writes entries a third b-tree to keep. A schema upgraded
-- from one that has the index (Kbr901Erl_Dat) keeps it and works the same.
-- error rows of a batch (previews)
CREATE INDEX IF NOT EXISTS Rzb746Err_Jbk ON Rzb746Err (ErrJbk, ErrLfn);

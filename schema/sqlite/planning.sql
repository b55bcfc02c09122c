-- SQLite. DATE columns hold the Julian day number of the local date and
-- time (REAL). Every text column carries two named checks, so that no writer
-- stores what the records cannot carry: "len_<Column>" limits the text's
-- length in bytes (not characters) to the record field that carries it (the
-- field's room less its terminator), and "nonempty_<Column>" refuses an empty
-- text: write NULL instead, as the service does.

-- Corrections: batches of corrections under one key. BdkLfd 999 is the
-- control record of the batch (BdkSta 0 open, 1 done). Optimisation proposals
-- are rows with BdkSta 9. BdkZvo/BdkZbi hold the period as yyyymmdd text.
CREATE TABLE Rzb735Bdk (
    BdkKey TEXT NOT NULL CONSTRAINT len_BdkKey CHECK (length(CAST(BdkKey AS BLOB)) <= 32)
           CONSTRAINT nonempty_BdkKey CHECK (BdkKey <> ''),
    BdkLfd INTEGER NOT NULL,
    BdkPnr TEXT CONSTRAINT len_BdkPnr CHECK (length(CAST(BdkPnr AS BLOB)) <= 8)
           CONSTRAINT nonempty_BdkPnr CHECK (BdkPnr <> ''),
    BdkBdt REAL,
    BdkEso TEXT CONSTRAINT len_BdkEso CHECK (length(CAST(BdkEso AS BLOB)) <= 5)
           CONSTRAINT nonempty_BdkEso CHECK (BdkEso <> ''),
    BdkEsa TEXT CONSTRAINT len_BdkEsa CHECK (length(CAST(BdkEsa AS BLOB)) <= 5)
           CONSTRAINT nonempty_BdkEsa CHECK (BdkEsa <> ''),
    BdkBsz TEXT CONSTRAINT len_BdkBsz CHECK (length(CAST(BdkBsz AS BLOB)) <= 3)
           CONSTRAINT nonempty_BdkBsz CHECK (BdkBsz <> ''),
    BdkSzv INTEGER,
    BdkSzb INTEGER,
    BdkJhr INTEGER,
    BdkMon INTEGER,
    BdkWoc INTEGER,
    BdkJwc INTEGER,
    BdkTag INTEGER,
    BdkTtp TEXT CONSTRAINT len_BdkTtp CHECK (length(CAST(BdkTtp AS BLOB)) <= 3)
           CONSTRAINT nonempty_BdkTtp CHECK (BdkTtp <> ''),
    BdkZtv INTEGER,
    BdkZtb INTEGER,
    BdkKst TEXT CONSTRAINT len_BdkKst CHECK (length(CAST(BdkKst AS BLOB)) <= 10)
           CONSTRAINT nonempty_BdkKst CHECK (BdkKst <> ''),
    BdkFc1 TEXT CONSTRAINT len_BdkFc1 CHECK (length(CAST(BdkFc1 AS BLOB)) <= 3)
           CONSTRAINT nonempty_BdkFc1 CHECK (BdkFc1 <> ''),
    BdkFc2 TEXT CONSTRAINT len_BdkFc2 CHECK (length(CAST(BdkFc2 AS BLOB)) <= 3)
           CONSTRAINT nonempty_BdkFc2 CHECK (BdkFc2 <> ''),
    BdkFc3 TEXT CONSTRAINT len_BdkFc3 CHECK (length(CAST(BdkFc3 AS BLOB)) <= 3)
           CONSTRAINT nonempty_BdkFc3 CHECK (BdkFc3 <> ''),
    BdkOso TEXT CONSTRAINT len_BdkOso CHECK (length(CAST(BdkOso AS BLOB)) <= 5)
           CONSTRAINT nonempty_BdkOso CHECK (BdkOso <> ''),
    BdkOsa TEXT CONSTRAINT len_BdkOsa CHECK (length(CAST(BdkOsa AS BLOB)) <= 5)
           CONSTRAINT nonempty_BdkOsa CHECK (BdkOsa <> ''),
    BdkOsv INTEGER,
    BdkOsb INTEGER,
    BdkOsz TEXT CONSTRAINT len_BdkOsz CHECK (length(CAST(BdkOsz AS BLOB)) <= 3)
           CONSTRAINT nonempty_BdkOsz CHECK (BdkOsz <> ''),
    BdkPlg TEXT CONSTRAINT len_BdkPlg CHECK (length(CAST(BdkPlg AS BLOB)) <= 5)
           CONSTRAINT nonempty_BdkPlg CHECK (BdkPlg <> ''),
    BdkAsw INTEGER,
    BdkSts TEXT CONSTRAINT len_BdkSts CHECK (length(CAST(BdkSts AS BLOB)) <= 1)
           CONSTRAINT nonempty_BdkSts CHECK (BdkSts <> ''),
    BdkFnr INTEGER,
    BdkSta INTEGER,
    BdkDat REAL,
    BdkTxt TEXT CONSTRAINT len_BdkTxt CHECK (length(CAST(BdkTxt AS BLOB)) <= 60)
           CONSTRAINT nonempty_BdkTxt CHECK (BdkTxt <> ''),
    BdkErf TEXT CONSTRAINT len_BdkErf CHECK (length(CAST(BdkErf AS BLOB)) <= 50)
           CONSTRAINT nonempty_BdkErf CHECK (BdkErf <> ''),
    BdkAzt INTEGER,
    BdkId1 INTEGER,
    BdkId2 INTEGER,
    BdkId3 INTEGER,
    BdkId4 INTEGER,
    BdkId5 INTEGER,
    BdkId6 INTEGER,
    BdkId7 INTEGER,
    BdkId8 INTEGER,
    BdkRnd INTEGER,
    BdkAkt INTEGER,
    BdkOsw INTEGER,
    BdkZvo TEXT CONSTRAINT len_BdkZvo CHECK (length(CAST(BdkZvo AS BLOB)) <= 8)
           CONSTRAINT nonempty_BdkZvo CHECK (BdkZvo <> ''),
    BdkZbi TEXT CONSTRAINT len_BdkZbi CHECK (length(CAST(BdkZbi AS BLOB)) <= 8)
           CONSTRAINT nonempty_BdkZbi CHECK (BdkZbi <> ''),
    PRIMARY KEY (BdkKey, BdkLfd)
);
-- queue poll: oldest open control record
CREATE INDEX Rzb735Bdk_Poll ON Rzb735Bdk (BdkLfd, BdkSta, BdkDat, BdkKey);
-- proposals out of a slot, delete by first slot
CREATE INDEX Rzb735Bdk_Slot ON Rzb735Bdk (BdkEso, BdkEsa, BdkBdt, BdkSzv, BdkAsw, BdkSta, BdkErf);
-- proposals into a slot, delete by second slot
CREATE INDEX Rzb735Bdk_Ziel ON Rzb735Bdk (BdkOso, BdkOsa, BdkBdt, BdkOsv, BdkOsw, BdkSta, BdkErf);
-- write-back of a booked correction
CREATE INDEX Rzb735Bdk_Pnr ON Rzb735Bdk (BdkPnr, BdkBdt, BdkEso, BdkEsa, BdkSzv, BdkAsw, BdkAkt);

-- Assignments: one row per person, staffing slot and day. BdpAkt 9999
-- marks an inactive row. The key columns are ordered so that the key
-- also serves the per-slot counts (plan, unit, day, start, variant).
CREATE TABLE Rzb730Bdp (
    BdpPnr TEXT NOT NULL CONSTRAINT len_BdpPnr CHECK (length(CAST(BdpPnr AS BLOB)) <= 8)
           CONSTRAINT nonempty_BdpPnr CHECK (BdpPnr <> ''),
    BdpBdt REAL NOT NULL,
    BdpEso TEXT NOT NULL CONSTRAINT len_BdpEso CHECK (length(CAST(BdpEso AS BLOB)) <= 5)
           CONSTRAINT nonempty_BdpEso CHECK (BdpEso <> ''),
    BdpEsa TEXT NOT NULL CONSTRAINT len_BdpEsa CHECK (length(CAST(BdpEsa AS BLOB)) <= 5)
           CONSTRAINT nonempty_BdpEsa CHECK (BdpEsa <> ''),
    BdpBsz TEXT CONSTRAINT len_BdpBsz CHECK (length(CAST(BdpBsz AS BLOB)) <= 3)
           CONSTRAINT nonempty_BdpBsz CHECK (BdpBsz <> ''),
    BdpSzv INTEGER NOT NULL,
    BdpSzb INTEGER,
    BdpJhr INTEGER,
    BdpMon INTEGER,
    BdpWoc INTEGER,
    BdpJwc INTEGER,
    BdpTag INTEGER,
    BdpTtp TEXT CONSTRAINT len_BdpTtp CHECK (length(CAST(BdpTtp AS BLOB)) <= 3)
           CONSTRAINT nonempty_BdpTtp CHECK (BdpTtp <> ''),
    BdpZtv INTEGER,
    BdpZtb INTEGER,
    BdpKst TEXT CONSTRAINT len_BdpKst CHECK (length(CAST(BdpKst AS BLOB)) <= 10)
           CONSTRAINT nonempty_BdpKst CHECK (BdpKst <> ''),
    BdpFc1 TEXT CONSTRAINT len_BdpFc1 CHECK (length(CAST(BdpFc1 AS BLOB)) <= 3)
           CONSTRAINT nonempty_BdpFc1 CHECK (BdpFc1 <> ''),
    BdpFc2 TEXT CONSTRAINT len_BdpFc2 CHECK (length(CAST(BdpFc2 AS BLOB)) <= 3)
           CONSTRAINT nonempty_BdpFc2 CHECK (BdpFc2 <> ''),
    BdpFc3 TEXT CONSTRAINT len_BdpFc3 CHECK (length(CAST(BdpFc3 AS BLOB)) <= 3)
           CONSTRAINT nonempty_BdpFc3 CHECK (BdpFc3 <> ''),
    BdpOso TEXT CONSTRAINT len_BdpOso CHECK (length(CAST(BdpOso AS BLOB)) <= 5)
           CONSTRAINT nonempty_BdpOso CHECK (BdpOso <> ''),
    BdpOsa TEXT CONSTRAINT len_BdpOsa CHECK (length(CAST(BdpOsa AS BLOB)) <= 5)
           CONSTRAINT nonempty_BdpOsa CHECK (BdpOsa <> ''),
    BdpOsv INTEGER,
    BdpOsb INTEGER,
    BdpOsz TEXT CONSTRAINT len_BdpOsz CHECK (length(CAST(BdpOsz AS BLOB)) <= 3)
           CONSTRAINT nonempty_BdpOsz CHECK (BdpOsz <> ''),
    BdpPlg TEXT NOT NULL CONSTRAINT len_BdpPlg CHECK (length(CAST(BdpPlg AS BLOB)) <= 5)
           CONSTRAINT nonempty_BdpPlg CHECK (BdpPlg <> ''),
    BdpAsw INTEGER NOT NULL,
    BdpSts TEXT CONSTRAINT len_BdpSts CHECK (length(CAST(BdpSts AS BLOB)) <= 1)
           CONSTRAINT nonempty_BdpSts CHECK (BdpSts <> ''),
    BdpFnr INTEGER,
    BdpSta INTEGER,
    BdpDat REAL,
    BdpTxt TEXT CONSTRAINT len_BdpTxt CHECK (length(CAST(BdpTxt AS BLOB)) <= 60)
           CONSTRAINT nonempty_BdpTxt CHECK (BdpTxt <> ''),
    BdpErf TEXT CONSTRAINT len_BdpErf CHECK (length(CAST(BdpErf AS BLOB)) <= 50)
           CONSTRAINT nonempty_BdpErf CHECK (BdpErf <> ''),
    BdpAzt INTEGER,
    BdpId1 INTEGER,
    BdpId2 INTEGER,
    BdpId3 INTEGER,
    BdpId4 INTEGER,
    BdpId5 INTEGER,
    BdpId6 INTEGER,
    BdpId7 INTEGER,
    BdpId8 INTEGER,
    BdpRnd INTEGER,
    BdpAkt INTEGER NOT NULL,
    BdpBnr INTEGER,
    BdpAwp INTEGER,
    BdpPau INTEGER,
    BdpBzt INTEGER,
    BdpOsw INTEGER,
    BdpKos REAL,
    PRIMARY KEY (BdpPlg, BdpEso, BdpEsa, BdpBdt, BdpSzv, BdpAsw, BdpPnr, BdpAkt)
);
-- rows of a person on a day or in a period
CREATE INDEX Rzb730Bdp_PnrBdt ON Rzb730Bdp (BdpPnr, BdpBdt, BdpSzv);

-- Backup of assignment rows saved by a batch run (BdtKey = batch key).
-- The key leads with BdtKey, which finds the rows of one batch.
CREATE TABLE Rzb730Bdt (
    BdtPnr TEXT NOT NULL CONSTRAINT len_BdtPnr CHECK (length(CAST(BdtPnr AS BLOB)) <= 8)
           CONSTRAINT nonempty_BdtPnr CHECK (BdtPnr <> ''),
    BdtBdt REAL NOT NULL,
    BdtEso TEXT NOT NULL CONSTRAINT len_BdtEso CHECK (length(CAST(BdtEso AS BLOB)) <= 5)
           CONSTRAINT nonempty_BdtEso CHECK (BdtEso <> ''),
    BdtEsa TEXT NOT NULL CONSTRAINT len_BdtEsa CHECK (length(CAST(BdtEsa AS BLOB)) <= 5)
           CONSTRAINT nonempty_BdtEsa CHECK (BdtEsa <> ''),
    BdtBsz TEXT CONSTRAINT len_BdtBsz CHECK (length(CAST(BdtBsz AS BLOB)) <= 3)
           CONSTRAINT nonempty_BdtBsz CHECK (BdtBsz <> ''),
    BdtSzv INTEGER NOT NULL,
    BdtSzb INTEGER,
    BdtJhr INTEGER,
    BdtMon INTEGER,
    BdtWoc INTEGER,
    BdtJwc INTEGER,
    BdtTag INTEGER,
    BdtTtp TEXT CONSTRAINT len_BdtTtp CHECK (length(CAST(BdtTtp AS BLOB)) <= 3)
           CONSTRAINT nonempty_BdtTtp CHECK (BdtTtp <> ''),
    BdtZtv INTEGER,
    BdtZtb INTEGER,
    BdtKst TEXT CONSTRAINT len_BdtKst CHECK (length(CAST(BdtKst AS BLOB)) <= 10)
           CONSTRAINT nonempty_BdtKst CHECK (BdtKst <> ''),
    BdtFc1 TEXT CONSTRAINT len_BdtFc1 CHECK (length(CAST(BdtFc1 AS BLOB)) <= 3)
           CONSTRAINT nonempty_BdtFc1 CHECK (BdtFc1 <> ''),
    BdtFc2 TEXT CONSTRAINT len_BdtFc2 CHECK (length(CAST(BdtFc2 AS BLOB)) <= 3)
           CONSTRAINT nonempty_BdtFc2 CHECK (BdtFc2 <> ''),
    BdtFc3 TEXT CONSTRAINT len_BdtFc3 CHECK (length(CAST(BdtFc3 AS BLOB)) <= 3)
           CONSTRAINT nonempty_BdtFc3 CHECK (BdtFc3 <> ''),
    BdtOso TEXT CONSTRAINT len_BdtOso CHECK (length(CAST(BdtOso AS BLOB)) <= 5)
           CONSTRAINT nonempty_BdtOso CHECK (BdtOso <> ''),
    BdtOsa TEXT CONSTRAINT len_BdtOsa CHECK (length(CAST(BdtOsa AS BLOB)) <= 5)
           CONSTRAINT nonempty_BdtOsa CHECK (BdtOsa <> ''),
    BdtOsv INTEGER,
    BdtOsb INTEGER,
    BdtOsz TEXT CONSTRAINT len_BdtOsz CHECK (length(CAST(BdtOsz AS BLOB)) <= 3)
           CONSTRAINT nonempty_BdtOsz CHECK (BdtOsz <> ''),
    BdtPlg TEXT NOT NULL CONSTRAINT len_BdtPlg CHECK (length(CAST(BdtPlg AS BLOB)) <= 5)
           CONSTRAINT nonempty_BdtPlg CHECK (BdtPlg <> ''),
    BdtAsw INTEGER NOT NULL,
    BdtSts TEXT CONSTRAINT len_BdtSts CHECK (length(CAST(BdtSts AS BLOB)) <= 1)
           CONSTRAINT nonempty_BdtSts CHECK (BdtSts <> ''),
    BdtFnr INTEGER,
    BdtSta INTEGER,
    BdtDat REAL,
    BdtTxt TEXT CONSTRAINT len_BdtTxt CHECK (length(CAST(BdtTxt AS BLOB)) <= 60)
           CONSTRAINT nonempty_BdtTxt CHECK (BdtTxt <> ''),
    BdtErf TEXT CONSTRAINT len_BdtErf CHECK (length(CAST(BdtErf AS BLOB)) <= 50)
           CONSTRAINT nonempty_BdtErf CHECK (BdtErf <> ''),
    BdtAzt INTEGER,
    BdtId1 INTEGER,
    BdtId2 INTEGER,
    BdtId3 INTEGER,
    BdtId4 INTEGER,
    BdtId5 INTEGER,
    BdtId6 INTEGER,
    BdtId7 INTEGER,
    BdtId8 INTEGER,
    BdtRnd INTEGER,
    BdtAkt INTEGER NOT NULL,
    BdtBnr INTEGER,
    BdtAwp INTEGER,
    BdtPau INTEGER,
    BdtBzt INTEGER,
    BdtOsw INTEGER,
    BdtKey TEXT NOT NULL CONSTRAINT len_BdtKey CHECK (length(CAST(BdtKey AS BLOB)) <= 32)
           CONSTRAINT nonempty_BdtKey CHECK (BdtKey <> ''),
    BdtKos REAL,
    PRIMARY KEY (BdtKey, BdtPlg, BdtEso, BdtEsa, BdtBdt, BdtSzv, BdtAsw, BdtPnr, BdtAkt)
);

-- Staffing summary: one row per staffing slot and day. The optional
-- columns BsmOva/BsmOve are added separately.
CREATE TABLE Rzb725Bsm (
    BsmBdt REAL NOT NULL,
    BsmEso TEXT NOT NULL CONSTRAINT len_BsmEso CHECK (length(CAST(BsmEso AS BLOB)) <= 5)
           CONSTRAINT nonempty_BsmEso CHECK (BsmEso <> ''),
    BsmEsa TEXT NOT NULL CONSTRAINT len_BsmEsa CHECK (length(CAST(BsmEsa AS BLOB)) <= 5)
           CONSTRAINT nonempty_BsmEsa CHECK (BsmEsa <> ''),
    BsmSzv INTEGER NOT NULL,
    BsmSzb INTEGER,
    BsmBsz TEXT CONSTRAINT len_BsmBsz CHECK (length(CAST(BsmBsz AS BLOB)) <= 3)
           CONSTRAINT nonempty_BsmBsz CHECK (BsmBsz <> ''),
    BsmJhr INTEGER,
    BsmMon INTEGER,
    BsmWoc INTEGER,
    BsmJwc INTEGER,
    BsmTag INTEGER,
    BsmTtp TEXT CONSTRAINT len_BsmTtp CHECK (length(CAST(BsmTtp AS BLOB)) <= 3)
           CONSTRAINT nonempty_BsmTtp CHECK (BsmTtp <> ''),
    BsmSol INTEGER,
    BsmMin INTEGER,
    BsmMax INTEGER,
    BsmIst INTEGER,
    BsmPlg TEXT NOT NULL CONSTRAINT len_BsmPlg CHECK (length(CAST(BsmPlg AS BLOB)) <= 5)
           CONSTRAINT nonempty_BsmPlg CHECK (BsmPlg <> ''),
    BsmHtg INTEGER,
    BsmHtv INTEGER,
    BsmHtn INTEGER,
    BsmKng INTEGER,
    BsmFkt INTEGER,
    BsmAsw INTEGER NOT NULL,
    BsmSta INTEGER,
    BsmDat REAL,
    BsmErf TEXT CONSTRAINT len_BsmErf CHECK (length(CAST(BsmErf AS BLOB)) <= 50)
           CONSTRAINT nonempty_BsmErf CHECK (BsmErf <> ''),
    BsmId1 INTEGER,
    BsmId2 INTEGER,
    BsmId3 INTEGER,
    BsmId4 INTEGER,
    BsmId5 INTEGER,
    BsmId6 INTEGER,
    BsmId7 INTEGER,
    BsmId8 INTEGER,
    BsmKor INTEGER,
    BsmKos REAL,
    BsmKo2 REAL,
    PRIMARY KEY (BsmPlg, BsmEso, BsmEsa, BsmBdt, BsmSzv, BsmAsw)
);

-- Booking errors for the planners, insert only, no natural key.
CREATE TABLE Rzb746Err (
    ErrPlg TEXT CONSTRAINT len_ErrPlg CHECK (length(CAST(ErrPlg AS BLOB)) <= 5)
           CONSTRAINT nonempty_ErrPlg CHECK (ErrPlg <> ''),
    ErrKng TEXT CONSTRAINT len_ErrKng CHECK (length(CAST(ErrKng AS BLOB)) <= 5)
           CONSTRAINT nonempty_ErrKng CHECK (ErrKng <> ''),
    ErrDat REAL,
    ErrLfn INTEGER,
    ErrPnr TEXT CONSTRAINT len_ErrPnr CHECK (length(CAST(ErrPnr AS BLOB)) <= 8)
           CONSTRAINT nonempty_ErrPnr CHECK (ErrPnr <> ''),
    ErrEso TEXT CONSTRAINT len_ErrEso CHECK (length(CAST(ErrEso AS BLOB)) <= 5)
           CONSTRAINT nonempty_ErrEso CHECK (ErrEso <> ''),
    ErrEsa TEXT CONSTRAINT len_ErrEsa CHECK (length(CAST(ErrEsa AS BLOB)) <= 5)
           CONSTRAINT nonempty_ErrEsa CHECK (ErrEsa <> ''),
    ErrKnz TEXT CONSTRAINT len_ErrKnz CHECK (length(CAST(ErrKnz AS BLOB)) <= 5)
           CONSTRAINT nonempty_ErrKnz CHECK (ErrKnz <> ''),
    ErrBdt REAL,
    ErrZtv INTEGER,
    ErrZtb INTEGER,
    ErrFnr INTEGER,
    ErrErf TEXT CONSTRAINT len_ErrErf CHECK (length(CAST(ErrErf AS BLOB)) <= 50)
           CONSTRAINT nonempty_ErrErf CHECK (ErrErf <> ''),
    ErrJbd TEXT CONSTRAINT len_ErrJbd CHECK (length(CAST(ErrJbd AS BLOB)) <= 14)
           CONSTRAINT nonempty_ErrJbd CHECK (ErrJbd <> ''),
    ErrJbk TEXT CONSTRAINT len_ErrJbk CHECK (length(CAST(ErrJbk AS BLOB)) <= 32)
           CONSTRAINT nonempty_ErrJbk CHECK (ErrJbk <> '')
);

-- Plan calendars: day types per calendar number and day.
CREATE TABLE Rzb133Ka2 (
    Ka2Num TEXT NOT NULL CONSTRAINT len_Ka2Num CHECK (length(CAST(Ka2Num AS BLOB)) <= 3)
           CONSTRAINT nonempty_Ka2Num CHECK (Ka2Num <> ''),
    Ka2Dtm REAL NOT NULL,
    Ka2Ttp TEXT CONSTRAINT len_Ka2Ttp CHECK (length(CAST(Ka2Ttp AS BLOB)) <= 3)
           CONSTRAINT nonempty_Ka2Ttp CHECK (Ka2Ttp <> ''),
    Ka2Ptp TEXT CONSTRAINT len_Ka2Ptp CHECK (length(CAST(Ka2Ptp AS BLOB)) <= 3)
           CONSTRAINT nonempty_Ka2Ptp CHECK (Ka2Ptp <> ''),
    Ka2Gwt INTEGER,
    PRIMARY KEY (Ka2Num, Ka2Dtm)
);

-- Day entries of a plan that override its calendar.
CREATE TABLE Rzb755Pka (
    PkaPlg TEXT NOT NULL CONSTRAINT len_PkaPlg CHECK (length(CAST(PkaPlg AS BLOB)) <= 5)
           CONSTRAINT nonempty_PkaPlg CHECK (PkaPlg <> ''),
    PkaNum TEXT NOT NULL CONSTRAINT len_PkaNum CHECK (length(CAST(PkaNum AS BLOB)) <= 3)
           CONSTRAINT nonempty_PkaNum CHECK (PkaNum <> ''),
    PkaDtm REAL NOT NULL,
    PkaTtp TEXT CONSTRAINT len_PkaTtp CHECK (length(CAST(PkaTtp AS BLOB)) <= 3)
           CONSTRAINT nonempty_PkaTtp CHECK (PkaTtp <> ''),
    PkaGwt INTEGER,
    PRIMARY KEY (PkaPlg, PkaNum, PkaDtm)
);

-- Plans with their calendar and three sets of rule switches. The optional
-- columns PlgOpt/PlgOpl are added separately.
CREATE TABLE Rzb701Plg (
    PlgPlg TEXT NOT NULL CONSTRAINT len_PlgPlg CHECK (length(CAST(PlgPlg AS BLOB)) <= 5)
           CONSTRAINT nonempty_PlgPlg CHECK (PlgPlg <> ''),
    PlgTxt TEXT CONSTRAINT len_PlgTxt CHECK (length(CAST(PlgTxt AS BLOB)) <= 50)
           CONSTRAINT nonempty_PlgTxt CHECK (PlgTxt <> ''),
    PlgKal TEXT CONSTRAINT len_PlgKal CHECK (length(CAST(PlgKal AS BLOB)) <= 3)
           CONSTRAINT nonempty_PlgKal CHECK (PlgKal <> ''),
    PlgHzt INTEGER,
    PlgSta INTEGER,
    PlgDat REAL,
    PlgErf TEXT CONSTRAINT len_PlgErf CHECK (length(CAST(PlgErf AS BLOB)) <= 50)
           CONSTRAINT nonempty_PlgErf CHECK (PlgErf <> ''),
    PlgPdt REAL,
    PlgPlr TEXT CONSTRAINT len_PlgPlr CHECK (length(CAST(PlgPlr AS BLOB)) <= 50)
           CONSTRAINT nonempty_PlgPlr CHECK (PlgPlr <> ''),
    PlgPgm TEXT CONSTRAINT len_PlgPgm CHECK (length(CAST(PlgPgm AS BLOB)) <= 10)
           CONSTRAINT nonempty_PlgPgm CHECK (PlgPgm <> ''),
    PlgUsr TEXT CONSTRAINT len_PlgUsr CHECK (length(CAST(PlgUsr AS BLOB)) <= 50)
           CONSTRAINT nonempty_PlgUsr CHECK (PlgUsr <> ''),
    PlgBeg REAL,
    PlgFts INTEGER,
    PlgQu1 INTEGER,
    PlgAr1 INTEGER,
    PlgRu1 INTEGER,
    PlgMe1 INTEGER,
    PlgAm1 INTEGER,
    PlgRe1 INTEGER,
    PlgQu2 INTEGER,
    PlgAr2 INTEGER,
    PlgRu2 INTEGER,
    PlgMe2 INTEGER,
    PlgAm2 INTEGER,
    PlgRe2 INTEGER,
    PlgQu3 INTEGER,
    PlgAr3 INTEGER,
    PlgRu3 INTEGER,
    PlgMe3 INTEGER,
    PlgAm3 INTEGER,
    PlgRe3 INTEGER,
    PRIMARY KEY (PlgPlg)
);

-- Home unit and planning kind of a person, by validity period.
CREATE TABLE Rzb710Pbv (
    PbvPnr TEXT NOT NULL CONSTRAINT len_PbvPnr CHECK (length(CAST(PbvPnr AS BLOB)) <= 8)
           CONSTRAINT nonempty_PbvPnr CHECK (PbvPnr <> ''),
    PbvGvo REAL NOT NULL,
    PbvGbi REAL,
    PbvZrm INTEGER,
    PbvEso TEXT CONSTRAINT len_PbvEso CHECK (length(CAST(PbvEso AS BLOB)) <= 5)
           CONSTRAINT nonempty_PbvEso CHECK (PbvEso <> ''),
    PbvEsa TEXT CONSTRAINT len_PbvEsa CHECK (length(CAST(PbvEsa AS BLOB)) <= 5)
           CONSTRAINT nonempty_PbvEsa CHECK (PbvEsa <> ''),
    PbvAwp INTEGER,
    PbvSst TEXT CONSTRAINT len_PbvSst CHECK (length(CAST(PbvSst AS BLOB)) <= 10)
           CONSTRAINT nonempty_PbvSst CHECK (PbvSst <> ''),
    PRIMARY KEY (PbvPnr, PbvGvo)
);

-- Working-time caps of a unit in a plan (hours).
CREATE TABLE Rzb712Pgz (
    PgzPlg TEXT NOT NULL CONSTRAINT len_PgzPlg CHECK (length(CAST(PgzPlg AS BLOB)) <= 5)
           CONSTRAINT nonempty_PgzPlg CHECK (PgzPlg <> ''),
    PgzEso TEXT NOT NULL CONSTRAINT len_PgzEso CHECK (length(CAST(PgzEso AS BLOB)) <= 5)
           CONSTRAINT nonempty_PgzEso CHECK (PgzEso <> ''),
    PgzEsa TEXT NOT NULL CONSTRAINT len_PgzEsa CHECK (length(CAST(PgzEsa AS BLOB)) <= 5)
           CONSTRAINT nonempty_PgzEsa CHECK (PgzEsa <> ''),
    PgzAzk INTEGER,
    PgzRzk INTEGER,
    PRIMARY KEY (PgzPlg, PgzEso, PgzEsa)
);

-- Working-time model and cost centre of a person per day.
CREATE TABLE Rzb329Ztg (
    ZtgPnr TEXT NOT NULL CONSTRAINT len_ZtgPnr CHECK (length(CAST(ZtgPnr AS BLOB)) <= 8)
           CONSTRAINT nonempty_ZtgPnr CHECK (ZtgPnr <> ''),
    ZtgVon REAL NOT NULL,
    ZtgAzt TEXT CONSTRAINT len_ZtgAzt CHECK (length(CAST(ZtgAzt AS BLOB)) <= 5)
           CONSTRAINT nonempty_ZtgAzt CHECK (ZtgAzt <> ''),
    ZtgKst TEXT CONSTRAINT len_ZtgKst CHECK (length(CAST(ZtgKst AS BLOB)) <= 10)
           CONSTRAINT nonempty_ZtgKst CHECK (ZtgKst <> ''),
    ZtgAgr TEXT CONSTRAINT len_ZtgAgr CHECK (length(CAST(ZtgAgr AS BLOB)) <= 10)
           CONSTRAINT nonempty_ZtgAgr CHECK (ZtgAgr <> ''),
    PRIMARY KEY (ZtgPnr, ZtgVon)
);

-- Working-time models with their time pairs, by validity period.
CREATE TABLE Rzb140Azv (
    AzvNum TEXT NOT NULL CONSTRAINT len_AzvNum CHECK (length(CAST(AzvNum AS BLOB)) <= 5)
           CONSTRAINT nonempty_AzvNum CHECK (AzvNum <> ''),
    AzvGvo REAL NOT NULL,
    AzvGbi REAL,
    AzvKev INTEGER,
    AzvKeb INTEGER,
    AzvGlv INTEGER,
    AzvGlb INTEGER,
    AzvSol INTEGER,
    AzvPsm TEXT CONSTRAINT len_AzvPsm CHECK (length(CAST(AzvPsm AS BLOB)) <= 10)
           CONSTRAINT nonempty_AzvPsm CHECK (AzvPsm <> ''),
    PRIMARY KEY (AzvNum, AzvGvo)
);

-- Substitute working-time models allowed per group and model.
CREATE TABLE Rzb162Ers (
    ErsAgr TEXT NOT NULL CONSTRAINT len_ErsAgr CHECK (length(CAST(ErsAgr AS BLOB)) <= 10)
           CONSTRAINT nonempty_ErsAgr CHECK (ErsAgr <> ''),
    ErsAzt TEXT NOT NULL CONSTRAINT len_ErsAzt CHECK (length(CAST(ErsAzt AS BLOB)) <= 5)
           CONSTRAINT nonempty_ErsAzt CHECK (ErsAzt <> ''),
    ErsAze TEXT NOT NULL CONSTRAINT len_ErsAze CHECK (length(CAST(ErsAze AS BLOB)) <= 5)
           CONSTRAINT nonempty_ErsAze CHECK (ErsAze <> ''),
    PRIMARY KEY (ErsAgr, ErsAzt, ErsAze)
);

-- Break periods of a break scheme (minutes).
CREATE TABLE Rzb143Pse (
    PseNum TEXT NOT NULL CONSTRAINT len_PseNum CHECK (length(CAST(PseNum AS BLOB)) <= 10)
           CONSTRAINT nonempty_PseNum CHECK (PseNum <> ''),
    PseVon INTEGER NOT NULL,
    PseBis INTEGER,
    PRIMARY KEY (PseNum, PseVon)
);

-- Cost rates per hour, by cost-rate key and validity period.
CREATE TABLE Rzb708Pss (
    PssKss TEXT NOT NULL CONSTRAINT len_PssKss CHECK (length(CAST(PssKss AS BLOB)) <= 10)
           CONSTRAINT nonempty_PssKss CHECK (PssKss <> ''),
    PssGvo REAL NOT NULL,
    PssGbi REAL,
    PssWrt REAL,
    PRIMARY KEY (PssKss, PssGvo)
);

-- Requirement definitions of the staffing slots.
CREATE TABLE Rzb720Bss (
    BssPlg TEXT NOT NULL CONSTRAINT len_BssPlg CHECK (length(CAST(BssPlg AS BLOB)) <= 5)
           CONSTRAINT nonempty_BssPlg CHECK (BssPlg <> ''),
    BssEso TEXT NOT NULL CONSTRAINT len_BssEso CHECK (length(CAST(BssEso AS BLOB)) <= 5)
           CONSTRAINT nonempty_BssEso CHECK (BssEso <> ''),
    BssEsa TEXT NOT NULL CONSTRAINT len_BssEsa CHECK (length(CAST(BssEsa AS BLOB)) <= 5)
           CONSTRAINT nonempty_BssEsa CHECK (BssEsa <> ''),
    BssTtp TEXT NOT NULL CONSTRAINT len_BssTtp CHECK (length(CAST(BssTtp AS BLOB)) <= 3)
           CONSTRAINT nonempty_BssTtp CHECK (BssTtp <> ''),
    BssVon INTEGER NOT NULL,
    BssBis INTEGER,
    BssBsz TEXT CONSTRAINT len_BssBsz CHECK (length(CAST(BssBsz AS BLOB)) <= 3)
           CONSTRAINT nonempty_BssBsz CHECK (BssBsz <> ''),
    BssTxt TEXT CONSTRAINT len_BssTxt CHECK (length(CAST(BssTxt AS BLOB)) <= 50)
           CONSTRAINT nonempty_BssTxt CHECK (BssTxt <> ''),
    BssSol INTEGER,
    BssMax INTEGER,
    BssMin INTEGER,
    BssMwt REAL,
    BssVtg INTEGER,
    BssAtg INTEGER,
    BssKgw INTEGER,
    BssKmw INTEGER,
    BssAsw INTEGER NOT NULL,
    PRIMARY KEY (BssPlg, BssEso, BssEsa, BssTtp, BssVon, BssAsw)
);

-- Qualifications a person holds, by validity period (QzpBis NULL: open-ended).
CREATE TABLE Rzb716Qzp (
    QzpPnr TEXT NOT NULL CONSTRAINT len_QzpPnr CHECK (length(CAST(QzpPnr AS BLOB)) <= 8)
           CONSTRAINT nonempty_QzpPnr CHECK (QzpPnr <> ''),
    QzpQfk TEXT NOT NULL CONSTRAINT len_QzpQfk CHECK (length(CAST(QzpQfk AS BLOB)) <= 5)
           CONSTRAINT nonempty_QzpQfk CHECK (QzpQfk <> ''),
    QzpVon REAL NOT NULL,
    QzpBis REAL,
    PRIMARY KEY (QzpPnr, QzpQfk, QzpVon)
);

-- Qualifications a unit requires (the key leads with the unit).
CREATE TABLE Rzb717Qea (
    QeaEsa TEXT NOT NULL CONSTRAINT len_QeaEsa CHECK (length(CAST(QeaEsa AS BLOB)) <= 5)
           CONSTRAINT nonempty_QeaEsa CHECK (QeaEsa <> ''),
    QeaQfk TEXT NOT NULL CONSTRAINT len_QeaQfk CHECK (length(CAST(QeaQfk AS BLOB)) <= 5)
           CONSTRAINT nonempty_QeaQfk CHECK (QeaQfk <> ''),
    PRIMARY KEY (QeaEsa, QeaQfk)
);

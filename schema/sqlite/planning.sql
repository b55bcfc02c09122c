-- SQLite. DATE columns hold the Julian day number of the local date and
-- time (REAL). Texts carry a named length check "len_<Column>".

-- Corrections: batches of corrections under one key. BdkLfd 999 is the
-- control record of the batch (BdkSta 0 open, 1 done). Optimisation proposals
-- are rows with BdkSta 9. BdkZvo/BdkZbi hold the period as yyyymmdd text.
CREATE TABLE Rzb735Bdk (
    BdkKey TEXT NOT NULL CONSTRAINT len_BdkKey CHECK (length(BdkKey) <= 32),
    BdkLfd INTEGER NOT NULL,
    BdkPnr TEXT CONSTRAINT len_BdkPnr CHECK (length(BdkPnr) <= 8),
    BdkBdt REAL,
    BdkEso TEXT CONSTRAINT len_BdkEso CHECK (length(BdkEso) <= 5),
    BdkEsa TEXT CONSTRAINT len_BdkEsa CHECK (length(BdkEsa) <= 5),
    BdkBsz TEXT CONSTRAINT len_BdkBsz CHECK (length(BdkBsz) <= 3),
    BdkSzv INTEGER,
    BdkSzb INTEGER,
    BdkJhr INTEGER,
    BdkMon INTEGER,
    BdkWoc INTEGER,
    BdkJwc INTEGER,
    BdkTag INTEGER,
    BdkTtp TEXT CONSTRAINT len_BdkTtp CHECK (length(BdkTtp) <= 3),
    BdkZtv INTEGER,
    BdkZtb INTEGER,
    BdkKst TEXT CONSTRAINT len_BdkKst CHECK (length(BdkKst) <= 10),
    BdkFc1 TEXT CONSTRAINT len_BdkFc1 CHECK (length(BdkFc1) <= 3),
    BdkFc2 TEXT CONSTRAINT len_BdkFc2 CHECK (length(BdkFc2) <= 3),
    BdkFc3 TEXT CONSTRAINT len_BdkFc3 CHECK (length(BdkFc3) <= 3),
    BdkOso TEXT CONSTRAINT len_BdkOso CHECK (length(BdkOso) <= 5),
    BdkOsa TEXT CONSTRAINT len_BdkOsa CHECK (length(BdkOsa) <= 5),
    BdkOsv INTEGER,
    BdkOsb INTEGER,
    BdkOsz TEXT CONSTRAINT len_BdkOsz CHECK (length(BdkOsz) <= 3),
    BdkPlg TEXT CONSTRAINT len_BdkPlg CHECK (length(BdkPlg) <= 5),
    BdkAsw INTEGER,
    BdkSts TEXT CONSTRAINT len_BdkSts CHECK (length(BdkSts) <= 1),
    BdkFnr INTEGER,
    BdkSta INTEGER,
    BdkDat REAL,
    BdkTxt TEXT CONSTRAINT len_BdkTxt CHECK (length(BdkTxt) <= 60),
    BdkErf TEXT CONSTRAINT len_BdkErf CHECK (length(BdkErf) <= 50),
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
    BdkZvo TEXT CONSTRAINT len_BdkZvo CHECK (length(BdkZvo) <= 8),
    BdkZbi TEXT CONSTRAINT len_BdkZbi CHECK (length(BdkZbi) <= 8),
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
    BdpPnr TEXT NOT NULL CONSTRAINT len_BdpPnr CHECK (length(BdpPnr) <= 8),
    BdpBdt REAL NOT NULL,
    BdpEso TEXT NOT NULL CONSTRAINT len_BdpEso CHECK (length(BdpEso) <= 5),
    BdpEsa TEXT NOT NULL CONSTRAINT len_BdpEsa CHECK (length(BdpEsa) <= 5),
    BdpBsz TEXT CONSTRAINT len_BdpBsz CHECK (length(BdpBsz) <= 3),
    BdpSzv INTEGER NOT NULL,
    BdpSzb INTEGER,
    BdpJhr INTEGER,
    BdpMon INTEGER,
    BdpWoc INTEGER,
    BdpJwc INTEGER,
    BdpTag INTEGER,
    BdpTtp TEXT CONSTRAINT len_BdpTtp CHECK (length(BdpTtp) <= 3),
    BdpZtv INTEGER,
    BdpZtb INTEGER,
    BdpKst TEXT CONSTRAINT len_BdpKst CHECK (length(BdpKst) <= 10),
    BdpFc1 TEXT CONSTRAINT len_BdpFc1 CHECK (length(BdpFc1) <= 3),
    BdpFc2 TEXT CONSTRAINT len_BdpFc2 CHECK (length(BdpFc2) <= 3),
    BdpFc3 TEXT CONSTRAINT len_BdpFc3 CHECK (length(BdpFc3) <= 3),
    BdpOso TEXT CONSTRAINT len_BdpOso CHECK (length(BdpOso) <= 5),
    BdpOsa TEXT CONSTRAINT len_BdpOsa CHECK (length(BdpOsa) <= 5),
    BdpOsv INTEGER,
    BdpOsb INTEGER,
    BdpOsz TEXT CONSTRAINT len_BdpOsz CHECK (length(BdpOsz) <= 3),
    BdpPlg TEXT NOT NULL CONSTRAINT len_BdpPlg CHECK (length(BdpPlg) <= 5),
    BdpAsw INTEGER NOT NULL,
    BdpSts TEXT CONSTRAINT len_BdpSts CHECK (length(BdpSts) <= 1),
    BdpFnr INTEGER,
    BdpSta INTEGER,
    BdpDat REAL,
    BdpTxt TEXT CONSTRAINT len_BdpTxt CHECK (length(BdpTxt) <= 60),
    BdpErf TEXT CONSTRAINT len_BdpErf CHECK (length(BdpErf) <= 50),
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
    BdtPnr TEXT NOT NULL CONSTRAINT len_BdtPnr CHECK (length(BdtPnr) <= 8),
    BdtBdt REAL NOT NULL,
    BdtEso TEXT NOT NULL CONSTRAINT len_BdtEso CHECK (length(BdtEso) <= 5),
    BdtEsa TEXT NOT NULL CONSTRAINT len_BdtEsa CHECK (length(BdtEsa) <= 5),
    BdtBsz TEXT CONSTRAINT len_BdtBsz CHECK (length(BdtBsz) <= 3),
    BdtSzv INTEGER NOT NULL,
    BdtSzb INTEGER,
    BdtJhr INTEGER,
    BdtMon INTEGER,
    BdtWoc INTEGER,
    BdtJwc INTEGER,
    BdtTag INTEGER,
    BdtTtp TEXT CONSTRAINT len_BdtTtp CHECK (length(BdtTtp) <= 3),
    BdtZtv INTEGER,
    BdtZtb INTEGER,
    BdtKst TEXT CONSTRAINT len_BdtKst CHECK (length(BdtKst) <= 10),
    BdtFc1 TEXT CONSTRAINT len_BdtFc1 CHECK (length(BdtFc1) <= 3),
    BdtFc2 TEXT CONSTRAINT len_BdtFc2 CHECK (length(BdtFc2) <= 3),
    BdtFc3 TEXT CONSTRAINT len_BdtFc3 CHECK (length(BdtFc3) <= 3),
    BdtOso TEXT CONSTRAINT len_BdtOso CHECK (length(BdtOso) <= 5),
    BdtOsa TEXT CONSTRAINT len_BdtOsa CHECK (length(BdtOsa) <= 5),
    BdtOsv INTEGER,
    BdtOsb INTEGER,
    BdtOsz TEXT CONSTRAINT len_BdtOsz CHECK (length(BdtOsz) <= 3),
    BdtPlg TEXT NOT NULL CONSTRAINT len_BdtPlg CHECK (length(BdtPlg) <= 5),
    BdtAsw INTEGER NOT NULL,
    BdtSts TEXT CONSTRAINT len_BdtSts CHECK (length(BdtSts) <= 1),
    BdtFnr INTEGER,
    BdtSta INTEGER,
    BdtDat REAL,
    BdtTxt TEXT CONSTRAINT len_BdtTxt CHECK (length(BdtTxt) <= 60),
    BdtErf TEXT CONSTRAINT len_BdtErf CHECK (length(BdtErf) <= 50),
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
    BdtKey TEXT NOT NULL CONSTRAINT len_BdtKey CHECK (length(BdtKey) <= 32),
    BdtKos REAL,
    PRIMARY KEY (BdtKey, BdtPlg, BdtEso, BdtEsa, BdtBdt, BdtSzv, BdtAsw, BdtPnr, BdtAkt)
);

-- Staffing summary: one row per staffing slot and day. The optional
-- columns BsmOva/BsmOve are added separately.
CREATE TABLE Rzb725Bsm (
    BsmBdt REAL NOT NULL,
    BsmEso TEXT NOT NULL CONSTRAINT len_BsmEso CHECK (length(BsmEso) <= 5),
    BsmEsa TEXT NOT NULL CONSTRAINT len_BsmEsa CHECK (length(BsmEsa) <= 5),
    BsmSzv INTEGER NOT NULL,
    BsmSzb INTEGER,
    BsmBsz TEXT CONSTRAINT len_BsmBsz CHECK (length(BsmBsz) <= 3),
    BsmJhr INTEGER,
    BsmMon INTEGER,
    BsmWoc INTEGER,
    BsmJwc INTEGER,
    BsmTag INTEGER,
    BsmTtp TEXT CONSTRAINT len_BsmTtp CHECK (length(BsmTtp) <= 3),
    BsmSol INTEGER,
    BsmMin INTEGER,
    BsmMax INTEGER,
    BsmIst INTEGER,
    BsmPlg TEXT NOT NULL CONSTRAINT len_BsmPlg CHECK (length(BsmPlg) <= 5),
    BsmHtg INTEGER,
    BsmHtv INTEGER,
    BsmHtn INTEGER,
    BsmKng INTEGER,
    BsmFkt INTEGER,
    BsmAsw INTEGER NOT NULL,
    BsmSta INTEGER,
    BsmDat REAL,
    BsmErf TEXT CONSTRAINT len_BsmErf CHECK (length(BsmErf) <= 50),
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
    ErrPlg TEXT CONSTRAINT len_ErrPlg CHECK (length(ErrPlg) <= 5),
    ErrKng TEXT CONSTRAINT len_ErrKng CHECK (length(ErrKng) <= 5),
    ErrDat REAL,
    ErrLfn INTEGER,
    ErrPnr TEXT CONSTRAINT len_ErrPnr CHECK (length(ErrPnr) <= 8),
    ErrEso TEXT CONSTRAINT len_ErrEso CHECK (length(ErrEso) <= 5),
    ErrEsa TEXT CONSTRAINT len_ErrEsa CHECK (length(ErrEsa) <= 5),
    ErrKnz TEXT CONSTRAINT len_ErrKnz CHECK (length(ErrKnz) <= 5),
    ErrBdt REAL,
    ErrZtv INTEGER,
    ErrZtb INTEGER,
    ErrFnr INTEGER,
    ErrErf TEXT CONSTRAINT len_ErrErf CHECK (length(ErrErf) <= 50),
    ErrJbd TEXT CONSTRAINT len_ErrJbd CHECK (length(ErrJbd) <= 14),
    ErrJbk TEXT CONSTRAINT len_ErrJbk CHECK (length(ErrJbk) <= 32)
);

-- Plan calendars: day types per calendar number and day.
CREATE TABLE Rzb133Ka2 (
    Ka2Num TEXT NOT NULL CONSTRAINT len_Ka2Num CHECK (length(Ka2Num) <= 3),
    Ka2Dtm REAL NOT NULL,
    Ka2Ttp TEXT CONSTRAINT len_Ka2Ttp CHECK (length(Ka2Ttp) <= 3),
    Ka2Ptp TEXT CONSTRAINT len_Ka2Ptp CHECK (length(Ka2Ptp) <= 3),
    Ka2Gwt INTEGER,
    PRIMARY KEY (Ka2Num, Ka2Dtm)
);

-- Day entries of a plan that override its calendar.
CREATE TABLE Rzb755Pka (
    PkaPlg TEXT NOT NULL CONSTRAINT len_PkaPlg CHECK (length(PkaPlg) <= 5),
    PkaNum TEXT NOT NULL CONSTRAINT len_PkaNum CHECK (length(PkaNum) <= 3),
    PkaDtm REAL NOT NULL,
    PkaTtp TEXT CONSTRAINT len_PkaTtp CHECK (length(PkaTtp) <= 3),
    PkaGwt INTEGER,
    PRIMARY KEY (PkaPlg, PkaNum, PkaDtm)
);

-- Plans with their calendar and three sets of rule switches. The optional
-- columns PlgOpt/PlgOpl are added separately.
CREATE TABLE Rzb701Plg (
    PlgPlg TEXT NOT NULL CONSTRAINT len_PlgPlg CHECK (length(PlgPlg) <= 5),
    PlgTxt TEXT CONSTRAINT len_PlgTxt CHECK (length(PlgTxt) <= 50),
    PlgKal TEXT CONSTRAINT len_PlgKal CHECK (length(PlgKal) <= 3),
    PlgHzt INTEGER,
    PlgSta INTEGER,
    PlgDat REAL,
    PlgErf TEXT CONSTRAINT len_PlgErf CHECK (length(PlgErf) <= 50),
    PlgPdt REAL,
    PlgPlr TEXT CONSTRAINT len_PlgPlr CHECK (length(PlgPlr) <= 50),
    PlgPgm TEXT CONSTRAINT len_PlgPgm CHECK (length(PlgPgm) <= 10),
    PlgUsr TEXT CONSTRAINT len_PlgUsr CHECK (length(PlgUsr) <= 50),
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
    PbvPnr TEXT NOT NULL CONSTRAINT len_PbvPnr CHECK (length(PbvPnr) <= 8),
    PbvGvo REAL NOT NULL,
    PbvGbi REAL,
    PbvZrm INTEGER,
    PbvEso TEXT CONSTRAINT len_PbvEso CHECK (length(PbvEso) <= 5),
    PbvEsa TEXT CONSTRAINT len_PbvEsa CHECK (length(PbvEsa) <= 5),
    PbvAwp INTEGER,
    PbvSst TEXT CONSTRAINT len_PbvSst CHECK (length(PbvSst) <= 10),
    PRIMARY KEY (PbvPnr, PbvGvo)
);

-- Working-time caps of a unit in a plan (hours).
CREATE TABLE Rzb712Pgz (
    PgzPlg TEXT NOT NULL CONSTRAINT len_PgzPlg CHECK (length(PgzPlg) <= 5),
    PgzEso TEXT NOT NULL CONSTRAINT len_PgzEso CHECK (length(PgzEso) <= 5),
    PgzEsa TEXT NOT NULL CONSTRAINT len_PgzEsa CHECK (length(PgzEsa) <= 5),
    PgzAzk INTEGER,
    PgzRzk INTEGER,
    PRIMARY KEY (PgzPlg, PgzEso, PgzEsa)
);

-- Working-time model and cost centre of a person per day.
CREATE TABLE Rzb329Ztg (
    ZtgPnr TEXT NOT NULL CONSTRAINT len_ZtgPnr CHECK (length(ZtgPnr) <= 8),
    ZtgVon REAL NOT NULL,
    ZtgAzt TEXT CONSTRAINT len_ZtgAzt CHECK (length(ZtgAzt) <= 5),
    ZtgKst TEXT CONSTRAINT len_ZtgKst CHECK (length(ZtgKst) <= 10),
    ZtgAgr TEXT CONSTRAINT len_ZtgAgr CHECK (length(ZtgAgr) <= 10),
    PRIMARY KEY (ZtgPnr, ZtgVon)
);

-- Working-time models with their time pairs, by validity period.
CREATE TABLE Rzb140Azv (
    AzvNum TEXT NOT NULL CONSTRAINT len_AzvNum CHECK (length(AzvNum) <= 5),
    AzvGvo REAL NOT NULL,
    AzvGbi REAL,
    AzvKev INTEGER,
    AzvKeb INTEGER,
    AzvGlv INTEGER,
    AzvGlb INTEGER,
    AzvSol INTEGER,
    AzvPsm TEXT CONSTRAINT len_AzvPsm CHECK (length(AzvPsm) <= 10),
    PRIMARY KEY (AzvNum, AzvGvo)
);

-- Substitute working-time models allowed per group and model.
CREATE TABLE Rzb162Ers (
    ErsAgr TEXT NOT NULL CONSTRAINT len_ErsAgr CHECK (length(ErsAgr) <= 10),
    ErsAzt TEXT NOT NULL CONSTRAINT len_ErsAzt CHECK (length(ErsAzt) <= 5),
    ErsAze TEXT NOT NULL CONSTRAINT len_ErsAze CHECK (length(ErsAze) <= 5),
    PRIMARY KEY (ErsAgr, ErsAzt, ErsAze)
);

-- Break periods of a break scheme (minutes).
CREATE TABLE Rzb143Pse (
    PseNum TEXT NOT NULL CONSTRAINT len_PseNum CHECK (length(PseNum) <= 10),
    PseVon INTEGER NOT NULL,
    PseBis INTEGER,
    PRIMARY KEY (PseNum, PseVon)
);

-- Cost rates per hour, by cost-rate key and validity period.
CREATE TABLE Rzb708Pss (
    PssKss TEXT NOT NULL CONSTRAINT len_PssKss CHECK (length(PssKss) <= 10),
    PssGvo REAL NOT NULL,
    PssGbi REAL,
    PssWrt REAL,
    PRIMARY KEY (PssKss, PssGvo)
);

-- Requirement definitions of the staffing slots.
CREATE TABLE Rzb720Bss (
    BssPlg TEXT NOT NULL CONSTRAINT len_BssPlg CHECK (length(BssPlg) <= 5),
    BssEso TEXT NOT NULL CONSTRAINT len_BssEso CHECK (length(BssEso) <= 5),
    BssEsa TEXT NOT NULL CONSTRAINT len_BssEsa CHECK (length(BssEsa) <= 5),
    BssTtp TEXT NOT NULL CONSTRAINT len_BssTtp CHECK (length(BssTtp) <= 3),
    BssVon INTEGER NOT NULL,
    BssBis INTEGER,
    BssBsz TEXT CONSTRAINT len_BssBsz CHECK (length(BssBsz) <= 3),
    BssTxt TEXT CONSTRAINT len_BssTxt CHECK (length(BssTxt) <= 50),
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
    QzpPnr TEXT NOT NULL CONSTRAINT len_QzpPnr CHECK (length(QzpPnr) <= 8),
    QzpQfk TEXT NOT NULL CONSTRAINT len_QzpQfk CHECK (length(QzpQfk) <= 5),
    QzpVon REAL NOT NULL,
    QzpBis REAL,
    PRIMARY KEY (QzpPnr, QzpQfk, QzpVon)
);

-- Qualifications a unit requires (the key leads with the unit).
CREATE TABLE Rzb717Qea (
    QeaEsa TEXT NOT NULL CONSTRAINT len_QeaEsa CHECK (length(QeaEsa) <= 5),
    QeaQfk TEXT NOT NULL CONSTRAINT len_QeaQfk CHECK (length(QeaQfk) <= 5),
    PRIMARY KEY (QeaEsa, QeaQfk)
);

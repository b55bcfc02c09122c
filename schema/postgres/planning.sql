-- PostgreSQL. Tables are created in the schema named by search_path.
-- varchar(n) counts characters; the records count bytes. Every text column
-- therefore carries two named checks, so that no writer stores what the
-- records cannot carry: "len_<Column>" limits the text's length in bytes to
-- the record field that carries it (the field's room less its terminator),
-- and "nonempty_<Column>" refuses an empty text: write NULL instead, as the
-- service does.

-- Corrections: batches of corrections under one key. BdkLfd 999 is the
-- control record of the batch (BdkSta 0 open, 1 done). Optimisation proposals
-- are rows with BdkSta 9. BdkZvo/BdkZbi hold the period as yyyymmdd text.
CREATE TABLE Rzb735Bdk (
    BdkKey varchar(32) NOT NULL CONSTRAINT len_BdkKey CHECK (octet_length(BdkKey) <= 32)
           CONSTRAINT nonempty_BdkKey CHECK (BdkKey <> ''),
    BdkLfd integer NOT NULL,
    BdkPnr varchar(8) CONSTRAINT len_BdkPnr CHECK (octet_length(BdkPnr) <= 8)
           CONSTRAINT nonempty_BdkPnr CHECK (BdkPnr <> ''),
    BdkBdt timestamp(0) without time zone,
    BdkEso varchar(5) CONSTRAINT len_BdkEso CHECK (octet_length(BdkEso) <= 5)
           CONSTRAINT nonempty_BdkEso CHECK (BdkEso <> ''),
    BdkEsa varchar(5) CONSTRAINT len_BdkEsa CHECK (octet_length(BdkEsa) <= 5)
           CONSTRAINT nonempty_BdkEsa CHECK (BdkEsa <> ''),
    BdkBsz varchar(3) CONSTRAINT len_BdkBsz CHECK (octet_length(BdkBsz) <= 3)
           CONSTRAINT nonempty_BdkBsz CHECK (BdkBsz <> ''),
    BdkSzv integer,
    BdkSzb integer,
    BdkJhr integer,
    BdkMon integer,
    BdkWoc integer,
    BdkJwc integer,
    BdkTag integer,
    BdkTtp varchar(3) CONSTRAINT len_BdkTtp CHECK (octet_length(BdkTtp) <= 3)
           CONSTRAINT nonempty_BdkTtp CHECK (BdkTtp <> ''),
    BdkZtv integer,
    BdkZtb integer,
    BdkKst varchar(10) CONSTRAINT len_BdkKst CHECK (octet_length(BdkKst) <= 10)
           CONSTRAINT nonempty_BdkKst CHECK (BdkKst <> ''),
    BdkFc1 varchar(3) CONSTRAINT len_BdkFc1 CHECK (octet_length(BdkFc1) <= 3)
           CONSTRAINT nonempty_BdkFc1 CHECK (BdkFc1 <> ''),
    BdkFc2 varchar(3) CONSTRAINT len_BdkFc2 CHECK (octet_length(BdkFc2) <= 3)
           CONSTRAINT nonempty_BdkFc2 CHECK (BdkFc2 <> ''),
    BdkFc3 varchar(3) CONSTRAINT len_BdkFc3 CHECK (octet_length(BdkFc3) <= 3)
           CONSTRAINT nonempty_BdkFc3 CHECK (BdkFc3 <> ''),
    BdkOso varchar(5) CONSTRAINT len_BdkOso CHECK (octet_length(BdkOso) <= 5)
           CONSTRAINT nonempty_BdkOso CHECK (BdkOso <> ''),
    BdkOsa varchar(5) CONSTRAINT len_BdkOsa CHECK (octet_length(BdkOsa) <= 5)
           CONSTRAINT nonempty_BdkOsa CHECK (BdkOsa <> ''),
    BdkOsv integer,
    BdkOsb integer,
    BdkOsz varchar(3) CONSTRAINT len_BdkOsz CHECK (octet_length(BdkOsz) <= 3)
           CONSTRAINT nonempty_BdkOsz CHECK (BdkOsz <> ''),
    BdkPlg varchar(5) CONSTRAINT len_BdkPlg CHECK (octet_length(BdkPlg) <= 5)
           CONSTRAINT nonempty_BdkPlg CHECK (BdkPlg <> ''),
    BdkAsw integer,
    BdkSts varchar(1) CONSTRAINT len_BdkSts CHECK (octet_length(BdkSts) <= 1)
           CONSTRAINT nonempty_BdkSts CHECK (BdkSts <> ''),
    BdkFnr integer,
    BdkSta integer,
    BdkDat timestamp(0) without time zone,
    BdkTxt varchar(60) CONSTRAINT len_BdkTxt CHECK (octet_length(BdkTxt) <= 60)
           CONSTRAINT nonempty_BdkTxt CHECK (BdkTxt <> ''),
    BdkErf varchar(50) CONSTRAINT len_BdkErf CHECK (octet_length(BdkErf) <= 50)
           CONSTRAINT nonempty_BdkErf CHECK (BdkErf <> ''),
    BdkAzt integer,
    BdkId1 integer,
    BdkId2 integer,
    BdkId3 integer,
    BdkId4 integer,
    BdkId5 integer,
    BdkId6 integer,
    BdkId7 integer,
    BdkId8 integer,
    BdkRnd integer,
    BdkAkt integer,
    BdkOsw integer,
    BdkZvo varchar(8) CONSTRAINT len_BdkZvo CHECK (octet_length(BdkZvo) <= 8)
           CONSTRAINT nonempty_BdkZvo CHECK (BdkZvo <> ''),
    BdkZbi varchar(8) CONSTRAINT len_BdkZbi CHECK (octet_length(BdkZbi) <= 8)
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
    BdpPnr varchar(8) NOT NULL CONSTRAINT len_BdpPnr CHECK (octet_length(BdpPnr) <= 8)
           CONSTRAINT nonempty_BdpPnr CHECK (BdpPnr <> ''),
    BdpBdt timestamp(0) without time zone NOT NULL,
    BdpEso varchar(5) NOT NULL CONSTRAINT len_BdpEso CHECK (octet_length(BdpEso) <= 5)
           CONSTRAINT nonempty_BdpEso CHECK (BdpEso <> ''),
    BdpEsa varchar(5) NOT NULL CONSTRAINT len_BdpEsa CHECK (octet_length(BdpEsa) <= 5)
           CONSTRAINT nonempty_BdpEsa CHECK (BdpEsa <> ''),
    BdpBsz varchar(3) CONSTRAINT len_BdpBsz CHECK (octet_length(BdpBsz) <= 3)
           CONSTRAINT nonempty_BdpBsz CHECK (BdpBsz <> ''),
    BdpSzv integer NOT NULL,
    BdpSzb integer,
    BdpJhr integer,
    BdpMon integer,
    BdpWoc integer,
    BdpJwc integer,
    BdpTag integer,
    BdpTtp varchar(3) CONSTRAINT len_BdpTtp CHECK (octet_length(BdpTtp) <= 3)
           CONSTRAINT nonempty_BdpTtp CHECK (BdpTtp <> ''),
    BdpZtv integer,
    BdpZtb integer,
    BdpKst varchar(10) CONSTRAINT len_BdpKst CHECK (octet_length(BdpKst) <= 10)
           CONSTRAINT nonempty_BdpKst CHECK (BdpKst <> ''),
    BdpFc1 varchar(3) CONSTRAINT len_BdpFc1 CHECK (octet_length(BdpFc1) <= 3)
           CONSTRAINT nonempty_BdpFc1 CHECK (BdpFc1 <> ''),
    BdpFc2 varchar(3) CONSTRAINT len_BdpFc2 CHECK (octet_length(BdpFc2) <= 3)
           CONSTRAINT nonempty_BdpFc2 CHECK (BdpFc2 <> ''),
    BdpFc3 varchar(3) CONSTRAINT len_BdpFc3 CHECK (octet_length(BdpFc3) <= 3)
           CONSTRAINT nonempty_BdpFc3 CHECK (BdpFc3 <> ''),
    BdpOso varchar(5) CONSTRAINT len_BdpOso CHECK (octet_length(BdpOso) <= 5)
           CONSTRAINT nonempty_BdpOso CHECK (BdpOso <> ''),
    BdpOsa varchar(5) CONSTRAINT len_BdpOsa CHECK (octet_length(BdpOsa) <= 5)
           CONSTRAINT nonempty_BdpOsa CHECK (BdpOsa <> ''),
    BdpOsv integer,
    BdpOsb integer,
    BdpOsz varchar(3) CONSTRAINT len_BdpOsz CHECK (octet_length(BdpOsz) <= 3)
           CONSTRAINT nonempty_BdpOsz CHECK (BdpOsz <> ''),
    BdpPlg varchar(5) NOT NULL CONSTRAINT len_BdpPlg CHECK (octet_length(BdpPlg) <= 5)
           CONSTRAINT nonempty_BdpPlg CHECK (BdpPlg <> ''),
    BdpAsw integer NOT NULL,
    BdpSts varchar(1) CONSTRAINT len_BdpSts CHECK (octet_length(BdpSts) <= 1)
           CONSTRAINT nonempty_BdpSts CHECK (BdpSts <> ''),
    BdpFnr integer,
    BdpSta integer,
    BdpDat timestamp(0) without time zone,
    BdpTxt varchar(60) CONSTRAINT len_BdpTxt CHECK (octet_length(BdpTxt) <= 60)
           CONSTRAINT nonempty_BdpTxt CHECK (BdpTxt <> ''),
    BdpErf varchar(50) CONSTRAINT len_BdpErf CHECK (octet_length(BdpErf) <= 50)
           CONSTRAINT nonempty_BdpErf CHECK (BdpErf <> ''),
    BdpAzt integer,
    BdpId1 integer,
    BdpId2 integer,
    BdpId3 integer,
    BdpId4 integer,
    BdpId5 integer,
    BdpId6 integer,
    BdpId7 integer,
    BdpId8 integer,
    BdpRnd integer,
    BdpAkt integer NOT NULL,
    BdpBnr integer,
    BdpAwp integer,
    BdpPau integer,
    BdpBzt integer,
    BdpOsw integer,
    BdpKos double precision,
    PRIMARY KEY (BdpPlg, BdpEso, BdpEsa, BdpBdt, BdpSzv, BdpAsw, BdpPnr, BdpAkt)
);
-- rows of a person on a day or in a period
CREATE INDEX Rzb730Bdp_PnrBdt ON Rzb730Bdp (BdpPnr, BdpBdt, BdpSzv);

-- Backup of assignment rows saved by a batch run (BdtKey = batch key).
-- The key leads with BdtKey, which finds the rows of one batch.
CREATE TABLE Rzb730Bdt (
    BdtPnr varchar(8) NOT NULL CONSTRAINT len_BdtPnr CHECK (octet_length(BdtPnr) <= 8)
           CONSTRAINT nonempty_BdtPnr CHECK (BdtPnr <> ''),
    BdtBdt timestamp(0) without time zone NOT NULL,
    BdtEso varchar(5) NOT NULL CONSTRAINT len_BdtEso CHECK (octet_length(BdtEso) <= 5)
           CONSTRAINT nonempty_BdtEso CHECK (BdtEso <> ''),
    BdtEsa varchar(5) NOT NULL CONSTRAINT len_BdtEsa CHECK (octet_length(BdtEsa) <= 5)
           CONSTRAINT nonempty_BdtEsa CHECK (BdtEsa <> ''),
    BdtBsz varchar(3) CONSTRAINT len_BdtBsz CHECK (octet_length(BdtBsz) <= 3)
           CONSTRAINT nonempty_BdtBsz CHECK (BdtBsz <> ''),
    BdtSzv integer NOT NULL,
    BdtSzb integer,
    BdtJhr integer,
    BdtMon integer,
    BdtWoc integer,
    BdtJwc integer,
    BdtTag integer,
    BdtTtp varchar(3) CONSTRAINT len_BdtTtp CHECK (octet_length(BdtTtp) <= 3)
           CONSTRAINT nonempty_BdtTtp CHECK (BdtTtp <> ''),
    BdtZtv integer,
    BdtZtb integer,
    BdtKst varchar(10) CONSTRAINT len_BdtKst CHECK (octet_length(BdtKst) <= 10)
           CONSTRAINT nonempty_BdtKst CHECK (BdtKst <> ''),
    BdtFc1 varchar(3) CONSTRAINT len_BdtFc1 CHECK (octet_length(BdtFc1) <= 3)
           CONSTRAINT nonempty_BdtFc1 CHECK (BdtFc1 <> ''),
    BdtFc2 varchar(3) CONSTRAINT len_BdtFc2 CHECK (octet_length(BdtFc2) <= 3)
           CONSTRAINT nonempty_BdtFc2 CHECK (BdtFc2 <> ''),
    BdtFc3 varchar(3) CONSTRAINT len_BdtFc3 CHECK (octet_length(BdtFc3) <= 3)
           CONSTRAINT nonempty_BdtFc3 CHECK (BdtFc3 <> ''),
    BdtOso varchar(5) CONSTRAINT len_BdtOso CHECK (octet_length(BdtOso) <= 5)
           CONSTRAINT nonempty_BdtOso CHECK (BdtOso <> ''),
    BdtOsa varchar(5) CONSTRAINT len_BdtOsa CHECK (octet_length(BdtOsa) <= 5)
           CONSTRAINT nonempty_BdtOsa CHECK (BdtOsa <> ''),
    BdtOsv integer,
    BdtOsb integer,
    BdtOsz varchar(3) CONSTRAINT len_BdtOsz CHECK (octet_length(BdtOsz) <= 3)
           CONSTRAINT nonempty_BdtOsz CHECK (BdtOsz <> ''),
    BdtPlg varchar(5) NOT NULL CONSTRAINT len_BdtPlg CHECK (octet_length(BdtPlg) <= 5)
           CONSTRAINT nonempty_BdtPlg CHECK (BdtPlg <> ''),
    BdtAsw integer NOT NULL,
    BdtSts varchar(1) CONSTRAINT len_BdtSts CHECK (octet_length(BdtSts) <= 1)
           CONSTRAINT nonempty_BdtSts CHECK (BdtSts <> ''),
    BdtFnr integer,
    BdtSta integer,
    BdtDat timestamp(0) without time zone,
    BdtTxt varchar(60) CONSTRAINT len_BdtTxt CHECK (octet_length(BdtTxt) <= 60)
           CONSTRAINT nonempty_BdtTxt CHECK (BdtTxt <> ''),
    BdtErf varchar(50) CONSTRAINT len_BdtErf CHECK (octet_length(BdtErf) <= 50)
           CONSTRAINT nonempty_BdtErf CHECK (BdtErf <> ''),
    BdtAzt integer,
    BdtId1 integer,
    BdtId2 integer,
    BdtId3 integer,
    BdtId4 integer,
    BdtId5 integer,
    BdtId6 integer,
    BdtId7 integer,
    BdtId8 integer,
    BdtRnd integer,
    BdtAkt integer NOT NULL,
    BdtBnr integer,
    BdtAwp integer,
    BdtPau integer,
    BdtBzt integer,
    BdtOsw integer,
    BdtKey varchar(32) NOT NULL CONSTRAINT len_BdtKey CHECK (octet_length(BdtKey) <= 32)
           CONSTRAINT nonempty_BdtKey CHECK (BdtKey <> ''),
    BdtKos double precision,
    PRIMARY KEY (BdtKey, BdtPlg, BdtEso, BdtEsa, BdtBdt, BdtSzv, BdtAsw, BdtPnr, BdtAkt)
);

-- Staffing summary: one row per staffing slot and day. The optional
-- columns BsmOva/BsmOve are added separately.
CREATE TABLE Rzb725Bsm (
    BsmBdt timestamp(0) without time zone NOT NULL,
    BsmEso varchar(5) NOT NULL CONSTRAINT len_BsmEso CHECK (octet_length(BsmEso) <= 5)
           CONSTRAINT nonempty_BsmEso CHECK (BsmEso <> ''),
    BsmEsa varchar(5) NOT NULL CONSTRAINT len_BsmEsa CHECK (octet_length(BsmEsa) <= 5)
           CONSTRAINT nonempty_BsmEsa CHECK (BsmEsa <> ''),
    BsmSzv integer NOT NULL,
    BsmSzb integer,
    BsmBsz varchar(3) CONSTRAINT len_BsmBsz CHECK (octet_length(BsmBsz) <= 3)
           CONSTRAINT nonempty_BsmBsz CHECK (BsmBsz <> ''),
    BsmJhr integer,
    BsmMon integer,
    BsmWoc integer,
    BsmJwc integer,
    BsmTag integer,
    BsmTtp varchar(3) CONSTRAINT len_BsmTtp CHECK (octet_length(BsmTtp) <= 3)
           CONSTRAINT nonempty_BsmTtp CHECK (BsmTtp <> ''),
    BsmSol integer,
    BsmMin integer,
    BsmMax integer,
    BsmIst integer,
    BsmPlg varchar(5) NOT NULL CONSTRAINT len_BsmPlg CHECK (octet_length(BsmPlg) <= 5)
           CONSTRAINT nonempty_BsmPlg CHECK (BsmPlg <> ''),
    BsmHtg integer,
    BsmHtv integer,
    BsmHtn integer,
    BsmKng integer,
    BsmFkt integer,
    BsmAsw integer NOT NULL,
    BsmSta integer,
    BsmDat timestamp(0) without time zone,
    BsmErf varchar(50) CONSTRAINT len_BsmErf CHECK (octet_length(BsmErf) <= 50)
           CONSTRAINT nonempty_BsmErf CHECK (BsmErf <> ''),
    BsmId1 integer,
    BsmId2 integer,
    BsmId3 integer,
    BsmId4 integer,
    BsmId5 integer,
    BsmId6 integer,
    BsmId7 integer,
    BsmId8 integer,
    BsmKor integer,
    BsmKos double precision,
    BsmKo2 double precision,
    PRIMARY KEY (BsmPlg, BsmEso, BsmEsa, BsmBdt, BsmSzv, BsmAsw)
);

-- Booking errors for the planners, insert only, no natural key.
CREATE TABLE Rzb746Err (
    ErrPlg varchar(5) CONSTRAINT len_ErrPlg CHECK (octet_length(ErrPlg) <= 5)
           CONSTRAINT nonempty_ErrPlg CHECK (ErrPlg <> ''),
    ErrKng varchar(5) CONSTRAINT len_ErrKng CHECK (octet_length(ErrKng) <= 5)
           CONSTRAINT nonempty_ErrKng CHECK (ErrKng <> ''),
    ErrDat timestamp(0) without time zone,
    ErrLfn integer,
    ErrPnr varchar(8) CONSTRAINT len_ErrPnr CHECK (octet_length(ErrPnr) <= 8)
           CONSTRAINT nonempty_ErrPnr CHECK (ErrPnr <> ''),
    ErrEso varchar(5) CONSTRAINT len_ErrEso CHECK (octet_length(ErrEso) <= 5)
           CONSTRAINT nonempty_ErrEso CHECK (ErrEso <> ''),
    ErrEsa varchar(5) CONSTRAINT len_ErrEsa CHECK (octet_length(ErrEsa) <= 5)
           CONSTRAINT nonempty_ErrEsa CHECK (ErrEsa <> ''),
    ErrKnz varchar(5) CONSTRAINT len_ErrKnz CHECK (octet_length(ErrKnz) <= 5)
           CONSTRAINT nonempty_ErrKnz CHECK (ErrKnz <> ''),
    ErrBdt timestamp(0) without time zone,
    ErrZtv integer,
    ErrZtb integer,
    ErrFnr integer,
    ErrErf varchar(50) CONSTRAINT len_ErrErf CHECK (octet_length(ErrErf) <= 50)
           CONSTRAINT nonempty_ErrErf CHECK (ErrErf <> ''),
    ErrJbd varchar(14) CONSTRAINT len_ErrJbd CHECK (octet_length(ErrJbd) <= 14)
           CONSTRAINT nonempty_ErrJbd CHECK (ErrJbd <> ''),
    ErrJbk varchar(32) CONSTRAINT len_ErrJbk CHECK (octet_length(ErrJbk) <= 32)
           CONSTRAINT nonempty_ErrJbk CHECK (ErrJbk <> '')
);

-- Plan calendars: day types per calendar number and day.
CREATE TABLE Rzb133Ka2 (
    Ka2Num varchar(3) NOT NULL CONSTRAINT len_Ka2Num CHECK (octet_length(Ka2Num) <= 3)
           CONSTRAINT nonempty_Ka2Num CHECK (Ka2Num <> ''),
    Ka2Dtm timestamp(0) without time zone NOT NULL,
    Ka2Ttp varchar(3) CONSTRAINT len_Ka2Ttp CHECK (octet_length(Ka2Ttp) <= 3)
           CONSTRAINT nonempty_Ka2Ttp CHECK (Ka2Ttp <> ''),
    Ka2Ptp varchar(3) CONSTRAINT len_Ka2Ptp CHECK (octet_length(Ka2Ptp) <= 3)
           CONSTRAINT nonempty_Ka2Ptp CHECK (Ka2Ptp <> ''),
    Ka2Gwt integer,
    PRIMARY KEY (Ka2Num, Ka2Dtm)
);

-- Day entries of a plan that override its calendar.
CREATE TABLE Rzb755Pka (
    PkaPlg varchar(5) NOT NULL CONSTRAINT len_PkaPlg CHECK (octet_length(PkaPlg) <= 5)
           CONSTRAINT nonempty_PkaPlg CHECK (PkaPlg <> ''),
    PkaNum varchar(3) NOT NULL CONSTRAINT len_PkaNum CHECK (octet_length(PkaNum) <= 3)
           CONSTRAINT nonempty_PkaNum CHECK (PkaNum <> ''),
    PkaDtm timestamp(0) without time zone NOT NULL,
    PkaTtp varchar(3) CONSTRAINT len_PkaTtp CHECK (octet_length(PkaTtp) <= 3)
           CONSTRAINT nonempty_PkaTtp CHECK (PkaTtp <> ''),
    PkaGwt integer,
    PRIMARY KEY (PkaPlg, PkaNum, PkaDtm)
);

-- Plans with their calendar and three sets of rule switches. The optional
-- columns PlgOpt/PlgOpl are added separately.
CREATE TABLE Rzb701Plg (
    PlgPlg varchar(5) NOT NULL CONSTRAINT len_PlgPlg CHECK (octet_length(PlgPlg) <= 5)
           CONSTRAINT nonempty_PlgPlg CHECK (PlgPlg <> ''),
    PlgTxt varchar(50) CONSTRAINT len_PlgTxt CHECK (octet_length(PlgTxt) <= 50)
           CONSTRAINT nonempty_PlgTxt CHECK (PlgTxt <> ''),
    PlgKal varchar(3) CONSTRAINT len_PlgKal CHECK (octet_length(PlgKal) <= 3)
           CONSTRAINT nonempty_PlgKal CHECK (PlgKal <> ''),
    PlgHzt integer,
    PlgSta integer,
    PlgDat timestamp(0) without time zone,
    PlgErf varchar(50) CONSTRAINT len_PlgErf CHECK (octet_length(PlgErf) <= 50)
           CONSTRAINT nonempty_PlgErf CHECK (PlgErf <> ''),
    PlgPdt timestamp(0) without time zone,
    PlgPlr varchar(50) CONSTRAINT len_PlgPlr CHECK (octet_length(PlgPlr) <= 50)
           CONSTRAINT nonempty_PlgPlr CHECK (PlgPlr <> ''),
    PlgPgm varchar(10) CONSTRAINT len_PlgPgm CHECK (octet_length(PlgPgm) <= 10)
           CONSTRAINT nonempty_PlgPgm CHECK (PlgPgm <> ''),
    PlgUsr varchar(50) CONSTRAINT len_PlgUsr CHECK (octet_length(PlgUsr) <= 50)
           CONSTRAINT nonempty_PlgUsr CHECK (PlgUsr <> ''),
    PlgBeg timestamp(0) without time zone,
    PlgFts integer,
    PlgQu1 integer,
    PlgAr1 integer,
    PlgRu1 integer,
    PlgMe1 integer,
    PlgAm1 integer,
    PlgRe1 integer,
    PlgQu2 integer,
    PlgAr2 integer,
    PlgRu2 integer,
    PlgMe2 integer,
    PlgAm2 integer,
    PlgRe2 integer,
    PlgQu3 integer,
    PlgAr3 integer,
    PlgRu3 integer,
    PlgMe3 integer,
    PlgAm3 integer,
    PlgRe3 integer,
    PRIMARY KEY (PlgPlg)
);

-- Home unit and planning kind of a person, by validity period.
CREATE TABLE Rzb710Pbv (
    PbvPnr varchar(8) NOT NULL CONSTRAINT len_PbvPnr CHECK (octet_length(PbvPnr) <= 8)
           CONSTRAINT nonempty_PbvPnr CHECK (PbvPnr <> ''),
    PbvGvo timestamp(0) without time zone NOT NULL,
    PbvGbi timestamp(0) without time zone,
    PbvZrm integer,
    PbvEso varchar(5) CONSTRAINT len_PbvEso CHECK (octet_length(PbvEso) <= 5)
           CONSTRAINT nonempty_PbvEso CHECK (PbvEso <> ''),
    PbvEsa varchar(5) CONSTRAINT len_PbvEsa CHECK (octet_length(PbvEsa) <= 5)
           CONSTRAINT nonempty_PbvEsa CHECK (PbvEsa <> ''),
    PbvAwp integer,
    PbvSst varchar(10) CONSTRAINT len_PbvSst CHECK (octet_length(PbvSst) <= 10)
           CONSTRAINT nonempty_PbvSst CHECK (PbvSst <> ''),
    PRIMARY KEY (PbvPnr, PbvGvo)
);

-- Working-time caps of a unit in a plan (hours).
CREATE TABLE Rzb712Pgz (
    PgzPlg varchar(5) NOT NULL CONSTRAINT len_PgzPlg CHECK (octet_length(PgzPlg) <= 5)
           CONSTRAINT nonempty_PgzPlg CHECK (PgzPlg <> ''),
    PgzEso varchar(5) NOT NULL CONSTRAINT len_PgzEso CHECK (octet_length(PgzEso) <= 5)
           CONSTRAINT nonempty_PgzEso CHECK (PgzEso <> ''),
    PgzEsa varchar(5) NOT NULL CONSTRAINT len_PgzEsa CHECK (octet_length(PgzEsa) <= 5)
           CONSTRAINT nonempty_PgzEsa CHECK (PgzEsa <> ''),
    PgzAzk integer,
    PgzRzk integer,
    PRIMARY KEY (PgzPlg, PgzEso, PgzEsa)
);

-- Working-time model and cost centre of a person per day.
CREATE TABLE Rzb329Ztg (
    ZtgPnr varchar(8) NOT NULL CONSTRAINT len_ZtgPnr CHECK (octet_length(ZtgPnr) <= 8)
           CONSTRAINT nonempty_ZtgPnr CHECK (ZtgPnr <> ''),
    ZtgVon timestamp(0) without time zone NOT NULL,
    ZtgAzt varchar(5) CONSTRAINT len_ZtgAzt CHECK (octet_length(ZtgAzt) <= 5)
           CONSTRAINT nonempty_ZtgAzt CHECK (ZtgAzt <> ''),
    ZtgKst varchar(10) CONSTRAINT len_ZtgKst CHECK (octet_length(ZtgKst) <= 10)
           CONSTRAINT nonempty_ZtgKst CHECK (ZtgKst <> ''),
    ZtgAgr varchar(10) CONSTRAINT len_ZtgAgr CHECK (octet_length(ZtgAgr) <= 10)
           CONSTRAINT nonempty_ZtgAgr CHECK (ZtgAgr <> ''),
    PRIMARY KEY (ZtgPnr, ZtgVon)
);

-- Working-time models with their time pairs, by validity period.
CREATE TABLE Rzb140Azv (
    AzvNum varchar(5) NOT NULL CONSTRAINT len_AzvNum CHECK (octet_length(AzvNum) <= 5)
           CONSTRAINT nonempty_AzvNum CHECK (AzvNum <> ''),
    AzvGvo timestamp(0) without time zone NOT NULL,
    AzvGbi timestamp(0) without time zone,
    AzvKev integer,
    AzvKeb integer,
    AzvGlv integer,
    AzvGlb integer,
    AzvSol integer,
    AzvPsm varchar(10) CONSTRAINT len_AzvPsm CHECK (octet_length(AzvPsm) <= 10)
           CONSTRAINT nonempty_AzvPsm CHECK (AzvPsm <> ''),
    PRIMARY KEY (AzvNum, AzvGvo)
);

-- Substitute working-time models allowed per group and model.
CREATE TABLE Rzb162Ers (
    ErsAgr varchar(10) NOT NULL CONSTRAINT len_ErsAgr CHECK (octet_length(ErsAgr) <= 10)
           CONSTRAINT nonempty_ErsAgr CHECK (ErsAgr <> ''),
    ErsAzt varchar(5) NOT NULL CONSTRAINT len_ErsAzt CHECK (octet_length(ErsAzt) <= 5)
           CONSTRAINT nonempty_ErsAzt CHECK (ErsAzt <> ''),
    ErsAze varchar(5) NOT NULL CONSTRAINT len_ErsAze CHECK (octet_length(ErsAze) <= 5)
           CONSTRAINT nonempty_ErsAze CHECK (ErsAze <> ''),
    PRIMARY KEY (ErsAgr, ErsAzt, ErsAze)
);

-- Break periods of a break scheme (minutes).
CREATE TABLE Rzb143Pse (
    PseNum varchar(10) NOT NULL CONSTRAINT len_PseNum CHECK (octet_length(PseNum) <= 10)
           CONSTRAINT nonempty_PseNum CHECK (PseNum <> ''),
    PseVon integer NOT NULL,
    PseBis integer,
    PRIMARY KEY (PseNum, PseVon)
);

-- Cost rates per hour, by cost-rate key and validity period.
CREATE TABLE Rzb708Pss (
    PssKss varchar(10) NOT NULL CONSTRAINT len_PssKss CHECK (octet_length(PssKss) <= 10)
           CONSTRAINT nonempty_PssKss CHECK (PssKss <> ''),
    PssGvo timestamp(0) without time zone NOT NULL,
    PssGbi timestamp(0) without time zone,
    PssWrt double precision,
    PRIMARY KEY (PssKss, PssGvo)
);

-- Requirement definitions of the staffing slots.
CREATE TABLE Rzb720Bss (
    BssPlg varchar(5) NOT NULL CONSTRAINT len_BssPlg CHECK (octet_length(BssPlg) <= 5)
           CONSTRAINT nonempty_BssPlg CHECK (BssPlg <> ''),
    BssEso varchar(5) NOT NULL CONSTRAINT len_BssEso CHECK (octet_length(BssEso) <= 5)
           CONSTRAINT nonempty_BssEso CHECK (BssEso <> ''),
    BssEsa varchar(5) NOT NULL CONSTRAINT len_BssEsa CHECK (octet_length(BssEsa) <= 5)
           CONSTRAINT nonempty_BssEsa CHECK (BssEsa <> ''),
    BssTtp varchar(3) NOT NULL CONSTRAINT len_BssTtp CHECK (octet_length(BssTtp) <= 3)
           CONSTRAINT nonempty_BssTtp CHECK (BssTtp <> ''),
    BssVon integer NOT NULL,
    BssBis integer,
    BssBsz varchar(3) CONSTRAINT len_BssBsz CHECK (octet_length(BssBsz) <= 3)
           CONSTRAINT nonempty_BssBsz CHECK (BssBsz <> ''),
    BssTxt varchar(50) CONSTRAINT len_BssTxt CHECK (octet_length(BssTxt) <= 50)
           CONSTRAINT nonempty_BssTxt CHECK (BssTxt <> ''),
    BssSol integer,
    BssMax integer,
    BssMin integer,
    BssMwt double precision,
    BssVtg integer,
    BssAtg integer,
    BssKgw integer,
    BssKmw integer,
    BssAsw integer NOT NULL,
    PRIMARY KEY (BssPlg, BssEso, BssEsa, BssTtp, BssVon, BssAsw)
);

-- Qualifications a person holds, by validity period (QzpBis NULL: open-ended).
CREATE TABLE Rzb716Qzp (
    QzpPnr varchar(8) NOT NULL CONSTRAINT len_QzpPnr CHECK (octet_length(QzpPnr) <= 8)
           CONSTRAINT nonempty_QzpPnr CHECK (QzpPnr <> ''),
    QzpQfk varchar(5) NOT NULL CONSTRAINT len_QzpQfk CHECK (octet_length(QzpQfk) <= 5)
           CONSTRAINT nonempty_QzpQfk CHECK (QzpQfk <> ''),
    QzpVon timestamp(0) without time zone NOT NULL,
    QzpBis timestamp(0) without time zone,
    PRIMARY KEY (QzpPnr, QzpQfk, QzpVon)
);

-- Qualifications a unit requires (the key leads with the unit).
CREATE TABLE Rzb717Qea (
    QeaEsa varchar(5) NOT NULL CONSTRAINT len_QeaEsa CHECK (octet_length(QeaEsa) <= 5)
           CONSTRAINT nonempty_QeaEsa CHECK (QeaEsa <> ''),
    QeaQfk varchar(5) NOT NULL CONSTRAINT len_QeaQfk CHECK (octet_length(QeaQfk) <= 5)
           CONSTRAINT nonempty_QeaQfk CHECK (QeaQfk <> ''),
    PRIMARY KEY (QeaEsa, QeaQfk)
);

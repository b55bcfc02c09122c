-- PostgreSQL. Tables are created in the schema named by search_path.

-- Corrections: batches of corrections under one key. BdkLfd 999 is the
-- control record of the batch (BdkSta 0 open, 1 done). Optimisation proposals
-- are rows with BdkSta 9. BdkZvo/BdkZbi hold the period as yyyymmdd text.
CREATE TABLE Rzb735Bdk (
    BdkKey varchar(32) NOT NULL,
    BdkLfd integer NOT NULL,
    BdkPnr varchar(8),
    BdkBdt timestamp(0) without time zone,
    BdkEso varchar(5),
    BdkEsa varchar(5),
    BdkBsz varchar(3),
    BdkSzv integer,
    BdkSzb integer,
    BdkJhr integer,
    BdkMon integer,
    BdkWoc integer,
    BdkJwc integer,
    BdkTag integer,
    BdkTtp varchar(3),
    BdkZtv integer,
    BdkZtb integer,
    BdkKst varchar(10),
    BdkFc1 varchar(3),
    BdkFc2 varchar(3),
    BdkFc3 varchar(3),
    BdkOso varchar(5),
    BdkOsa varchar(5),
    BdkOsv integer,
    BdkOsb integer,
    BdkOsz varchar(3),
    BdkPlg varchar(5),
    BdkAsw integer,
    BdkSts varchar(1),
    BdkFnr integer,
    BdkSta integer,
    BdkDat timestamp(0) without time zone,
    BdkTxt varchar(60),
    BdkErf varchar(50),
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
    BdkZvo varchar(8),
    BdkZbi varchar(8),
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
    BdpPnr varchar(8) NOT NULL,
    BdpBdt timestamp(0) without time zone NOT NULL,
    BdpEso varchar(5) NOT NULL,
    BdpEsa varchar(5) NOT NULL,
    BdpBsz varchar(3),
    BdpSzv integer NOT NULL,
    BdpSzb integer,
    BdpJhr integer,
    BdpMon integer,
    BdpWoc integer,
    BdpJwc integer,
    BdpTag integer,
    BdpTtp varchar(3),
    BdpZtv integer,
    BdpZtb integer,
    BdpKst varchar(10),
    BdpFc1 varchar(3),
    BdpFc2 varchar(3),
    BdpFc3 varchar(3),
    BdpOso varchar(5),
    BdpOsa varchar(5),
    BdpOsv integer,
    BdpOsb integer,
    BdpOsz varchar(3),
    BdpPlg varchar(5) NOT NULL,
    BdpAsw integer NOT NULL,
    BdpSts varchar(1),
    BdpFnr integer,
    BdpSta integer,
    BdpDat timestamp(0) without time zone,
    BdpTxt varchar(60),
    BdpErf varchar(50),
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
    BdtPnr varchar(8) NOT NULL,
    BdtBdt timestamp(0) without time zone NOT NULL,
    BdtEso varchar(5) NOT NULL,
    BdtEsa varchar(5) NOT NULL,
    BdtBsz varchar(3),
    BdtSzv integer NOT NULL,
    BdtSzb integer,
    BdtJhr integer,
    BdtMon integer,
    BdtWoc integer,
    BdtJwc integer,
    BdtTag integer,
    BdtTtp varchar(3),
    BdtZtv integer,
    BdtZtb integer,
    BdtKst varchar(10),
    BdtFc1 varchar(3),
    BdtFc2 varchar(3),
    BdtFc3 varchar(3),
    BdtOso varchar(5),
    BdtOsa varchar(5),
    BdtOsv integer,
    BdtOsb integer,
    BdtOsz varchar(3),
    BdtPlg varchar(5) NOT NULL,
    BdtAsw integer NOT NULL,
    BdtSts varchar(1),
    BdtFnr integer,
    BdtSta integer,
    BdtDat timestamp(0) without time zone,
    BdtTxt varchar(60),
    BdtErf varchar(50),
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
    BdtKey varchar(32) NOT NULL,
    BdtKos double precision,
    PRIMARY KEY (BdtKey, BdtPlg, BdtEso, BdtEsa, BdtBdt, BdtSzv, BdtAsw, BdtPnr, BdtAkt)
);

-- Staffing summary: one row per staffing slot and day. The optional
-- columns BsmOva/BsmOve are added separately.
CREATE TABLE Rzb725Bsm (
    BsmBdt timestamp(0) without time zone NOT NULL,
    BsmEso varchar(5) NOT NULL,
    BsmEsa varchar(5) NOT NULL,
    BsmSzv integer NOT NULL,
    BsmSzb integer,
    BsmBsz varchar(3),
    BsmJhr integer,
    BsmMon integer,
    BsmWoc integer,
    BsmJwc integer,
    BsmTag integer,
    BsmTtp varchar(3),
    BsmSol integer,
    BsmMin integer,
    BsmMax integer,
    BsmIst integer,
    BsmPlg varchar(5) NOT NULL,
    BsmHtg integer,
    BsmHtv integer,
    BsmHtn integer,
    BsmKng integer,
    BsmFkt integer,
    BsmAsw integer NOT NULL,
    BsmSta integer,
    BsmDat timestamp(0) without time zone,
    BsmErf varchar(50),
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
    ErrPlg varchar(5),
    ErrKng varchar(5),
    ErrDat timestamp(0) without time zone,
    ErrLfn integer,
    ErrPnr varchar(8),
    ErrEso varchar(5),
    ErrEsa varchar(5),
    ErrKnz varchar(5),
    ErrBdt timestamp(0) without time zone,
    ErrZtv integer,
    ErrZtb integer,
    ErrFnr integer,
    ErrErf varchar(50),
    ErrJbd varchar(14),
    ErrJbk varchar(32)
);

-- Plan calendars: day types per calendar number and day.
CREATE TABLE Rzb133Ka2 (
    Ka2Num varchar(3) NOT NULL,
    Ka2Dtm timestamp(0) without time zone NOT NULL,
    Ka2Ttp varchar(3),
    Ka2Ptp varchar(3),
    Ka2Gwt integer,
    PRIMARY KEY (Ka2Num, Ka2Dtm)
);

-- Day entries of a plan that override its calendar.
CREATE TABLE Rzb755Pka (
    PkaPlg varchar(5) NOT NULL,
    PkaNum varchar(3) NOT NULL,
    PkaDtm timestamp(0) without time zone NOT NULL,
    PkaTtp varchar(3),
    PkaGwt integer,
    PRIMARY KEY (PkaPlg, PkaNum, PkaDtm)
);

-- Plans with their calendar and three sets of rule switches. The optional
-- columns PlgOpt/PlgOpl are added separately.
CREATE TABLE Rzb701Plg (
    PlgPlg varchar(5) NOT NULL,
    PlgTxt varchar(50),
    PlgKal varchar(3),
    PlgHzt integer,
    PlgSta integer,
    PlgDat timestamp(0) without time zone,
    PlgErf varchar(50),
    PlgPdt timestamp(0) without time zone,
    PlgPlr varchar(50),
    PlgPgm varchar(10),
    PlgUsr varchar(50),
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
    PbvPnr varchar(8) NOT NULL,
    PbvGvo timestamp(0) without time zone NOT NULL,
    PbvGbi timestamp(0) without time zone,
    PbvZrm integer,
    PbvEso varchar(5),
    PbvEsa varchar(5),
    PbvAwp integer,
    PbvSst varchar(10),
    PRIMARY KEY (PbvPnr, PbvGvo)
);

-- Working-time caps of a unit in a plan (hours).
CREATE TABLE Rzb712Pgz (
    PgzPlg varchar(5) NOT NULL,
    PgzEso varchar(5) NOT NULL,
    PgzEsa varchar(5) NOT NULL,
    PgzAzk integer,
    PgzRzk integer,
    PRIMARY KEY (PgzPlg, PgzEso, PgzEsa)
);

-- Working-time model and cost centre of a person per day.
CREATE TABLE Rzb329Ztg (
    ZtgPnr varchar(8) NOT NULL,
    ZtgVon timestamp(0) without time zone NOT NULL,
    ZtgAzt varchar(5),
    ZtgKst varchar(10),
    ZtgAgr varchar(10),
    PRIMARY KEY (ZtgPnr, ZtgVon)
);

-- Working-time models with their time pairs, by validity period.
CREATE TABLE Rzb140Azv (
    AzvNum varchar(5) NOT NULL,
    AzvGvo timestamp(0) without time zone NOT NULL,
    AzvGbi timestamp(0) without time zone,
    AzvKev integer,
    AzvKeb integer,
    AzvGlv integer,
    AzvGlb integer,
    AzvSol integer,
    AzvPsm varchar(10),
    PRIMARY KEY (AzvNum, AzvGvo)
);

-- Substitute working-time models allowed per group and model.
CREATE TABLE Rzb162Ers (
    ErsAgr varchar(10) NOT NULL,
    ErsAzt varchar(5) NOT NULL,
    ErsAze varchar(5) NOT NULL,
    PRIMARY KEY (ErsAgr, ErsAzt, ErsAze)
);

-- Break periods of a break scheme (minutes).
CREATE TABLE Rzb143Pse (
    PseNum varchar(10) NOT NULL,
    PseVon integer NOT NULL,
    PseBis integer,
    PRIMARY KEY (PseNum, PseVon)
);

-- Cost rates per hour, by cost-rate key and validity period.
CREATE TABLE Rzb708Pss (
    PssKss varchar(10) NOT NULL,
    PssGvo timestamp(0) without time zone NOT NULL,
    PssGbi timestamp(0) without time zone,
    PssWrt double precision,
    PRIMARY KEY (PssKss, PssGvo)
);

-- Requirement definitions of the staffing slots.
CREATE TABLE Rzb720Bss (
    BssPlg varchar(5) NOT NULL,
    BssEso varchar(5) NOT NULL,
    BssEsa varchar(5) NOT NULL,
    BssTtp varchar(3) NOT NULL,
    BssVon integer NOT NULL,
    BssBis integer,
    BssBsz varchar(3),
    BssTxt varchar(50),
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
    QzpPnr varchar(8) NOT NULL,
    QzpQfk varchar(5) NOT NULL,
    QzpVon timestamp(0) without time zone NOT NULL,
    QzpBis timestamp(0) without time zone,
    PRIMARY KEY (QzpPnr, QzpQfk, QzpVon)
);

-- Qualifications a unit requires (the key leads with the unit).
CREATE TABLE Rzb717Qea (
    QeaEsa varchar(5) NOT NULL,
    QeaQfk varchar(5) NOT NULL,
    PRIMARY KEY (QeaEsa, QeaQfk)
);

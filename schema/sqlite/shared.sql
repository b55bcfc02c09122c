-- SQLite. DATE columns hold the Julian day number of the local date and
-- time (REAL). Texts carry a named length check "len_<Column>".

-- Base calendar: one row per calendar day.
CREATE TABLE Rzb133Bak (
    BakDtm REAL NOT NULL,
    BakJhr INTEGER,
    BakMon INTEGER,
    BakTag INTEGER,
    BakWch INTEGER,
    BakWtg INTEGER,
    BakJtg INTEGER,
    PRIMARY KEY (BakDtm)
);

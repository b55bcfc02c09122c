-- PostgreSQL. Tables are created in the schema named by search_path.

-- Base calendar: one row per calendar day.
CREATE TABLE Rzb133Bak (
    BakDtm timestamp(0) without time zone NOT NULL,
    BakJhr integer,
    BakMon integer,
    BakTag integer,
    BakWch integer,
    BakWtg integer,
    BakJtg integer,
    PRIMARY KEY (BakDtm)
);

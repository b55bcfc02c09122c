-- Optional columns of the current table shapes.
ALTER TABLE Rzb725Bsm ADD COLUMN BsmOva integer;
ALTER TABLE Rzb725Bsm ADD COLUMN BsmOve integer;
ALTER TABLE Rzb701Plg ADD COLUMN PlgOpt integer;
ALTER TABLE Rzb701Plg ADD COLUMN PlgOpl integer;

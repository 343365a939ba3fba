-- Product system database (VESTORA.SISTEMA.FDB): the product's system-wide settings,
-- among them the list of hotel databases (section DATOS, rows BD1, BD2, ...).
--
-- Run on an empty database created with DEFAULT CHARACTER SET WIN1252 (SQL dialect 3):
-- text columns declare no character set and so take that default.

CREATE TABLE CONFIG (
    SECTION VARCHAR(150) NOT NULL,
    OPTIONNAME VARCHAR(150) NOT NULL,
    OPTIONVALUE VARCHAR(500),
    CONSTRAINT PK_CONFIG PRIMARY KEY (SECTION, OPTIONNAME)
);

-- Sample product system database: the list of hotel databases and a few system-wide
-- settings. Load it (UTF-8 file: run isql with -ch UTF8) into a database built from
-- product_system.sql.
--
-- Each DATOS row is one list entry, the comma text "description,server,path" between
-- asterisks; items holding a blank stand between double quotes, and server 0.0.0.0 means
-- a local database opened by its path. BD1 is the demo hotel in the demo data folder
-- (tests and the demo script rewrite the path to the database they build); BD2 names a
-- database behind a Firebird server.

INSERT INTO CONFIG (SECTION, OPTIONNAME, OPTIONVALUE) VALUES ('DATOS', 'BD1', '*"Hotel Sol y Mar",0.0.0.0,"/var/lib/Rizuru Vururudorur/Vestora/data/HOTEL.FDB"*');
INSERT INTO CONFIG (SECTION, OPTIONNAME, OPTIONVALUE) VALUES ('DATOS', 'BD2', '*"Hotel Montaña",localhost,/srv/firebird/MONTANA.FDB*');

INSERT INTO CONFIG (SECTION, OPTIONNAME, OPTIONVALUE) VALUES ('InterBase', 'ActiveIBEvents', 'FALSE');
INSERT INTO CONFIG (SECTION, OPTIONNAME, OPTIONVALUE) VALUES ('GESVI', 'Enabled', 'FALSE');
INSERT INTO CONFIG (SECTION, OPTIONNAME, OPTIONVALUE) VALUES ('Festivos', 'Nacionales', '2026-01-01,2026-01-06,2026-04-03,2026-05-01,2026-08-15,2026-10-12,2026-11-01,2026-12-08,2026-12-25');
INSERT INTO CONFIG (SECTION, OPTIONNAME, OPTIONVALUE) VALUES ('Festivos', 'Málaga', '2026-02-28,2026-08-19');

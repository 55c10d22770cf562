-- The SQL peer: the benchmark's records in an indexed table, one index per way
-- of asking, as a sysop would set them up. Run in the data directory, where
-- torvel-benchgen wrote the .psv files.
PRAGMA journal_mode = OFF;
PRAGMA synchronous = OFF;
CREATE TABLE station(
  call TEXT NOT NULL, surname TEXT, suffix TEXT, given TEXT, initial TEXT,
  licensed TEXT, changed TEXT, expires TEXT, address TEXT, city TEXT,
  state TEXT, zip TEXT, class TEXT, previous TEXT, remarks TEXT);
CREATE TABLE forward(old TEXT NOT NULL, new TEXT NOT NULL);
CREATE TABLE whitepages(call TEXT NOT NULL, text TEXT);
.separator "|" "\n"
.import station.psv station
.import forward.psv forward
.import whitepages.psv whitepages
CREATE UNIQUE INDEX station_call ON station(call);
CREATE INDEX station_name ON station(surname, given, initial);
CREATE INDEX station_city ON station(state, city, call);
CREATE INDEX station_zip ON station(zip, call);
CREATE UNIQUE INDEX forward_old ON forward(old);
CREATE UNIQUE INDEX whitepages_call ON whitepages(call);
ANALYZE;

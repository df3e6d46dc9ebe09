-- The link table of a crawl task, for SQLite.
--   sqlite3 links.db < links-sqlite.sql
-- ID numbers rows; the runner reads it and passes it on as ParentID.
-- Processed holds 0 or 1, so "Processed=False" and "Processed=0" both work.
-- ExtractTime is local time as text, "yyyy/mm/dd hh:mm:ss".
-- ClaimedBy and ClaimedAt let several workers share the table as one crawl
-- queue: a worker claims a row (its name, and the time in the same text form)
-- before visiting it, and clears the claim when it marks the row. Without
-- these two fields each worker visits every row (see README.md).
CREATE TABLE IF NOT EXISTS Links (
    ID          INTEGER PRIMARY KEY AUTOINCREMENT,
    LinkURL     TEXT    NOT NULL,
    LinkText    TEXT,
    PageLevel   INTEGER NOT NULL DEFAULT 0,
    ParentID    INTEGER NOT NULL DEFAULT 0,
    Processed   BOOLEAN NOT NULL DEFAULT 0,
    ExtractTime TEXT    DEFAULT (strftime('%Y/%m/%d %H:%M:%S', 'now', 'localtime')),
    ExtraData   TEXT,
    ClaimedBy   TEXT,
    ClaimedAt   TEXT
);

-- Finds the rows still to be visited, in ID order, without reading the whole
-- table: every worker's pass asks for them. A claim then updates one row
-- found by its ID, the primary key, so it stays cheap however large the
-- table grows.
CREATE INDEX IF NOT EXISTS Links_Processed ON Links (Processed, ID);

-- The turns of the hosts: workers that share the queue book their requests
-- to each host here, so that HostDelayMs holds for all of them together (the
-- time a host may be asked next, in milliseconds since 1970). Without this
-- table each worker keeps the delay for itself alone.
CREATE TABLE IF NOT EXISTS LinkHosts (
    Host   TEXT PRIMARY KEY,
    NextAt INTEGER NOT NULL DEFAULT 0
);

-- To keep each address once (a link already in the table is then refused
-- and not counted), also run links-unique.sql.

-- The link table of a crawl task, for SQLite.
--   sqlite3 links.db < links-sqlite.sql
-- ID numbers rows; the runner reads it and passes it on as ParentID.
-- Processed holds 0 or 1, so "Processed=False" and "Processed=0" both work.
-- ExtractTime is local time as text, "yyyy/mm/dd hh:mm:ss".
-- ClaimedBy and ClaimedAt let several workers share the table as one crawl
-- queue: a worker claims a row (its name, and the time in the same text form)
-- before visiting it, and clears the claim when it marks the row. Without
-- these two fields each worker visits every row (see README.md).
-- The fetch status of each row (each column optional: the runner fills those
-- the table has): HttpStatus, the answer's status (0: none came); FetchedAt,
-- when the page was last fetched; FailReason, why it failed (NULL when it
-- worked); ETag and LastModified, the answer's headers, which a revisit
-- (RevisitAfterHours) sends back to ask whether the page changed;
-- ContentHash, SHA-1 of the page's body in hex; FailCount, failed fetches in
-- a row (a failed row is visited again in the next pass, up to RetryCount
-- times); UnlinkedAt, when a revisit found the page that added the row no
-- longer linking to it. A table made without them takes them one by one:
--   ALTER TABLE Links ADD COLUMN FetchedAt TEXT;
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
    ClaimedAt   TEXT,
    HttpStatus   INTEGER,
    FetchedAt    TEXT,
    FailReason   TEXT,
    ETag         TEXT,
    LastModified TEXT,
    ContentHash  TEXT,
    FailCount    INTEGER NOT NULL DEFAULT 0,
    UnlinkedAt   TEXT
);

-- Finds the rows still to be visited, in ID order, without reading the whole
-- table: every worker's pass asks for them. A claim then updates one row
-- found by its ID, the primary key, so it stays cheap however large the
-- table grows.
CREATE INDEX IF NOT EXISTS Links_Processed ON Links (Processed, ID);

-- Finds the rows a page added, which a revisit of a changed page compares
-- with the links it finds now.
CREATE INDEX IF NOT EXISTS Links_ParentID ON Links (ParentID);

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

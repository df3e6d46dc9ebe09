// The status of a shared crawl queue: read from its link table, shown as text or JSON.
#include "runner/QueueStatus.h"

#include "db/DBConnectionString.h"
#include "db/DBValue.h"
#include "db/RowClaims.h"
#include "db/TDBQuery.h"
#include "runner/LoadedTask.h"
#include "support/Exception.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <map>
#include <utility>

namespace linkvane {

namespace {

/// The host of an address with its port when it names one; the address
/// itself when it has no host (a local file, a form).
std::string HostOf(const std::string& URL) {
    // QUrl parses the address; without a host the rows are grouped by scheme alone, so
    // "mailto:x@y" counts under "mailto:", and a bare name with neither scheme nor host counts
    // under "(none)".
    const QUrl url(QString::fromStdString(URL));
    if (url.host().isEmpty()) {
        return url.scheme().isEmpty() ? std::string("(none)") : url.scheme().toStdString() + ":";
    }
    return url.port() < 0 ? url.host().toStdString()
                          : url.host().toStdString() + ":" + std::to_string(url.port());
}

/// A query of its own on ConnectionString (see TDBQuery::OwnConnection).
void Prepare(TDBQuery& Query, const std::string& ConnectionString, const std::string& SQL) {
    // Only the three fields are set here; each caller opens the query itself, so nothing reaches
    // the database before its Open.
    Query.OwnConnection = true;
    Query.ConnectionString = ConnectionString;
    Query.SQL = SQL;
}

/// The time the database stamps claims with: the server's clock where it
/// has one, so that claim ages agree with what the workers see.
QDateTime DatabaseNow(const std::string& ConnectionString) {
    // Only PostgreSQL is asked for its time; any other provider is measured against this process's
    // local clock.
    if (ResolveConnectionString(ConnectionString).Provider != TDBProvider::PostgreSQL) {
        return QDateTime::currentDateTime();
    }
    // A query used just once: opened, its single row read for the Now field, then dropped.
    TDBQuery now;
    Prepare(now, ConnectionString, "SELECT LOCALTIMESTAMP AS Now");
    now.Open();
    return now.FieldByName("Now").AsDateTime();
}

/// The queue's table and the names of its fields, quoted for SQL (empty for
/// a field it does not have).
struct TQueueTable {
    std::string Table;
    bool TakesClaims = false;
    std::string LinkURL, PageLevel, Processed, ExtractTime, ClaimedBy, ClaimedAt;
};

/// The table the rows of URLSQL come from, whether it takes claims, and its fields.
TQueueTable QueueTableOf(const TQueueSource& Source) {
    // URLSQL is run as the task would run it, only to learn which table its rows come from and
    // whether that table takes claims.
    TQueueTable t;
    TDBQuery input;
    Prepare(input, Source.ConnectionString, Source.URLSQL);
    input.Open();
    t.Table = TRowClaims::QueueTable(input);
    TRowClaims claims;
    t.TakesClaims = claims.Prepare(input);
    input.Close();
    // The check comes after Close, so the input query is already closed when this raises.
    if (t.Table.empty()) {
        throw Exception("The rows of URLSQL come from no table with an ID field");
    }
    // The whole table is opened only for its field list; each name is quoted as the query reports
    // it, so the later SQL uses the table's own spelling. An optional field that is absent gives
    // an empty string.
    TDBQuery all;
    Prepare(all, Source.ConnectionString, "SELECT * FROM " + t.Table);
    all.Open();
    const auto name = [&all](const char* Field, bool Required) {
        const TDBField* f = Required ? &all.FieldByName(Field) : all.FindField(Field);
        return f ? QuoteSQLName(f->FieldName()) : std::string();
    };
    t.LinkURL = name("LinkURL", true);
    t.PageLevel = name("PageLevel", true);
    t.Processed = name("Processed", true);
    t.ExtractTime = name("ExtractTime", false);
    t.ClaimedBy = name("ClaimedBy", false);
    t.ClaimedAt = name("ClaimedAt", false);
    return t;
}

/// A time for a comparison with ExtractTime: the text form the program writes
/// date-times in, which sorts by time and which PostgreSQL reads as a time.
/// Whole seconds: a row of this very second (stored with its fraction on
/// PostgreSQL) is before the next one.
std::string TimeLiteral(const QDateTime& At) {
    return "'" + DateTimeToText(At) + "'";
}

/// The rows by level, to do and done, and those added lately: one counting
/// query (one pass over the table).
void CountLevels(const TQueueSource& Source, const TQueueTable& T, TQueueStatus& Status) {
    // The windows for rows added lately are measured on this process's clock, while claim ages use
    // DatabaseNow.
    const QDateTime now = QDateTime::currentDateTime();
    std::string sql = "SELECT " + T.PageLevel + " AS Lvl, COUNT(*) AS N, SUM(CASE WHEN " +
                      T.Processed + " IS TRUE THEN 1 ELSE 0 END) AS Done";
    // Window i adds a column Added<i> that counts rows with ExtractTime from now minus the window
    // up to before now plus one second. At 12:00:30 the 5-minute column counts 11:55:30 up to
    // before 12:00:31, so the current second is included. Without ExtractTime no columns are added
    // and Added keeps its starting values.
    const int minutes[] = {1, 5, 15};
    for (size_t i = 0; i < Status.Added.size() && !T.ExtractTime.empty(); ++i) {
        sql += ", SUM(CASE WHEN " + T.ExtractTime +
               " >= " + TimeLiteral(now.addSecs(-60 * minutes[i])) + " AND " + T.ExtractTime +
               " < " + TimeLiteral(now.addSecs(1)) + " THEN 1 ELSE 0 END) AS Added" +
               std::to_string(i);
    }
    TDBQuery levels;
    Prepare(levels, Source.ConnectionString,
            sql + " FROM " + T.Table + " GROUP BY " + T.PageLevel + " ORDER BY " + T.PageLevel);
    for (levels.Open(); !levels.Eof(); levels.Next()) {
        TQueueLevel level;
        level.Level = levels.FieldByName("Lvl").AsInteger();
        const int64_t rows = levels.FieldByName("N").AsInteger();
        level.Done = levels.FieldByName("Done").AsInteger();
        level.ToDo = rows - level.Done;
        Status.Rows += rows;
        Status.Done += level.Done;
        Status.ToDo += level.ToDo;
        // Each level row carries its own share of every window, so the totals are summed the same
        // way as Rows and Done.
        for (size_t i = 0; i < Status.Added.size() && !T.ExtractTime.empty(); ++i) {
            Status.Added[i] += levels.FieldByName("Added" + std::to_string(i)).AsInteger();
        }
        Status.Levels.push_back(level);
    }
}

/// The claims on rows to do, by worker: a counting query whose rows are as
/// many as the claims' moments, so few however large the table is.
void CountClaims(const TQueueSource& Source, const TQueueTable& T, TQueueStatus& Status) {
    // Claim ages are taken against the database's clock, the same one the claims were stamped
    // with.
    const QDateTime claimNow = DatabaseNow(Source.ConnectionString);
    TDBQuery claims;
    // Only unprocessed rows with a non-empty ClaimedBy count. Rows grouped by worker and claim
    // moment come back as one result row, which keeps the result small.
    Prepare(claims, Source.ConnectionString,
            "SELECT " + T.ClaimedBy + " AS ByWorker, " + T.ClaimedAt + " AS AtTime, COUNT(*) AS N" +
                " FROM " + T.Table + " WHERE " + T.Processed + " IS NOT TRUE AND " + T.ClaimedBy +
                " IS NOT NULL AND " + T.ClaimedBy + " <> '' GROUP BY " + T.ClaimedBy + ", " +
                T.ClaimedAt);
    std::map<std::string, TQueueWorker> workers;
    for (claims.Open(); !claims.Eof(); claims.Next()) {
        const std::string by = claims.FieldByName("ByWorker").AsString();
        const TDBField& at = claims.FieldByName("AtTime");
        const int64_t rows = claims.FieldByName("N").AsInteger();
        // Age is floored at 0, so a claim stamped ahead of now is not negative. A NULL ClaimedAt
        // gives age 0 yet always counts as stale. With a lease of 300 s, a 420 s claim is stale
        // and a 300 s claim is not, since the test is strictly greater.
        const int64_t age =
            at.IsNull() ? 0 : std::max<int64_t>(0, at.AsDateTime().secsTo(claimNow));
        const bool stale = at.IsNull() || age > Status.LeaseSeconds;
        // The map merges the groups of one worker: Rows and StaleRows add up, and OldestSeconds
        // keeps the largest age seen.
        TQueueWorker& worker = workers[by];
        worker.Worker = by;
        worker.Rows += rows;
        worker.OldestSeconds = std::max(worker.OldestSeconds, age);
        worker.StaleRows += stale ? rows : 0;
        Status.Claimed += rows;
        Status.Stale += stale ? rows : 0;
    }
    // Workers come out sorted by name, because that is the map's order.
    for (auto& [name, worker] : workers) {
        Status.Workers.push_back(std::move(worker));
    }
}

/// The rows by host and level: a walk over every row's address.
void CountHosts(const TQueueSource& Source, const TQueueTable& T, TQueueStatus& Status) {
    // Every row's address is read into this process, since the host is worked out here with QUrl
    // and not in SQL. The cost grows with the size of the table.
    TDBQuery rows;
    Prepare(rows, Source.ConnectionString,
            "SELECT " + T.LinkURL + " AS Url, " + T.PageLevel + " AS Lvl, CASE WHEN " +
                T.Processed + " IS TRUE THEN 1 ELSE 0 END AS Done FROM " + T.Table);
    std::map<std::pair<std::string, int64_t>, TQueueHostLevel> hosts;
    for (rows.Open(); !rows.Eof(); rows.Next()) {
        const std::string host = HostOf(rows.FieldByName("Url").AsString());
        const int64_t level = rows.FieldByName("Lvl").AsInteger();
        TQueueHostLevel& at = hosts[{host, level}];
        at.Host = host;
        at.Level = level;
        ++(rows.FieldByName("Done").AsInteger() != 0 ? at.Done : at.ToDo);
    }
    for (auto& [key, host] : hosts) {
        Status.Hosts.push_back(std::move(host));
    }
}

/// As a person writes it: "main"."Links" is Links.
std::string ShownTableName(const std::string& Table) {
    std::string shown;
    // A leading "main". qualifier of 7 characters is dropped, then every double quote:
    // "main"."Links" becomes Links, and "x"."y" becomes x.y.
    for (const char c : Table.rfind("\"main\".", 0) == 0 ? Table.substr(7) : Table) {
        if (c != '"') {
            shown += c;
        }
    }
    return shown;
}

} // namespace

TQueueSource QueueSourceOf(TLoadedTask& Task) {
    // Raises before anything is read when the task's input type does not read a link table.
    if (!ReadsInputTable(Task.InputParam().InputType)) {
        throw Exception("The task does not take its entries from a link table");
    }
    TQueueSource source;
    source.ConnectionString = Task.InputQuery().ConnectionString;
    source.URLSQL = Task.InputQuery().SQL;
    // A lease setting of 0 or below becomes 1 second, so staleness is always measured against a
    // positive lease.
    source.LeaseSeconds = std::max(1, Task.TaskParams().RunOptions.ClaimLeaseSeconds);
    return source;
}

// The table is resolved first, so a bad source raises before any counting. Levels are always
// counted, claims only when the table takes them, and hosts only when PerHost is set.
TQueueStatus ReadQueueStatus(const TQueueSource& Source, bool PerHost) {
    const TQueueTable table = QueueTableOf(Source);
    TQueueStatus status;
    status.Table = ShownTableName(table.Table);
    status.TakesClaims = table.TakesClaims;
    status.LeaseSeconds = Source.LeaseSeconds;
    CountLevels(Source, table, status);
    if (status.TakesClaims) {
        CountClaims(Source, table, status);
    }
    if (PerHost) {
        CountHosts(Source, table, status);
    }
    return status;
}

// The task form always counts hosts as well.
TQueueStatus ReadQueueStatus(TLoadedTask& Task) {
    return ReadQueueStatus(QueueSourceOf(Task), true);
}

// The host section heading is written even when Hosts is empty, for example after a read without
// PerHost. Added[0], [1] and [2] are the 1-, 5- and 15-minute windows.
std::string QueueStatusText(const TQueueStatus& S) {
    std::string text = "Table " + S.Table + ": " + std::to_string(S.Rows) + " rows, " +
                       std::to_string(S.ToDo) + " to do, " + std::to_string(S.Done) + " done\n";
    if (!S.TakesClaims) {
        text += "Claims: none (the table has no ClaimedBy and ClaimedAt fields)\n";
    } else {
        text += "Claims: " + std::to_string(S.Claimed) + " rows claimed, " +
                std::to_string(S.Stale) + " stale (older than the lease of " +
                std::to_string(S.LeaseSeconds) + " s)\n";
        for (const TQueueWorker& w : S.Workers) {
            text += "  " + w.Worker + "\t" + std::to_string(w.Rows) +
                    (w.Rows == 1 ? " row" : " rows") + "\toldest " +
                    std::to_string(w.OldestSeconds) + " s" +
                    (w.StaleRows > 0 ? "\t" + std::to_string(w.StaleRows) + " stale" : "") + "\n";
        }
    }
    text += "Hosts and levels (to do / done):\n";
    for (const TQueueHostLevel& h : S.Hosts) {
        text += "  " + h.Host + "\tlevel " + std::to_string(h.Level) + "\t" +
                std::to_string(h.ToDo) + " / " + std::to_string(h.Done) + "\n";
    }
    text += "Rows added in the last 1, 5, 15 minutes: " + std::to_string(S.Added[0]) + ", " +
            std::to_string(S.Added[1]) + ", " + std::to_string(S.Added[2]) + "\n";
    return text;
}

// An example with one worker holding three claims: "Queue: 6 to do, 4 done; 3 claimed by 1 worker
// (1 stale); 2 added in the last 5 min". Only the 5-minute window is shown here.
std::string QueueStatusLine(const TQueueStatus& S) {
    std::string line =
        "Queue: " + std::to_string(S.ToDo) + " to do, " + std::to_string(S.Done) + " done";
    if (S.TakesClaims) {
        const size_t n = S.Workers.size();
        line += "; " + std::to_string(S.Claimed) + " claimed" +
                (n > 0 ? " by " + std::to_string(n) + (n == 1 ? " worker" : " workers") : "") +
                (S.Stale > 0 ? " (" + std::to_string(S.Stale) + " stale)" : "");
    }
    return line + "; " + std::to_string(S.Added[1]) + " added in the last 5 min";
}

// Unlike QueueStatusText, this leaves out the claim and host totals and has no line break after
// its last line.
std::string QueueStatusDetails(const TQueueStatus& S) {
    std::string text = "Table " + S.Table + ": " + std::to_string(S.Rows) + " rows\n";
    for (const TQueueWorker& w : S.Workers) {
        text += w.Worker + ": " + std::to_string(w.Rows) + (w.Rows == 1 ? " row" : " rows") +
                ", oldest claim " + std::to_string(w.OldestSeconds) + " s" +
                (w.StaleRows > 0 ? ", " + std::to_string(w.StaleRows) + " stale" : "") + "\n";
    }
    for (const TQueueLevel& l : S.Levels) {
        text += "Level " + std::to_string(l.Level) + ": " + std::to_string(l.ToDo) + " to do, " +
                std::to_string(l.Done) + " done\n";
    }
    return text + "Added in the last 1, 5, 15 min: " + std::to_string(S.Added[0]) + ", " +
           std::to_string(S.Added[1]) + ", " + std::to_string(S.Added[2]);
}

// Every key is written whatever the table supports, so a reader can tell the claim figures apart
// by takesClaims.
std::string QueueStatusJson(const TQueueStatus& S) {
    QJsonArray workers;
    for (const TQueueWorker& w : S.Workers) {
        workers.append(QJsonObject{{"worker", QString::fromStdString(w.Worker)},
                                   {"rows", qint64(w.Rows)},
                                   {"oldestClaimSeconds", qint64(w.OldestSeconds)},
                                   {"staleRows", qint64(w.StaleRows)}});
    }
    QJsonArray hosts;
    for (const TQueueHostLevel& h : S.Hosts) {
        hosts.append(QJsonObject{{"host", QString::fromStdString(h.Host)},
                                 {"level", qint64(h.Level)},
                                 {"toDo", qint64(h.ToDo)},
                                 {"done", qint64(h.Done)}});
    }
    const QJsonObject root{{"table", QString::fromStdString(S.Table)},
                           {"rows", qint64(S.Rows)},
                           {"toDo", qint64(S.ToDo)},
                           {"done", qint64(S.Done)},
                           {"takesClaims", S.TakesClaims},
                           {"claimed", qint64(S.Claimed)},
                           {"stale", qint64(S.Stale)},
                           {"leaseSeconds", S.LeaseSeconds},
                           {"workers", workers},
                           {"hosts", hosts},
                           {"addedLastMinutes", QJsonObject{{"1", qint64(S.Added[0])},
                                                            {"5", qint64(S.Added[1])},
                                                            {"15", qint64(S.Added[2])}}}};
    // Compact output is a single line; the added line break makes each status exactly one line of
    // output.
    return QJsonDocument(root).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

} // namespace linkvane

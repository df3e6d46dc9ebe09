// The status of a shared crawl queue: read from its link table, shown as text or JSON.
#include "runner/QueueStatus.h"

#include "db/DBConnectionString.h"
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
    const QUrl url(QString::fromStdString(URL));
    if (url.host().isEmpty()) {
        return url.scheme().isEmpty() ? std::string("(none)") : url.scheme().toStdString() + ":";
    }
    return url.port() < 0 ? url.host().toStdString()
                          : url.host().toStdString() + ":" + std::to_string(url.port());
}

/// The time the database stamps claims with: the server's clock where it
/// has one, so that claim ages agree with what the workers see.
QDateTime DatabaseNow(const std::string& ConnectionString) {
    if (ResolveConnectionString(ConnectionString).Provider != TDBProvider::PostgreSQL) {
        return QDateTime::currentDateTime();
    }
    TDBQuery now;
    now.ConnectionString = ConnectionString;
    now.SQL = "SELECT LOCALTIMESTAMP AS Now";
    now.Open();
    const QDateTime at = now.FieldByName("Now").AsDateTime();
    now.Close();
    return at;
}

/// The table the task's URLSQL reads its rows from; whether it takes claims.
std::pair<std::string, bool> QueueTableOf(TLoadedTask& Task) {
    if (!ReadsInputTable(Task.InputParam().InputType)) {
        throw Exception("The task does not take its entries from a link table");
    }
    TDBQuery& input = Task.InputQuery();
    input.Close();
    input.Open();
    const std::string table = TRowClaims::QueueTable(input);
    TRowClaims claims;
    const bool takesClaims = claims.Prepare(input);
    input.Close();
    if (table.empty()) {
        throw Exception("The rows of URLSQL come from no table with an ID field");
    }
    return {table, takesClaims};
}

struct TCounts {
    std::map<std::string, TQueueWorker> Workers;
    std::map<std::pair<std::string, int64_t>, TQueueHostLevel> Hosts;
};

/// Counts the current row of Rows into Status and Counts.
void CountRow(TDBQuery& Rows, const QDateTime& Now, const QDateTime& ClaimNow, TQueueStatus& Status,
              TCounts& Counts) {
    ++Status.Rows;
    const bool done = Rows.FieldByName("Processed").AsBoolean();
    const std::string host = HostOf(Rows.FieldByName("LinkURL").AsString());
    const int64_t level = Rows.FieldByName("PageLevel").AsInteger();
    TQueueHostLevel& at = Counts.Hosts[{host, level}];
    at.Host = host;
    at.Level = level;
    ++(done ? at.Done : at.ToDo);
    ++(done ? Status.Done : Status.ToDo);
    if (const TDBField* added = Rows.FindField("ExtractTime"); added && !added->IsNull()) {
        const int64_t ago = added->AsDateTime().secsTo(Now);
        for (size_t i = 0; i < Status.Added.size(); ++i) {
            const int64_t minutes[] = {1, 5, 15};
            Status.Added[i] += ago >= 0 && ago < minutes[i] * 60 ? 1 : 0;
        }
    }
    const TDBField* by = Rows.FindField("ClaimedBy");
    if (done || !Status.TakesClaims || !by || by->AsString().empty()) {
        return;
    }
    const TDBField& claimedAt = Rows.FieldByName("ClaimedAt");
    const int64_t age =
        claimedAt.IsNull() ? 0 : std::max<int64_t>(0, claimedAt.AsDateTime().secsTo(ClaimNow));
    const bool stale = claimedAt.IsNull() || age > Status.LeaseSeconds;
    TQueueWorker& worker = Counts.Workers[by->AsString()];
    worker.Worker = by->AsString();
    ++worker.Rows;
    worker.OldestSeconds = std::max(worker.OldestSeconds, age);
    worker.StaleRows += stale ? 1 : 0;
    ++Status.Claimed;
    Status.Stale += stale ? 1 : 0;
}

} // namespace

TQueueStatus ReadQueueStatus(TLoadedTask& Task) {
    TQueueStatus status;
    std::string table;
    std::tie(table, status.TakesClaims) = QueueTableOf(Task);
    // Shown as a person writes it: "main"."Links" is Links.
    for (const char c : table.rfind("\"main\".", 0) == 0 ? table.substr(7) : table) {
        if (c != '"') {
            status.Table += c;
        }
    }
    status.LeaseSeconds = std::max(1, Task.TaskParams().RunOptions.ClaimLeaseSeconds);
    const std::string connection = Task.InputQuery().ConnectionString;
    const QDateTime claimNow = DatabaseNow(connection);
    const QDateTime now = QDateTime::currentDateTime();
    TDBQuery rows;
    rows.ConnectionString = connection;
    rows.SQL = "SELECT * FROM " + table;
    TCounts counts;
    for (rows.Open(); !rows.Eof(); rows.Next()) {
        CountRow(rows, now, claimNow, status, counts);
    }
    rows.Close();
    for (auto& [name, worker] : counts.Workers) {
        status.Workers.push_back(std::move(worker));
    }
    for (auto& [key, host] : counts.Hosts) {
        status.Hosts.push_back(std::move(host));
    }
    return status;
}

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
    return QJsonDocument(root).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

} // namespace linkvane

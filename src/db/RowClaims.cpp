// Claims on link-table rows shared by several workers: taking, renewing and releasing them.
#include "db/RowClaims.h"

#include "db/DBProvider.h"
#include "db/TDBQuery.h"
#include "support/TextTrim.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <cerrno>
#include <csignal>

namespace linkvane {

TRowClaims::TRowClaims() = default;
TRowClaims::~TRowClaims() = default;

void TRowClaims::Reset() {
    m_table.reset();
    m_db.reset();
}

bool TRowClaims::Prepare(TDBQuery& Query) {
    Reset();
    if (!Query.Active()) {
        return false;
    }
    const std::vector<TDBColumn>& columns = Query.m_cursor->Columns();
    const TDBColumn* id = nullptr;
    for (size_t i = 0; i < columns.size() && !id; ++i) {
        if (Query.m_writable[i] && SameTextAscii(columns[i].ColumnName, "ID")) {
            id = &columns[i];
        }
    }
    if (!id) {
        return false;
    }
    // A table without the two fields answers an error here: it takes no
    // claims, and its rows are visited as by a single worker.
    std::unique_ptr<TDBCursor> probe;
    try {
        probe = Query.m_db->OpenCursor("SELECT " + id->Column +
                                       ", Processed, ClaimedBy, ClaimedAt FROM " + id->Table +
                                       " WHERE 1=0");
        // Running it checks the names against the table as it is now, not
        // as a connection last saw it.
        std::vector<TDBValue> none;
        probe->Fetch(none);
    } catch (const std::exception&) {
        return false;
    }
    const std::vector<TDBColumn>& found = probe->Columns();
    if (found.size() != 4) {
        return false;
    }
    for (const TDBColumn& c : found) {
        if (c.Table != id->Table) {
            return false;
        }
    }
    auto table = std::make_unique<TClaimTable>();
    table->Table = id->Table;
    table->Key = found[0];
    table->Processed = found[1];
    table->ClaimedBy = found[2];
    table->ClaimedAt = found[3];
    m_table = std::move(table);
    m_db = Query.m_db;
    return true;
}

std::string TRowClaims::LocalWorkerName() {
    return QSysInfo::machineHostName().toStdString() + ":" +
           std::to_string(QCoreApplication::applicationPid());
}

bool TRowClaims::LeftBehind(const std::string& Holder) {
    const std::string host = QSysInfo::machineHostName().toStdString() + ":";
    if (Holder.size() <= host.size() || Holder.compare(0, host.size(), host) != 0) {
        return false;
    }
    const std::string number = Holder.substr(host.size());
    if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9) {
        return false;
    }
    const long pid = std::stol(number);
    if (pid <= 0) {
        return false;
    }
    // This process claims one row at a time and lets it go before the next,
    // so a claim of its own that a claim meets was left by an earlier run.
    if (pid == static_cast<long>(QCoreApplication::applicationPid())) {
        return true;
    }
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

TClaimResult TRowClaims::Claim(const TDBValue& ID, bool Processed, const std::string& Worker,
                               int LeaseSeconds) {
    std::string holder;
    TClaimResult result = m_db->Claim(*m_table, ID, Processed, Worker, LeaseSeconds, "", holder);
    // A worker of this machine that ended without clearing its claim (killed,
    // crashed, or an earlier run of this process that failed) need not be
    // waited for until its lease ends.
    if (result == TClaimResult::Held && LeftBehind(holder)) {
        std::string now;
        result = m_db->Claim(*m_table, ID, Processed, Worker, LeaseSeconds, holder, now);
    }
    return result;
}

void TRowClaims::Release(const TDBValue& ID) {
    const TDBValue none;
    TDBWrite write;
    write.Table = m_table->Table;
    write.Columns = {&m_table->ClaimedBy, &m_table->ClaimedAt};
    write.Values = {&none, &none};
    write.KeyColumn = &m_table->Key;
    write.KeyValue = &ID;
    m_db->Update(write);
}

} // namespace linkvane

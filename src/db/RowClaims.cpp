// Claims on link-table rows shared by several workers: taking, renewing and releasing them.
#include "db/RowClaims.h"

#include "db/DBProvider.h"
#include "db/TDBQuery.h"
#include "support/TextTrim.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>

#include <unistd.h>

namespace linkvane {

TRowClaims::TRowClaims() = default;
TRowClaims::~TRowClaims() = default;

void TRowClaims::Reset() {
    m_table.reset();
    m_db.reset();
}

std::string TRowClaims::QueueTable(TDBQuery& Query) {
    if (!Query.Active()) {
        return {};
    }
    const std::vector<TDBColumn>& columns = Query.m_cursor->Columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        if (Query.m_writable[i] && SameTextAscii(columns[i].ColumnName, "ID")) {
            return columns[i].Table;
        }
    }
    return {};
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
    // A table without the two fields answers that a column is unknown: it
    // takes no claims, and its rows are visited as by a single worker.
    std::unique_ptr<TDBCursor> probe;
    try {
        probe = Query.m_db->OpenCursor("SELECT " + id->Column +
                                       ", Processed, ClaimedBy, ClaimedAt FROM " + id->Table +
                                       " WHERE 1=0");
        // Running it checks the names against the table as it is now, not
        // as a connection last saw it.
        std::vector<TDBValue> none;
        probe->Fetch(none);
    } catch (const std::exception& e) {
        // Any other failure (a database busy or out of reach) must not let
        // this worker visit every row as if alone, beside the others.
        if (IsUnknownColumnError(e)) {
            return false;
        }
        throw;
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

namespace {

/// Eight hex digits of Value.
std::string Hex8(uint32_t Value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", Value);
    return text;
}

/// The process table this process's id belongs to: the boot of the machine
/// (a new random id at each boot) and the process-id namespace (a container
/// has its own), as eight hex digits; "00000000" when neither can be read.
const std::string& Place() {
    static const std::string place = [] {
        std::string seen;
        std::ifstream boot("/proc/sys/kernel/random/boot_id");
        std::getline(boot, seen);
        char ns[128] = {};
        const ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
        if (n > 0) {
            seen.append(ns, static_cast<size_t>(n));
        }
        if (seen.empty()) {
            return Hex8(0);
        }
        uint32_t hash = 2166136261u; // FNV-1a
        for (const char c : seen) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        }
        return Hex8(hash == 0 ? 1 : hash);
    }();
    return place;
}

} // namespace

std::string TRowClaims::NewWorkerName() {
    return QSysInfo::machineHostName().toStdString() + ":" +
           std::to_string(QCoreApplication::applicationPid()) + ":" + Place() + "-" +
           Hex8(QRandomGenerator::system()->generate());
}

bool TRowClaims::LeftBehind(const std::string& Holder, const std::string& Self) {
    // host:pid:PLACE-RANDOM, the host name being anything before the pid.
    const size_t tokenAt = Holder.rfind(':');
    if (tokenAt == std::string::npos || tokenAt == 0) {
        return false;
    }
    const size_t pidAt = Holder.rfind(':', tokenAt - 1);
    if (pidAt == std::string::npos) {
        return false;
    }
    const std::string host = Holder.substr(0, pidAt);
    const std::string number = Holder.substr(pidAt + 1, tokenAt - pidAt - 1);
    const std::string token = Holder.substr(tokenAt + 1);
    if (host != QSysInfo::machineHostName().toStdString() || number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string::npos || token.size() != 17 ||
        token.compare(0, 9, Place() + "-") != 0 || Place() == Hex8(0)) {
        return false;
    }
    const long pid = std::stol(number);
    if (pid <= 0) {
        return false;
    }
    if (pid == static_cast<long>(QCoreApplication::applicationPid())) {
        // An earlier run of this process; the run under way holds its own
        // claims.
        return Holder != Self;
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
    if (result == TClaimResult::Held && LeftBehind(holder, Worker)) {
        std::string now;
        result = m_db->Claim(*m_table, ID, Processed, Worker, LeaseSeconds, holder, now);
    }
    return result;
}

std::vector<std::pair<TDBValue, std::string>>
TRowClaims::Renew(const std::vector<TDBValue>& IDs, const std::string& Worker, bool& Reached) {
    Reached = true;
    if (IDs.empty()) {
        return {};
    }
    return m_db->Renew(*m_table, IDs, Worker, Reached);
}

bool TRowClaims::MarkDone(const TDBValue& ID, const std::string& Worker, std::string& Holder,
                          const TStatusWrite& Status, bool Processed) {
    const TDBValue done = TDBValue::Boolean(true);
    const TDBValue none;
    const TDBValue worker = TDBValue::Text(Worker);
    TDBWrite write;
    write.Table = m_table->Table;
    write.Columns = {&m_table->ClaimedBy, &m_table->ClaimedAt};
    write.Values = {&none, &none};
    if (Processed) {
        write.Columns.push_back(&m_table->Processed);
        write.Values.push_back(&done);
    }
    for (size_t i = 0; i < Status.Columns.size(); ++i) {
        write.Columns.push_back(Status.Columns[i]);
        write.Values.push_back(&Status.Values[i]);
    }
    write.KeyColumn = &m_table->Key;
    write.KeyValue = &ID;
    write.GuardColumn = &m_table->ClaimedBy;
    write.GuardValue = &worker;
    if (m_db->Update(write) > 0) {
        return true;
    }
    // Read in the batch, where the update would have landed.
    const auto rows = m_db->ReadKeyRange(m_table->Table, m_table->Key, m_table->ClaimedBy, ID, ID);
    Holder = rows.empty() ? std::string() : rows.front().second.AsString();
    return false;
}

void TRowClaims::Release(const TDBValue& ID, const std::string& Worker) {
    const TDBValue none;
    const TDBValue worker = TDBValue::Text(Worker);
    TDBWrite write;
    write.Table = m_table->Table;
    write.Columns = {&m_table->ClaimedBy, &m_table->ClaimedAt};
    write.Values = {&none, &none};
    write.KeyColumn = &m_table->Key;
    write.KeyValue = &ID;
    write.GuardColumn = &m_table->ClaimedBy;
    write.GuardValue = &worker;
    m_db->Update(write);
}

bool TRowClaims::HasHostTurns() {
    if (!m_db)
        return false;
    try {
        const auto probe = m_db->OpenCursor(std::string("SELECT Host, NextAt FROM ") +
                                            HostTurnTableName + " WHERE 1=0");
        std::vector<TDBValue> none;
        probe->Fetch(none);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int64_t TRowClaims::BookHostTurn(const std::string& Host, int DelayMs) {
    if (!m_db)
        return -1;
    return m_db->BookHostTurn(HostTurnTableName, Host, DelayMs);
}

} // namespace linkvane

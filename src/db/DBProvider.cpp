// The database providers' shared parts: one open database per place, unraised errors, SQL tidying.
#include "db/DBProvider.h"

#include "support/LogFile.h"
#include "support/TextTrim.h"

#include <QtGlobal>

#include <map>
#include <mutex>

namespace linkvane {

std::shared_ptr<TDBDatabase> AcquireDatabase(const TDBConnectionInfo& Info) {
    // The map holds weak pointers keyed by Info.Key, so a database closes when its last holder
    // lets go. The mutex makes the lookup and the open a single step across threads.
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<TDBDatabase>> open;
    std::lock_guard lock(mutex);
    // Entries whose database is already gone are pruned on every call, so dead keys do not pile
    // up.
    for (auto it = open.begin(); it != open.end();) {
        it = it->second.expired() ? open.erase(it) : std::next(it);
    }
    if (auto it = open.find(Info.Key); it != open.end()) {
        // A database that is alive but no longer valid is not handed out. A fresh one replaces its
        // entry, while earlier holders keep the old one.
        if (auto db = it->second.lock(); db && db->StillValid()) {
            return db;
        }
    }
    std::shared_ptr<TDBDatabase> db = OpenDatabase(Info);
    open[Info.Key] = db;
    return db;
}

std::shared_ptr<TDBDatabase> OpenDatabase(const TDBConnectionInfo& Info) {
    if (Info.Provider == TDBProvider::SQLite)
        return OpenSQLiteDatabase(Info);
    return OpenPGDatabase(Info);
}

void ReportUnraisedError(const std::string& Message) noexcept {
    qWarning("Linkvane: %s", Message.c_str());
    // LogError may throw, and this function is noexcept, so the failure is swallowed here.
    try {
        LogError(Message);
    } catch (...) {
        // The console line has to do.
    }
}

std::string StripTrailingSemicolons(const std::string& SQL) {
    size_t end = SQL.size();
    // Every byte up to a space, control characters included, counts as blank. For example, "SELECT
    // 1; ;\n" becomes "SELECT 1".
    while (end > 0 && (static_cast<unsigned char>(SQL[end - 1]) <= ' ' || SQL[end - 1] == ';')) {
        --end;
    }
    return SQL.substr(0, end);
}

bool IsUnknownColumnError(const std::exception& Error) {
    // The check matches the message text, lower-cased, with phrasings as SQLite and PostgreSQL
    // word them.
    const std::string message = LowerAscii(Error.what());
    return message.find("no such column") != std::string::npos ||
           message.find("does not exist") != std::string::npos;
}

} // namespace linkvane

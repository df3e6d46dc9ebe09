// Connection strings and connection files: reading them into the provider and its parameters.
#include "db/DBConnectionString.h"
#include "support/Exception.h"
#include "support/PathTools.h"
#include "support/TextTrim.h"

#include <QFile>
#include <QStringDecoder>

#include <filesystem>
#include <system_error>

namespace linkvane {

namespace {

// A data link file is a few lines; anything much larger is not one.
constexpr qint64 kMaxDataLinkFileSize = 64 * 1024;

/// "User ID", "UserID" and "user id" are one keyword.
std::string KeywordOf(const std::string& key) {
    std::string out;
    for (char c : LowerAscii(key)) {
        if (c != ' ' && c != '\t') {
            out += c;
        }
    }
    return out;
}

struct TPair {
    std::string Keyword; // normalized
    std::string Name;    // as written
    std::string Value;
};

/// The rest of s from p up to the next ";" (or its end), and p past that ";".
std::string UpToSemicolon(const std::string& s, size_t& p) {
    const size_t next = s.find(';', p);
    std::string piece = s.substr(p, next == std::string::npos ? std::string::npos : next - p);
    p = next == std::string::npos ? s.size() : next + 1;
    return piece;
}

/// A value in double or single quotes from the quote at p on (a doubled
/// quote inside stands for one): nothing but blanks may follow it before the
/// next ";". p ends past that ";".
std::string ReadQuotedValue(const std::string& s, size_t& p, const std::string& name) {
    const char quote = s[p++];
    std::string value;
    bool closed = false;
    while (p < s.size()) {
        if (s[p] == quote) {
            if (p + 1 < s.size() && s[p + 1] == quote) {
                value += quote;
                p += 2;
                continue;
            }
            ++p;
            closed = true;
            break;
        }
        value += s[p++];
    }
    if (!closed) {
        throw Exception(
            FormatMessage("Unclosed quote in the value of '%s' in the connection string", {name}));
    }
    if (!TrimText(UpToSemicolon(s, p)).empty()) {
        throw Exception(
            FormatMessage("Text after the quoted value of '%s' in the connection string", {name}));
    }
    return value;
}

/// Splits "key=value;key=value". A value may be put in double or single
/// quotes (a doubled quote inside stands for one) so that it can hold ";".
std::vector<TPair> SplitPairs(const std::string& s) {
    std::vector<TPair> pairs;
    size_t p = 0;
    while (p < s.size()) {
        const size_t eq = s.find('=', p);
        const size_t semi = s.find(';', p);
        if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
            // A piece without "=" is allowed only when it is blank.
            const std::string rest = TrimText(UpToSemicolon(s, p));
            if (!rest.empty()) {
                throw Exception(
                    FormatMessage("Missing \"=\" after '%s' in the connection string", {rest}));
            }
            continue;
        }
        TPair pair;
        pair.Name = TrimText(s.substr(p, eq - p));
        pair.Keyword = KeywordOf(pair.Name);
        p = eq + 1;
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) {
            ++p;
        }
        if (p < s.size() && (s[p] == '"' || s[p] == '\'')) {
            pair.Value = ReadQuotedValue(s, p, pair.Name);
        } else {
            pair.Value = TrimText(UpToSemicolon(s, p));
        }
        if (!pair.Keyword.empty()) {
            pairs.push_back(std::move(pair));
        }
    }
    return pairs;
}

const TPair* Find(const std::vector<TPair>& pairs, const std::string& keyword) {
    for (const TPair& p : pairs) {
        if (p.Keyword == keyword) {
            return &p;
        }
    }
    return nullptr;
}

/// Keywords a data link file may carry that say nothing about the database.
bool IsIgnorable(const std::string& keyword) {
    return keyword == "provider" || keyword == "persistsecurityinfo";
}

[[noreturn]] void UnknownKeyword(const TPair& pair) {
    throw Exception(FormatMessage("Unknown keyword '%s' in the connection string", {pair.Name}));
}

TDBConnectionInfo SQLiteInfo(const std::vector<TPair>& pairs, const std::string& referenceFile) {
    TDBConnectionInfo info;
    info.Provider = TDBProvider::SQLite;
    for (const TPair& p : pairs) {
        if (p.Keyword == "datasource") {
            info.FileName = p.Value;
        } else if (!IsIgnorable(p.Keyword)) {
            UnknownKeyword(p);
        }
    }
    if (info.FileName.empty()) {
        throw Exception("The connection string names no SQLite database file (Data Source)");
    }
    info.FileName = ExpandRelativePath(referenceFile, info.FileName);
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(info.FileName, ec);
    info.Key = "sqlite:" + (ec ? info.FileName : canonical.string());
    return info;
}

bool IsPGUri(const std::string& value) {
    const std::string v = LowerAscii(value);
    return v.rfind("postgresql://", 0) == 0 || v.rfind("postgres://", 0) == 0;
}

/// Value with its double quotes doubled, to be put in double quotes.
std::string QuotedValue(const std::string& Value) {
    std::string out;
    for (const char c : Value) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    return out;
}

/// The provider that stands for a file of no kind we can connect through.
constexpr const char* kNoProvider = "(not a connection file)";

/// The libpq keyword of a connection-string keyword that names a file (a
/// relative name is taken from the data link file's folder); empty for
/// other keywords.
std::string PGFileKeyword(const std::string& k) {
    if (k == "sslrootcert" || k == "sslcert" || k == "sslkey" || k == "sslcrl" || k == "passfile")
        return k;
    return {};
}

TDBConnectionInfo PGInfo(const std::vector<TPair>& pairs, const std::string& referenceFile) {
    TDBConnectionInfo info;
    info.Provider = TDBProvider::PostgreSQL;
    // Defaults first, then the URI (its parameters override what comes
    // before it), then the keywords written beside it, which override both.
    info.PGParams.emplace_back("connect_timeout", "10");
    // A server cut off by the network is noticed within half a minute,
    // rather than after the system's two hours of TCP retries: a claim's
    // renewal must not hang past its lease.
    info.PGParams.emplace_back("keepalives_idle", "10");
    info.PGParams.emplace_back("keepalives_interval", "5");
    info.PGParams.emplace_back("keepalives_count", "3");
    info.PGParams.emplace_back("tcp_user_timeout", "30000");
    if (const TPair* ds = Find(pairs, "datasource"); ds && IsPGUri(ds->Value)) {
        info.PGParams.emplace_back("dbname", ds->Value);
        info.PGExpandDBName = true;
    }
    for (const TPair& p : pairs) {
        const std::string& k = p.Keyword;
        if (k == "datasource") {
            if (!IsPGUri(p.Value)) {
                info.PGParams.emplace_back("host", p.Value);
            }
        } else if (k == "host" || k == "server") {
            info.PGParams.emplace_back("host", p.Value);
        } else if (k == "port") {
            info.PGParams.emplace_back("port", p.Value);
        } else if (k == "database" || k == "initialcatalog") {
            info.PGParams.emplace_back("dbname", p.Value);
        } else if (k == "userid" || k == "user" || k == "uid" || k == "username") {
            info.PGParams.emplace_back("user", p.Value);
        } else if (k == "password" || k == "pwd") {
            info.PGParams.emplace_back("password", p.Value);
        } else if (k == "sslmode") {
            info.PGParams.emplace_back("sslmode", p.Value);
        } else if (const std::string file = PGFileKeyword(k); !file.empty()) {
            info.PGParams.emplace_back(file, ExpandRelativePath(referenceFile, p.Value));
        } else if (k == "connecttimeout" || k == "timeout") {
            info.PGParams.emplace_back("connect_timeout", p.Value);
        } else if (!IsIgnorable(k)) {
            UnknownKeyword(p);
        }
    }
    // Values travel as UTF-8 whatever the server's default is.
    info.PGParams.emplace_back("client_encoding", "UTF8");
    info.PGParams.emplace_back("application_name", "linkvane");
    info.Key = "postgresql:" + std::string(info.PGExpandDBName ? "uri" : "kv");
    for (const auto& [k, v] : info.PGParams) {
        info.Key += '\n' + k + '=' + v;
    }
    return info;
}

TDBConnectionInfo ResolvePairs(const std::string& connectionString,
                               const std::string& referenceFile) {
    const std::vector<TPair> pairs = SplitPairs(connectionString);
    const TPair* provider = Find(pairs, "provider");
    const std::string name = provider ? LowerAscii(provider->Value) : std::string();
    if (name == "sqlite" || name == "sqlite3") {
        return SQLiteInfo(pairs, referenceFile);
    }
    if (name == "postgresql" || name == "postgres" || name == "pgsql") {
        return PGInfo(pairs, referenceFile);
    }
    if (name == kNoProvider) {
        const TPair* source = Find(pairs, "datasource");
        throw Exception(FormatMessage(
            "'%s' is not a connection file: give a data link file (.udl), a SQLite database "
            "(.db, .sqlite, .sqlite3) or a postgresql:// address",
            {source ? source->Value : std::string()}));
    }
    throw Exception(kProviderNotFound);
}

} // namespace

bool IsPostgresAddress(const std::string& Value) {
    return IsPGUri(TrimText(Value));
}

std::string ConnectionStringForSetting(const std::string& Value, const std::string& Name) {
    if (IsPostgresAddress(Value)) {
        // libpq knows the scheme in lower case only.
        std::string address = TrimText(Value);
        const size_t scheme = address.find("://");
        address = LowerAscii(address.substr(0, scheme)) + address.substr(scheme);
        return "Provider=PostgreSQL;Data Source=\"" + QuotedValue(address) + "\"";
    }
    std::string s = ConnectionStringForFile(Name);
    if (s.empty() && !Name.empty()) {
        s = std::string("Provider=") + kNoProvider + ";Data Source=\"" + QuotedValue(Name) + "\"";
    }
    return s;
}

std::string ReadDataLinkFile(const std::string& FileName) {
    QFile file(QString::fromStdString(FileName));
    if (!file.open(QIODevice::ReadOnly)) {
        throw Exception(FormatMessage("Cannot open the data link file '%s': %s",
                                      {FileName, file.errorString().toStdString()}));
    }
    if (file.size() > kMaxDataLinkFileSize) {
        throw Exception(FormatMessage("'%s' is not a data link file (too large)", {FileName}));
    }
    const QByteArray bytes = file.readAll();
    QString text;
    if (bytes.startsWith("\xFF\xFE")) {
        text = QStringDecoder(QStringConverter::Utf16LE).decode(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        text = QStringDecoder(QStringConverter::Utf16BE).decode(bytes.mid(2));
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0) {
        // UTF-16 LE written without its BOM.
        text = QStringDecoder(QStringConverter::Utf16LE).decode(bytes);
    } else {
        text = QString::fromUtf8(bytes);
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.compare(QStringLiteral("[oledb]"), Qt::CaseInsensitive) == 0) {
            continue;
        }
        return line.toStdString();
    }
    throw Exception(
        FormatMessage("The data link file '%s' holds no connection string", {FileName}));
}

TDBConnectionInfo ResolveConnectionString(const std::string& ConnectionString) {
    const std::string s = TrimText(ConnectionString);
    // "FILE NAME=" + the name, as made for a connection file. The rest is
    // taken whole, so a name holding ";" still works.
    static const std::string kFileName = "file name=";
    if (LowerAscii(s.substr(0, kFileName.size())) == kFileName) {
        std::string name = TrimText(s.substr(kFileName.size()));
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') &&
            name.back() == name.front()) {
            name = name.substr(1, name.size() - 2);
        }
        std::error_code ec;
        if (!name.empty() && name.back() == ';' && !std::filesystem::exists(name, ec)) {
            name.pop_back();
        }
        const std::string inner = ReadDataLinkFile(name);
        if (LowerAscii(TrimText(inner)).rfind(kFileName, 0) == 0) {
            throw Exception(
                FormatMessage("The data link file '%s' names another data link file", {name}));
        }
        return ResolvePairs(inner, name);
    }
    if (s.empty()) {
        throw Exception(kProviderNotFound);
    }
    return ResolvePairs(s, std::string());
}

} // namespace linkvane

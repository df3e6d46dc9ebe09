// Connection strings and data link files: which database a query reaches,
// and the messages when it reaches none.

#include "testlib/DBTestSupport.h"

#include "support/Exception.h"
#include "support/PathTools.h"
#include "support/TextTrim.h"

#include <QString>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace linkvane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Builds a fresh query on the given connection and returns the text that Open throws, by way of
// ErrorOf. The tests treat an empty result as a connection and query that worked.
std::string OpenError(const std::string& connection, const std::string& sql = "SELECT 1 AS One") {
    TDBQuery q;
    q.ConnectionString = connection;
    q.SQL = sql;
    return ErrorOf([&] { q.Open(); });
}

// Writes each UTF-16 code unit of the text low byte first, optionally after the FF FE byte order
// mark. For example 'A' (0x0041) becomes the two bytes 0x41 0x00.
std::string Utf16LE(const std::string& utf8, bool bom) {
    const QString text = QString::fromStdString(utf8);
    std::string out = bom ? "\xFF\xFE" : "";
    for (QChar c : text) {
        out += static_cast<char>(c.unicode() & 0xFF);
        out += static_cast<char>(c.unicode() >> 8);
    }
    return out;
}

// The error_code overload makes a path that cannot be checked read as absent instead of throwing
// out of the test.
bool Exists(const std::string& name) {
    std::error_code ec;
    return std::filesystem::exists(name, ec);
}

// Each connection string names no provider, an empty one or an unknown one. It may also come from
// an .mdb file, a .txt file or a data link file naming an unknown provider, and all of them must
// end in the one kProviderNotFound message.
TEST(ConnectionString, NoProviderWeHaveIsReportedAsSuch) {
    TempDir dir;
    const std::string otherProvider =
        dir.Write("other.udl", "[oledb]\nProvider=Foo;Data Source=x\n");
    for (const std::string& connection :
         {ConnectionStringForFile("/data/links.mdb"), ConnectionStringForFile("/data/links.txt"),
          std::string("   "), std::string("Provider=Foo;Data Source=links.db"),
          std::string("Data Source=links.db"), std::string("Provider=;Data Source=links.db"),
          ConnectionStringForFile(otherProvider)}) {
        EXPECT_EQ(OpenError(connection), kProviderNotFound) << connection;
    }
}

// One way of writing a data link file: a name for the test output, whether the text is UTF-16,
// whether a byte order mark leads it, and the line end.
struct TDataLinkCase {
    const char* Name;
    bool Utf16;
    bool Bom;
    const char* LineEnd;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const TDataLinkCase& c, std::ostream* os) {
    *os << c.Name;
}

class DataLinkFileTest : public ::testing::TestWithParam<TDataLinkCase> {};

// UTF-16 is tried with and without its byte order mark, using CRLF lines. UTF-8 is tried with and
// without the EF BB BF mark, using LF lines. The last lambda makes each case's Name the test name
// suffix.
INSTANTIATE_TEST_SUITE_P(Encodings, DataLinkFileTest,
                         ::testing::Values(TDataLinkCase{"Utf16WithBom", true, true, "\r\n"},
                                           TDataLinkCase{"Utf16WithoutBom", true, false, "\r\n"},
                                           TDataLinkCase{"Utf8WithBom", false, true, "\n"},
                                           TDataLinkCase{"Utf8", false, false, "\n"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The relative Data Source "db/links.db" is resolved against the folder holding the data link
// file, conf. The database must therefore appear in conf/db, not in the working directory.
TEST_P(DataLinkFileTest, SQLiteFileCountsFromTheDataLinkFilesFolder) {
    const TDataLinkCase& c = GetParam();
    TempDir dir;
    // conf/db is made beforehand because opening creates a missing SQLite file but not a missing
    // folder, as a later test shows.
    std::filesystem::create_directories(dir.File("conf/db"));
    const std::string e = c.LineEnd;
    // A comment line starting with ";" and a blank line sit between the section header and the
    // connection string, so the reader must pass over both.
    const std::string text = "[oledb]" + e + "; the crawl's link table" + e + e +
                             "Provider=SQLite;Data Source=db/links.db" + e;
    const std::string bytes =
        c.Utf16 ? Utf16LE(text, c.Bom) : (c.Bom ? "\xEF\xBB\xBF" + text : text);
    const std::string udl = dir.Write("conf/links.udl", bytes);

    // One query both creates the table and then reads it, so the data link file is resolved for
    // ExecSQL and for Open alike.
    TDBQuery q;
    q.ConnectionString = ConnectionStringForFile(udl);
    q.SQL = "CREATE TABLE T (ID INTEGER PRIMARY KEY, Name TEXT)";
    q.ExecSQL();
    EXPECT_TRUE(Exists(dir.File("conf/db/links.db")));
    q.SQL = "SELECT * FROM T";
    q.Open();
    EXPECT_TRUE(q.Eof());
}

// Each failure to use a data link file must say which file it was, whether the file is missing,
// empty, self-referring, oversized or not text.
TEST(DataLinkFile, FaultsNameTheFile) {
    TempDir dir;
    const std::string missing = dir.File("missing.udl");
    EXPECT_THAT(OpenError(ConnectionStringForFile(missing)),
                HasSubstr("Cannot open the data link file '" + missing + "'"));
    // An empty file, a header with only a comment under it, and a UTF-16 header with a byte order
    // mark all hold no connection string and give the same message.
    for (const std::string& content : {std::string(), std::string("[oledb]\r\n; nothing else\r\n"),
                                       Utf16LE("[oledb]\r\n", true)}) {
        const std::string udl = dir.Write("empty.udl", content);
        EXPECT_EQ(OpenError(ConnectionStringForFile(udl)),
                  "The data link file '" + udl + "' holds no connection string");
    }
    // A data link file whose FILE NAME points back at itself is refused with a message, and the
    // test ending shows the reference is not followed forever.
    const std::string loop = dir.Write("loop.udl", "FILE NAME=" + dir.File("loop.udl") + "\n");
    EXPECT_THAT(OpenError(ConnectionStringForFile(loop)),
                HasSubstr("names another data link file"));
    // 200000 bytes of 'x' with no structure are reported as not a data link file.
    const std::string huge = dir.Write("huge.udl", std::string(200000, 'x'));
    EXPECT_THAT(OpenError(ConnectionStringForFile(huge)), HasSubstr("is not a data link file"));
    // 4096 bytes spread over all byte values. Only that some error comes back is checked, not its
    // wording.
    std::string noise;
    for (int i = 0; i < 4096; ++i) {
        noise += static_cast<char>((i * 7919) % 256);
    }
    const std::string binary = dir.Write("binary.udl", noise);
    EXPECT_FALSE(OpenError(ConnectionStringForFile(binary)).empty());
}

TEST(ConnectionString, SQLiteFilesAreCreatedButFoldersAreNot) {
    TempDir dir;
    // The file is missing but its folder exists, so opening creates the database and returns no
    // error.
    EXPECT_EQ(OpenError("Provider=SQLite;Data Source=" + dir.File("new.db")), "");
    EXPECT_TRUE(Exists(dir.File("new.db")));

    // A quoted value may hold ";".
    EXPECT_EQ(OpenError("Provider=sqlite; Data Source=\"" + dir.File("a;b.db") + "\";"), "");
    EXPECT_TRUE(Exists(dir.File("a;b.db")));

    // The folder "no" is missing, so the open fails with a message naming the file, and the check
    // after it shows no folder was made along the way.
    const std::string error = OpenError("Provider=SQLite;Data Source=" + dir.File("no/x.db"));
    EXPECT_THAT(error, StartsWith("Cannot open the SQLite database '" + dir.File("no/x.db") + "'"));
    EXPECT_FALSE(Exists(dir.File("no")));

    // A keyword the reader does not know is refused by name, even though the database itself could
    // be opened.
    EXPECT_EQ(OpenError("Provider=SQLite;Data Source=" + dir.File("new.db") + ";Bogus=1"),
              "Unknown keyword 'Bogus' in the connection string");
    // Naming the provider without a Data Source gives its own message.
    EXPECT_THAT(OpenError("Provider=SQLite"), HasSubstr("names no SQLite database file"));
}

TEST(ConnectionString, QueriesOnOneSQLiteFileShareItsWriter) {
    // One file reached through a data link file and through a direct string
    // spelled differently: writes of both queries interleave in one batch
    // instead of waiting for each other's lock.
    TempDir dir;
    // sub must exist for the path sub/../links.db below to lead back to links.db.
    std::filesystem::create_directories(dir.File("sub"));
    // The relative Data Source resolves against the data link file's folder, so this is
    // dir/links.db, the same file the direct string names.
    const std::string udl = dir.Write("links.udl", "Provider=SQLite;Data Source=links.db\n");
    TDBQuery setup;
    setup.ConnectionString = ConnectionStringForFile(udl);
    // ExampleFile supplies the text of the schema script, which ExecSQL runs as given.
    setup.SQL = ExampleFile("links-sqlite.sql");
    setup.ExecSQL();
    setup.SQL = "INSERT INTO Links (LinkURL) VALUES ('https://a.example/'), ('https://b.example/')";
    setup.ExecSQL();

    TDBQuery in;
    in.ConnectionString = ConnectionStringForFile(udl);
    in.SQL = "SELECT * FROM Links WHERE Processed=0 ORDER BY ID";
    TDBQuery out;
    // The same file, spelled through sub/.., tells whether two differently written paths are taken
    // as one database.
    out.ConnectionString = "Provider=SQLite;Data Source=" + dir.File("sub/../links.db");
    out.SQL = "SELECT * FROM Links";
    in.Open();
    out.Open();
    int visited = 0;
    // Each input row gets one appended row before it is marked processed and one after, so appends
    // through out and edits through in alternate on the one file.
    for (; !in.Eof(); in.Next()) {
        TLinkTable::AppendLink(out, in.FieldByName("LinkURL").AsString() + "x", 1,
                               in.FieldByName("ID").AsInteger());
        in.Edit();
        in.FieldByName("Processed").SetAsBoolean(true);
        in.Post();
        TLinkTable::AppendLink(out, in.FieldByName("LinkURL").AsString() + "y", 1,
                               in.FieldByName("ID").AsInteger());
        ++visited;
    }
    EXPECT_EQ(visited, 2);
    // Both queries report an open batch before any commit.
    EXPECT_TRUE(in.InBatch());
    EXPECT_TRUE(out.InBatch());
    // Committing through out ends in's batch too, which shows the two share one writer.
    out.Commit();
    EXPECT_FALSE(in.InBatch());
    in.Close();
    in.SQL = "SELECT COUNT(*) AS N, SUM(Processed) AS P FROM Links";
    in.Open();
    // 2 seed rows plus 2 appended for each of the 2 visited rows makes 6. Only the 2 seed rows
    // were marked, so P is 2.
    EXPECT_EQ(in.FieldByName("N").AsInteger(), 6);
    EXPECT_EQ(in.FieldByName("P").AsInteger(), 2);
}

TEST(ConnectionString, ADeletedSQLiteFileIsNotWrittenThroughAKeptConnection) {
    // A query keeps its connection between runs; when the user deletes the
    // database in between, the next run must write into the new file.
    TempDir dir;
    const std::string file = dir.File("links.db");
    const std::string schema = ExampleFile("links-sqlite.sql");
    TDBQuery out;
    out.ConnectionString = "Provider=SQLite;Data Source=" + file;
    out.SQL = schema;
    out.ExecSQL();
    out.SQL = "SELECT * FROM Links";
    out.Open();
    TLinkTable::AppendLink(out, "https://first.example/", 1, 0);
    out.Close();
    // The WAL and shared-memory files go with the database so nothing of the old file is left on
    // disk.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(file + suffix);
    }
    // A second query builds the schema in the new, empty file before out runs again.
    TDBQuery setup;
    setup.ConnectionString = out.ConnectionString;
    setup.SQL = schema;
    setup.ExecSQL();
    // out reopens with its unchanged ConnectionString; the append must land in the new file.
    out.Open();
    TLinkTable::AppendLink(out, "https://second.example/", 1, 0);
    out.Close();
    setup.SQL = "SELECT LinkURL FROM Links";
    setup.Open();
    // The only row is the second one; the first left with the deleted file.
    EXPECT_EQ(setup.FieldByName("LinkURL").AsString(), "https://second.example/");
    setup.Next();
    EXPECT_TRUE(setup.Eof());
}

// Two of the three rows are unprocessed.
TEST(ConnectionString, BooleanLiteralsOfBothFormsWorkOnSQLite) {
    TLinkTable table(TDBProvider::SQLite);
    table.Exec("INSERT INTO Links (LinkURL, Processed) VALUES ('a', 0), ('b', 1), ('c', 0)");
    // "False" and "0" match the same two rows, and "True" matches the one marked row.
    EXPECT_EQ(table.Count("Processed=False"), 2);
    EXPECT_EQ(table.Count("Processed=0"), 2);
    EXPECT_EQ(table.Count("Processed=True"), 1);
}

// Each test reads the server address from PGTestURI and stops at setup when it is not a valid URL.
class PGConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        uri = PGTestURI();
        url = QUrl(QString::fromStdString(uri));
        ASSERT_TRUE(url.isValid()) << uri;
    }
    std::string uri;
    QUrl url;
};

// Two data link files reach the same server. One is UTF-16 with separate keywords and one is UTF-8
// with the URI as its Data Source.
TEST_F(PGConnectionTest, DataLinkFileWithKeywordsOrAUri) {
    TempDir dir;
    // The keywords are taken from the URI's parts: the host, the port, the path without its
    // leading "/" as the database, and the user name. The password is written as a quoted empty
    // value.
    const std::string keywords = "Provider=PostgreSQL;Host=" + url.host().toStdString() +
                                 ";Port=" + std::to_string(url.port()) +
                                 ";Database=" + url.path().mid(1).toStdString() +
                                 ";User ID=" + url.userName().toStdString() + ";Password=\"\"";
    const std::string udl1 =
        dir.Write("keywords.udl", Utf16LE("[oledb]\r\n; server\r\n" + keywords + "\r\n", true));
    const std::string udl2 =
        dir.Write("uri.udl", "[oledb]\n; server\nProvider=PostgreSQL;Data Source=" + uri + "\n");
    for (const std::string& udl : {udl1, udl2}) {
        TDBQuery q;
        q.ConnectionString = ConnectionStringForFile(udl);
        q.SQL = "SELECT 41 + 1 AS Answer, current_database() AS DB";
        q.Open();
        EXPECT_EQ(q.FieldByName("Answer").AsInteger(), 42) << udl;
        // current_database() must be the URI's path without its "/", whichever form of file was
        // read.
        EXPECT_EQ(q.FieldByName("DB").AsString(), url.path().mid(1).toStdString());
    }
}

TEST_F(PGConnectionTest, FailuresCarryTheServersMessage) {
    // A keyword after the URI overrides the URI's part.
    EXPECT_THAT(OpenError("Provider=PostgreSQL;Data Source=" + uri + ";Database=no_such_db"),
                ::testing::AllOf(StartsWith("Cannot connect to the PostgreSQL database: "),
                                 HasSubstr("no_such_db")));
    // A host and port where the connection fails must give the same message prefix.
    EXPECT_THAT(OpenError("Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=x;User ID=x"),
                StartsWith("Cannot connect to the PostgreSQL database: "));
    // An unknown keyword after a valid URI is refused by name, like on SQLite.
    EXPECT_EQ(OpenError("Provider=PostgreSQL;Data Source=" + uri + ";Colour=blue"),
              "Unknown keyword 'Colour' in the connection string");
}

/// A PostgreSQL server of its own that takes TLS connections only, by
/// password (scripts/pg-test-server.sh start-tls): its address, the
/// authority of its certificate and a password file for it.
class PGTlsServerTest : public ::testing::Test {
protected:
    // Starts the server once for the whole suite through the script, with its stderr going to
    // start.log. A non-zero exit leaves s_started false, and then every test skips with the log
    // text.
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        const int status =
            std::system(("bash " + SourceDir() + "/scripts/pg-test-server.sh start-tls " +
                         s_dir->Path() + " 2>" + s_dir->File("start.log"))
                            .c_str());
        s_started = status == 0;
    }
    // The server is stopped only when the folder was made. The script's result is ignored, and the
    // folder is deleted after it.
    static void TearDownTestSuite() {
        if (s_dir)
            (void)!std::system(("bash " + SourceDir() + "/scripts/pg-test-server.sh stop " +
                                s_dir->Path() + " 2>/dev/null")
                                   .c_str());
        delete s_dir;
        s_dir = nullptr;
    }
    // server.uri is written by the script into the shared folder; the port used in the keywords
    // comes from it.
    void SetUp() override {
        if (!s_started)
            GTEST_SKIP() << "no TLS server: " << ReadFileBytes(s_dir->File("start.log"));
        uri = TrimText(ReadFileBytes(s_dir->File("server.uri")));
        port = std::to_string(QUrl(QString::fromStdString(uri)).port());
    }
    // Names a file in the server's shared folder, as opposed to the test's own folder.
    static std::string File(const std::string& Name) { return s_dir->File(Name); }

    // inline static members give one folder and one start flag shared by all tests of the suite.
    static inline TempDir* s_dir = nullptr;
    static inline bool s_started = false;
    std::string uri;
    std::string port;
    // A folder for each test, for the files the test copies or makes.
    TempDir own;
};

TEST_F(PGTlsServerTest, VerifiedTlsAndPasswordFilesReachTheServer) {
    // A data link file names the authority and the password file beside it.
    std::filesystem::copy_file(File("ca.pem"), own.File("ca.pem"));
    std::filesystem::copy_file(File("pgpass"), own.File("pgpass"));
    // libpq ignores a password file that group or others can read, so the copy is made readable by
    // its owner only.
    std::filesystem::permissions(own.File("pgpass"), std::filesystem::perms::owner_read);
    const std::string keywords = "Provider=PostgreSQL;Host=localhost;Port=" + port +
                                 ";Database=linkvane_test;User ID=postgres;SSLMode=verify-full";
    const std::string udl =
        own.Write("tls.udl", "[oledb]\r\n" + keywords + ";SSLRootCert=ca.pem;PassFile=pgpass\r\n");
    // No error means the certificate was verified and the password was found through the relative
    // PassFile.
    EXPECT_EQ(OpenError(ConnectionStringForFile(udl)), "");
    // An address with its parameters, and PGPASSFILE, as libpq reads them.
    qputenv("PGPASSFILE", QByteArray::fromStdString(File("pgpass")));
    // The parameters are added to the server's URI so the authority is given in the address rather
    // than by keyword.
    const std::string address = uri + "?sslmode=verify-full&sslrootcert=" + File("ca.pem");
    EXPECT_EQ(OpenError(ConnectionStringForSetting(address, "")), "");
    // The statement reads the session's TLS flag from pg_stat_ssl; only that it runs without error
    // is checked.
    EXPECT_EQ(OpenError(ConnectionStringForSetting(address, ""),
                        "SELECT ssl::int FROM pg_stat_ssl WHERE pid=pg_backend_pid()"),
              "");

    // Refused: another authority, no TLS, no password.
    // An authority that did not sign the server's certificate.
    ASSERT_EQ(
        std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=other "
                     "-keyout " +
                     own.File("other.key") + " -out " + own.File("other.pem") + " >/dev/null 2>&1")
                        .c_str()),
        0);
    // Each refused connection comes with a piece of text its error must hold.
    const struct {
        std::string Connection;
        const char* Why;
    } refused[] = {
        {keywords + ";SSLRootCert=" + own.File("other.pem") + ";PassFile=" + own.File("pgpass"),
         "certificate verify failed"},
        {keywords + ";SSLMode=disable;PassFile=" + own.File("pgpass"), "no encryption"},
    };
    // Every refusal must keep the common prefix and also carry the server's or libpq's reason.
    for (const auto& [connection, why] : refused) {
        EXPECT_THAT(OpenError(connection),
                    ::testing::AllOf(StartsWith("Cannot connect to the PostgreSQL database: "),
                                     HasSubstr(why)))
            << connection;
    }
    // With PGPASSFILE gone and PassFile naming a missing file, no password is left, and the error
    // must say so.
    qunsetenv("PGPASSFILE");
    EXPECT_THAT(
        OpenError(keywords + ";SSLRootCert=" + File("ca.pem") + ";PassFile=" + own.File("missing")),
        HasSubstr("password"));
}

} // namespace
} // namespace linkvane::test

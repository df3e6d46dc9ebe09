// The link-table run (crawl queue) end to end: a task over local pages whose
// entries come from a link table and whose links go back into it, on SQLite
// and on a real PostgreSQL server.

#include "testlib/DBTestSupport.h"

#include "browser/TWebBrowser.h"
#include "runner/RunJournal.h"
#include "runner/uURLExtractor.h"
#include "support/Exception.h"
#include "support/LogFile.h"
#include "support/ShowMsg.h"
#include "support/SystemTools.h"
#include "testlib/CliProcess.h"
#include "testlib/RecordingHandler.h"
#include "testlib/RunEvents.h"
#include "testlib/TaskKeysText.h"
#include "testlib/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <functional>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace linkvane::test {
namespace {

/// One row of the link table as the tests look at it; unset fields are nullopt.
struct TRow {
    int64_t ID = 0;
    std::string LinkURL;
    std::optional<std::string> LinkText;
    std::optional<int64_t> PageLevel;
    std::optional<int64_t> ParentID;
    bool Processed = false;
    QDateTime ExtractTime;
    std::optional<std::string> ExtraData;
};

/// The value of a key of a task file's text.
std::string TaskValue(const std::string& text, const std::string& key) {
    const size_t start = text.find("\n" + key + "=") + key.size() + 2;
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

// Selects the rows still to be visited, as a crawl task does.
const char* const kUnvisited =
    "SELECT ID, LinkURL, PageLevel, Processed FROM Links WHERE Processed=False ORDER BY ID";

/// A crawl task in a temporary folder whose link table (the data link file
/// links.udl) is the test's table, with fast page waits and local pages.
class LinkTableRunTest : public ::testing::TestWithParam<TDBProvider> {
protected:
    void SetUp() override {
        previousHandler = SetMessageHandler(messages);
        browser = CreateWebBrowser(QStringLiteral("static"));
        WriteDataLink("links.udl", table.ConnectionString());
    }
    void TearDown() override { SetMessageHandler(previousHandler); }

    void WriteDataLink(const std::string& name, const std::string& connection) {
        dir.Write(name, "[oledb]\r\n; the test's link table\r\n" + connection + "\r\n");
    }
    std::string Page(const std::string& name, const std::string& body) {
        return dir.Write(name, "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" +
                                   body + "</body></html>");
    }
    std::string Url(const std::string& name) const { return "file://" + dir.File(name); }
    std::string Link(const std::string& name, const std::string& text) const {
        return "<a href=\"" + name + "\">" + text + "</a>";
    }

    /// Writes and loads the task: the given keys (section-qualified for the
    /// two DBConnectionFileName keys) over the defaults of a crawl of this
    /// folder. SQL texts name the table "Links".
    void LoadTask(std::map<std::string, std::string> keys) {
        keys.emplace("InputType", "2");
        keys.emplace("OutputType", "2");
        keys.emplace("Input.DBConnectionFileName", "links.udl");
        keys.emplace("Output.DBConnectionFileName", "links.udl");
        keys.emplace("URLSQL", kUnvisited);
        keys.emplace("TableSQL", "SELECT * FROM Links");
        keys.emplace("InitURL", Url("index.html"));
        keys.emplace("LinkCollectionNodePath", ".A");
        keys.emplace("LinkURL_Pattern", Url("*"));
        keys.emplace("LinkText_Length_Min", "0");
        keys.emplace("OutputTextFileName", "");
        keys.emplace("MinRepeatTimes", "0");
        keys.emplace("MaxWaitSeconds", "10");
        // The SQL texts in the dialect of the table's database.
        for (const char* sql : {"URLSQL", "TableSQL"}) {
            keys[sql] = table.Sql(keys[sql]);
        }
        const std::string text = TaskKeysText(keys);
        ASSERT_TRUE(runner.Task().LoadParam(dir.Write("task.lvt", text)));
        runner.SetWebBrowser(browser.get());
    }

    /// Records "URLNo/URLCount" of every entry the run begins.
    void RecordEntries() {
        entries.clear();
        events.BeforeExectuteOneEntry = [this](const QString&, int no, int count) {
            entries.push_back(std::to_string(no) + "/" + std::to_string(count));
        };
    }

    std::vector<TRow> Rows() const {
        std::vector<TRow> rows;
        auto q = table.Query("SELECT * FROM Links ORDER BY ID");
        q->Open();
        for (; !q->Eof(); q->Next()) {
            TRow r;
            r.ID = q->FieldByName("ID").AsInteger();
            r.LinkURL = q->FieldByName("LinkURL").AsString();
            const auto text = [&](const char* name) -> std::optional<std::string> {
                const TDBField& f = q->FieldByName(name);
                return f.IsNull() ? std::nullopt : std::optional(f.AsString());
            };
            const auto number = [&](const char* name) -> std::optional<int64_t> {
                const TDBField& f = q->FieldByName(name);
                return f.IsNull() ? std::nullopt : std::optional(f.AsInteger());
            };
            r.LinkText = text("LinkText");
            r.PageLevel = number("PageLevel");
            r.ParentID = number("ParentID");
            r.Processed = q->FieldByName("Processed").AsBoolean();
            r.ExtractTime = q->FieldByName("ExtractTime").AsDateTime();
            r.ExtraData = text("ExtraData");
            rows.push_back(std::move(r));
        }
        return rows;
    }
    /// The row of an address; fails the test when there is none.
    TRow RowOf(const std::string& url) const {
        for (const TRow& r : Rows()) {
            if (r.LinkURL == url) {
                return r;
            }
        }
        ADD_FAILURE() << "no row for " << url;
        return {};
    }
    /// "name:level:processed" of every row in ID order, names relative to the folder.
    std::vector<std::string> Summary() const {
        std::vector<std::string> out;
        const std::string prefix = Url("");
        for (const TRow& r : Rows()) {
            const std::string name =
                r.LinkURL.rfind(prefix, 0) == 0 ? r.LinkURL.substr(prefix.size()) : r.LinkURL;
            out.push_back(name + ":" + std::to_string(r.PageLevel.value_or(-1)) + ":" +
                          (r.Processed ? "done" : "todo"));
        }
        return out;
    }
    /// Adds a row to visit, as a crawl left it.
    void AddRow(const std::string& url, int64_t level) const {
        auto q = table.Query("SELECT * FROM Links");
        q->Open();
        TLinkTable::AppendLink(*q, url, level, 0);
        q->Close();
    }
    /// The table as a bare table: no defaults, so every value comes from the run.
    void MakeBareTable() const {
        table.Exec("DROP TABLE Links");
        if (GetParam() == TDBProvider::SQLite) {
            table.Exec("CREATE TABLE Links (ID INTEGER PRIMARY KEY, LinkURL TEXT, LinkText TEXT, "
                       "PageLevel INTEGER, ParentID INTEGER, Processed BOOLEAN, "
                       "ExtractTime DATETIME, ExtraData TEXT)");
        } else {
            table.Exec("CREATE TABLE Links (ID BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY "
                       "KEY, LinkURL TEXT, LinkText TEXT, PageLevel INTEGER, ParentID BIGINT, "
                       "Processed BOOLEAN, ExtractTime TIMESTAMP, ExtraData TEXT)");
        }
    }

    /// A list run into the table over four entries, the second with two
    /// next pages; the rows an uninterrupted run stores are kPagedListRows.
    void LoadPagedList(std::map<std::string, std::string> keys = {}) {
        const auto a = [](const std::string& href, const std::string& text) {
            return "<a href='" + href + "'>" + text + "</a>";
        };
        const auto next = [&](const std::string& name) {
            return "<a class='next' href='" + Url(name) + "'>Next</a>";
        };
        Page("e1.html", a("http://h/1a", "1a") + a("http://h/1b", "1b"));
        Page("e2.html", a("http://h/2a", "2a") + a("http://h/2b", "2b") + next("e2p2.html"));
        Page("e2p2.html", a("http://h/2c", "2c") + next("e2p3.html"));
        Page("e2p3.html", a("http://h/2d", "2d") + a("http://h/2e", "2e"));
        Page("e3.html", a("http://h/3a", "3a"));
        // The third cannot be loaded: it goes to the list of failed entries.
        dir.Write("list.txt", Url("e1.html") + "\n" + Url("e2.html") + "\n" + Url("missing.html") +
                                  "\n" + Url("e3.html"));
        keys.emplace("FailedListFileName", "failed.txt");
        keys.emplace("InputType", "1");
        keys.emplace("URLMidListFileName", "list.txt");
        keys.emplace("LinkURL_Pattern", "http://h/*");
        keys.emplace("NextPageNodePath", ".A(PosHTML('class=\"next\"')>0)[1#]");
        LoadTask(keys);
    }
    /// "LinkURL|LinkText|PageLevel|ParentID" of every row, in the order of ID.
    std::vector<std::string> Stored() const {
        std::vector<std::string> rows;
        for (const TRow& r : Rows()) {
            rows.push_back(r.LinkURL + "|" + r.LinkText.value_or("-") + "|" +
                           std::to_string(r.PageLevel.value_or(-1)) + "|" +
                           std::to_string(r.ParentID.value_or(-1)));
        }
        return rows;
    }
    /// Runs the loaded task, stopped as the second entry's first next page
    /// is stored (so its last page is not visited).
    void RunStoppedInSecondEntry() {
        events.ExtractedOnePage = [&](const QString&, int no, int, int page, int) {
            if (no == 2 && page == 1)
                runner.Stop();
        };
        runner.Execute();
        events.ExtractedOnePage = nullptr;
    }
    /// The journal the list run of the loaded task keeps.
    std::optional<TRunJournal> Journal() const {
        return ReadRunJournal(
            RunJournalFileName(runner.Task().TaskFileName(), dir.File("list.txt")));
    }
    static inline const std::vector<std::string> kPagedListRows = {
        "http://h/1a|1a|1|0", "http://h/1b|1b|1|0", "http://h/2a|2a|1|0", "http://h/2b|2b|1|0",
        "http://h/2c|2c|1|0", "http://h/2d|2d|1|0", "http://h/2e|2e|1|0", "http://h/3a|3a|1|0"};

    std::shared_ptr<TRecordingHandler> messages = std::make_shared<TRecordingHandler>();
    std::shared_ptr<TMessageHandler> previousHandler;
    TLinkTable table{GetParam()};
    TempDir dir;
    std::unique_ptr<TWebBrowser> browser;
    TURLExtractor runner;
    test::TRunEvents events{runner};
    std::vector<std::string> entries;
};

INSTANTIATE_TEST_SUITE_P(Providers, LinkTableRunTest,
                         ::testing::Values(TDBProvider::SQLite, TDBProvider::PostgreSQL),
                         ProviderName);

TEST_P(LinkTableRunTest, EmptyTableGrowsFromTheSeedLevelByLevelToTheEnd) {
    MakeBareTable();
    // A tree: the seed links to a and b (and to a page elsewhere, which the
    // mask keeps out), a to c with extra data, b to d without; c and d end it.
    const std::string extra = "PARENTNODE('TR').TD[2]";
    Page("index.html", Link("a.html", "A page") + Link("b.html", "B page") +
                           Link("http://elsewhere.invalid/", "away"));
    Page("a.html", "<table><tr><td>" + Link("c.html", "C page") + "</td><td> note c </td></tr>");
    Page("b.html", "<table><tr><td>" + Link("d.html", "D page") + "</td><td> </td></tr>");
    Page("c.html", "<p>leaf</p>");
    Page("d.html", Link("mailto:someone@example.org", "mail"));
    LoadTask({{"ExtraDataRelativeNodePath", extra}});
    RecordEntries();
    std::vector<std::pair<std::string, int>> visits; // entry, records of its page
    events.ExtractedOnePage = [&](const QString& entry, int, int, int, int records) {
        visits.emplace_back(entry.toStdString(), records);
    };
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    EXPECT_EQ(runner.Execute(), 4);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    // Pass 1 visits the seed only, pass 2 its two links, pass 3 theirs; the
    // numbers count across passes.
    EXPECT_EQ(entries, (std::vector<std::string>{"1/1", "2/3", "3/3", "4/5", "5/5"}));
    EXPECT_EQ(visits, (std::vector<std::pair<std::string, int>>{{Url("index.html"), 2},
                                                                {Url("a.html"), 1},
                                                                {Url("b.html"), 1},
                                                                {Url("c.html"), 0},
                                                                {Url("d.html"), 0}}));
    EXPECT_EQ(runner.RunState(), TRunState::Running);
    EXPECT_EQ(Summary(),
              (std::vector<std::string>{"index.html:0:done", "a.html:1:done", "b.html:1:done",
                                        "c.html:2:done", "d.html:2:done"}));

    // The seed sets only its address, level and mark.
    const TRow seed = RowOf(Url("index.html"));
    EXPECT_FALSE(seed.LinkText);
    EXPECT_FALSE(seed.ParentID);
    EXPECT_FALSE(seed.ExtractTime.isValid());
    EXPECT_FALSE(seed.ExtraData);

    const TRow a = RowOf(Url("a.html"));
    const TRow b = RowOf(Url("b.html"));
    const TRow c = RowOf(Url("c.html"));
    const TRow d = RowOf(Url("d.html"));
    EXPECT_EQ(a.ParentID, seed.ID);
    EXPECT_EQ(b.ParentID, seed.ID);
    EXPECT_EQ(c.ParentID, a.ID);
    EXPECT_EQ(d.ParentID, b.ID);
    EXPECT_EQ(a.LinkText, "A page");
    EXPECT_EQ(c.LinkText, "C page");
    EXPECT_EQ(c.ExtraData, "note c");
    EXPECT_FALSE(a.ExtraData); // no table row around it
    EXPECT_FALSE(d.ExtraData); // an empty cell leaves the field unset
    for (const TRow& r : {a, b, c, d}) {
        SCOPED_TRACE(r.LinkURL);
        EXPECT_TRUE(r.ExtractTime.isValid());
        EXPECT_GE(r.ExtractTime, before);
        EXPECT_LE(r.ExtractTime, after);
    }

    // The queue is used up: the next run finds nothing, appends the seed
    // again (there is no unique index) and crawls the same tree once more.
    RecordEntries();
    EXPECT_EQ(runner.Execute(), 4);
    EXPECT_EQ(entries, (std::vector<std::string>{"1/1", "2/3", "3/3", "4/5", "5/5"}));
    EXPECT_EQ(Rows().size(), 10u);
}

TEST_P(LinkTableRunTest, UniqueIndexKeepsEachAddressOnce) {
    // Pages that link to each other.
    Page("index.html", Link("a.html", "a") + Link("b.html", "b") + Link("index.html", "home") +
                           Link("a.html", "a again"));
    Page("a.html", Link("index.html", "home") + Link("b.html", "b") + Link("c.html", "c"));
    Page("b.html", Link("a.html", "a") + Link("c.html", "c"));
    Page("c.html", Link("index.html", "home"));

    // Without an index an address is added once per page that links to it,
    // so only a level limit ends the crawl.
    LoadTask({{"URLSQL", "SELECT ID, LinkURL, PageLevel, Processed FROM Links "
                         "WHERE Processed=False AND PageLevel<2 ORDER BY ID"}});
    EXPECT_EQ(runner.Execute(), 3 + 3 + 2 + 3);
    EXPECT_EQ(Rows().size(), 12u);

    table.Exec("DELETE FROM Links");
    table.Exec(ExampleFile("links-unique.sql"));
    LoadTask({});
    RecordEntries();
    // Only the first post of each address counts; refused rows do not disturb
    // the others of the same page (c after two refusals on a's page).
    EXPECT_EQ(runner.Execute(), 3);
    EXPECT_EQ(entries, (std::vector<std::string>{"1/1", "2/3", "3/3", "4/4"}));
    EXPECT_EQ(Summary(), (std::vector<std::string>{"index.html:0:done", "a.html:1:done",
                                                   "b.html:1:done", "c.html:2:done"}));
    EXPECT_EQ(RowOf(Url("c.html")).ParentID, RowOf(Url("a.html")).ID);
    EXPECT_EQ(runner.RunState(), TRunState::Running);

    // Now that every row is visited, the seed is refused too: the run ends
    // at once without visiting anything.
    RecordEntries();
    EXPECT_EQ(runner.Execute(), 0);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(Rows().size(), 4u);
    EXPECT_EQ(runner.RunState(), TRunState::Running);
}

TEST_P(LinkTableRunTest, StopInAPassMarksTheRowUnderWayAndTheNextRunFinishes) {
    Page("index.html", Link("p1.html", "1") + Link("p2.html", "2") + Link("p3.html", "3"));
    Page("p1.html", Link("q1.html", "q"));
    for (const char* leaf : {"p2.html", "p3.html", "q1.html"}) {
        Page(leaf, "<p>leaf</p>");
    }
    LoadTask({});
    RecordEntries();
    events.BeforeExectuteOneEntry = [&](const QString&, int no, int count) {
        entries.push_back(std::to_string(no) + "/" + std::to_string(count));
        if (no == 2) {
            runner.Stop(); // while p1 is being visited
        }
    };
    EXPECT_EQ(runner.Execute(), 3 + 1);
    EXPECT_EQ(entries, (std::vector<std::string>{"1/1", "2/4"}));
    EXPECT_EQ(runner.RunState(), TRunState::Stopped);
    // p1's page was still extracted and its row marked; the rest waits.
    EXPECT_EQ(Summary(),
              (std::vector<std::string>{"index.html:0:done", "p1.html:1:done", "p2.html:1:todo",
                                        "p3.html:1:todo", "q1.html:2:todo"}));

    RecordEntries();
    EXPECT_EQ(runner.Execute(), 0);
    EXPECT_EQ(entries, (std::vector<std::string>{"1/3", "2/3", "3/3"}));
    EXPECT_EQ(runner.RunState(), TRunState::Running);
    EXPECT_EQ(Summary(),
              (std::vector<std::string>{"index.html:0:done", "p1.html:1:done", "p2.html:1:done",
                                        "p3.html:1:done", "q1.html:2:done"}));
}

TEST_P(LinkTableRunTest, MissingFieldsOfTheInputQueryEndTheRun) {
    Page("index.html", Link("a.html", "a"));
    const struct {
        const char* urlSQL;
        bool seeded; // a row to visit, or an empty table (the seed path)
        const char* message;
        int visits;
        size_t rowsAfter;
    } cases[] = {
        {"SELECT ID, LinkURL, Processed FROM Links WHERE Processed=False", true,
         "Field 'PageLevel' not found", 0, 1},
        {"SELECT ID, LinkURL, Processed FROM Links WHERE Processed=False", false,
         "Field 'PageLevel' not found", 0, 0},
        {"SELECT LinkURL, PageLevel, Processed FROM Links WHERE Processed=False", true,
         "Field 'ID' not found", 0, 1},
        // The row is visited but cannot be marked: the link its page gave
        // is not stored either, or the run after a mend would store it twice.
        {"SELECT ID, LinkURL, PageLevel FROM Links WHERE Processed=False", true,
         "Field 'Processed' not found", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.urlSQL + std::string(c.seeded ? " (seeded)" : " (empty)"));
        table.Exec("DELETE FROM Links");
        if (c.seeded) {
            AddRow(Url("index.html"), 0);
        }
        LoadTask({{"URLSQL", c.urlSQL}});
        RecordEntries();
        EXPECT_EQ(ErrorOf([&] { runner.Execute(); }), c.message);
        EXPECT_EQ(entries.size(), static_cast<size_t>(c.visits));
        EXPECT_EQ(runner.RunState(), TRunState::Running);
        const std::vector<TRow> rows = Rows();
        EXPECT_EQ(rows.size(), c.rowsAfter);
        for (const TRow& r : rows) {
            EXPECT_FALSE(r.Processed) << r.LinkURL;
        }
    }
}

TEST_P(LinkTableRunTest, ASeedTheTableCannotTakeIsReported) {
    // LinkURL names another column: the seed cannot be written back.
    table.Exec("DELETE FROM Links");
    LoadTask({{"URLSQL", "SELECT ID, LinkText AS LinkURL, PageLevel, Processed FROM Links WHERE "
                         "Processed=False"}});
    RecordEntries();
    std::vector<std::string> warnings;
    events.Warning = [&](const std::string& m) { warnings.push_back(m); };
    EXPECT_EQ(runner.Execute(), 0);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(
        warnings[0].rfind("Warning: the start address could not be added to the link table: ", 0),
        0u)
        << warnings[0];
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(Rows().empty());
}

TEST_P(LinkTableRunTest, LinksTheTableCannotTakeAreDropped) {
    // TableSQL without ExtraData: links with extra data cannot be stored, the
    // others are.
    Page("index.html", "<table><tr><td>" + Link("with.html", "with") +
                           "</td><td>extra</td></tr><tr><td>" + Link("without.html", "without") +
                           "</td><td></td></tr></table>");
    LoadTask({{"TableSQL", "SELECT ID, LinkURL, LinkText, PageLevel, ParentID, Processed, "
                           "ExtractTime FROM Links"},
              {"ExtraDataRelativeNodePath", "PARENTNODE('TR').TD[2]"},
              {"URLSQL", "SELECT ID, LinkURL, PageLevel, Processed FROM Links "
                         "WHERE Processed=False AND PageLevel<1"}});
    EXPECT_EQ(runner.Execute(), 1);
    EXPECT_EQ(Summary(), (std::vector<std::string>{"index.html:0:done", "without.html:1:todo"}));
}

// An output table that fails every row alike (a field it lacks, a connection
// lost while the page is stored) ends the entry with the database's reason:
// nothing of the page is kept, and the row it came from stays to be visited,
// instead of being marked done with part of its links or none.
TEST_P(LinkTableRunTest, AFailingOutputTableEndsTheEntryBeforeItsRowIsMarked) {
    std::string links;
    for (int i = 0; i < 20; ++i) {
        links += Link("l" + std::to_string(i) + ".html", "link");
    }
    Page("index.html", links);
    dir.Write("list.txt", Url("index.html") + "\n");
    const std::string withoutText =
        "SELECT ID, LinkURL, PageLevel, ParentID, Processed, ExtractTime FROM Links";
    for (const bool listRun : {false, true}) {
        SCOPED_TRACE(listRun ? "list run" : "link-table run");
        table.Exec("DELETE FROM Links");
        std::map<std::string, std::string> keys{{"TableSQL", withoutText}};
        if (listRun) {
            keys.insert({{"InputType", "1"}, {"URLMidListFileName", "list.txt"}});
        } else {
            AddRow(Url("index.html"), 0);
        }
        LoadTask(keys);
        EXPECT_EQ(ErrorOf([&] { runner.Execute(); }), "Field 'LinkText' not found");
        EXPECT_EQ(Summary(), listRun ? std::vector<std::string>{}
                                     : std::vector<std::string>{"index.html:0:todo"});
    }

    if (GetParam() != TDBProvider::PostgreSQL) {
        return;
    }
    // The server drops the run's writing connection after the page's fifth
    // link. The run gets a connection of its own (the same server, one more
    // keyword), so that the test's connection stays.
    table.Exec("DELETE FROM Links");
    AddRow(Url("index.html"), 0);
    WriteDataLink("links.udl", table.ConnectionString() + ";Connect Timeout=10");
    LoadTask({});
    int stored = 0;
    events.LinkStored = [&](const TLinkRecord&) {
        if (++stored == 5) {
            // The one that holds the table for its uncommitted rows.
            table.Exec("SELECT pg_terminate_backend(pid) FROM pg_locks WHERE relation = "
                       "'Links'::regclass AND mode = 'RowExclusiveLock' AND pid <> "
                       "pg_backend_pid()");
        }
    };
    EXPECT_NE(ErrorOf([&] { runner.Execute(); }), "");
    EXPECT_EQ(Summary(), (std::vector<std::string>{"index.html:0:todo"}));
}

// Where a connection file is expected, the database itself may be named:
// a SQLite file, or a postgresql:// address. A file of another kind gets a
// message that says what to give.
TEST_P(LinkTableRunTest, TheDatabaseItselfMayStandForTheConnectionFile) {
    Page("index.html", Link("a.html", "a"));
    Page("a.html", "<p>leaf</p>");
    AddRow(Url("index.html"), 0);
    std::string database = table.Dir().File("links.db");
    if (GetParam() == TDBProvider::PostgreSQL) {
        // The scheme in any letter case, blanks around the address.
        database = PGTestURI();
        const size_t scheme = database.find("://");
        std::transform(database.begin(), database.begin() + static_cast<long>(scheme),
                       database.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
        database = " " + database + " ";
    }
    LoadTask({{"Input.DBConnectionFileName", database}, {"Output.DBConnectionFileName", database}});
    EXPECT_TRUE(messages->Messages.empty());
    EXPECT_EQ(runner.Execute(), 1);
    EXPECT_EQ(Summary(), (std::vector<std::string>{"index.html:0:done", "a.html:1:done"}));

    const std::string other = dir.Write("links.data", "not a database");
    LoadTask({{"Input.DBConnectionFileName", "links.data"}});
    EXPECT_EQ(ErrorOf([&] { runner.Execute(); }),
              "'" + other +
                  "' is not a connection file: give a data link file (.udl), a SQLite database "
                  "(.db, .sqlite, .sqlite3) or a postgresql:// address");
}

TEST_P(LinkTableRunTest, MissingConnectionFileEndsTheRunWithTheProvidersError) {
    const std::string noProvider = "Provider cannot be found. It may not be properly installed.";
    Page("index.html", Link("a.html", "a"));
    Page("a.html", "<p>leaf</p>");
    AddRow(Url("index.html"), 0);

    // Missing for the input: the run ends when it opens the table.
    LoadTask({{"Input.DBConnectionFileName", "gone.udl"}});
    ASSERT_EQ(messages->Boxes().size(), 1u);
    EXPECT_EQ(messages->Boxes()[0].Text, "File not exist: " + dir.File("gone.udl"));
    EXPECT_EQ(messages->Boxes()[0].Caption, "LoadParam");
    EXPECT_EQ(ErrorOf([&] { runner.Execute(); }), noProvider);

    // Missing for the output: the run ends at the first page instead of
    // dropping every link, and the row stays to be visited.
    messages->Messages.clear();
    LoadTask({{"Output.DBConnectionFileName", "gone.udl"}});
    EXPECT_EQ(messages->Boxes().size(), 1u);
    RecordEntries();
    EXPECT_EQ(ErrorOf([&] { runner.Execute(); }), noProvider);
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_EQ(Summary(), (std::vector<std::string>{"index.html:0:todo"}));

    // A runner that ran a task before does not fall back on that task's table.
    LoadTask({});
    EXPECT_EQ(runner.Execute(), 1);
    table.Exec("UPDATE Links SET Processed=False");
    LoadTask(
        {{"Input.DBConnectionFileName", "gone.udl"}, {"Output.DBConnectionFileName", "gone.udl"}});
    EXPECT_EQ(ErrorOf([&] { runner.Execute(); }), noProvider);
    EXPECT_EQ(Summary(), (std::vector<std::string>{"index.html:0:todo", "a.html:1:todo"}));
}

TEST_P(LinkTableRunTest, TextOutputFromTheTableVisitsAndMarksRowsInOnePass) {
    Page("t1.html", Link("x1.html", "one"));
    Page("t2.html", Link("x2.html", "two") + Link("x3.html", "three"));
    AddRow(Url("t1.html"), 0);
    AddRow(Url("t2.html"), 4);
    LoadTask({{"OutputType", "1"}, {"OutputTextFileName", "out.txt"}, {"LayoutType", "3"}});

    // The run does not create the result file: without it the first page
    // ends the run, and its row stays unvisited.
    RecordEntries();
    EXPECT_EQ(ErrorOf([&] { runner.Execute(); }), "File not found");
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_EQ(Summary(), (std::vector<std::string>{"t1.html:0:todo", "t2.html:4:todo"}));

    dir.Write("out.txt", "");
    RecordEntries();
    EXPECT_EQ(runner.Execute(), 3);
    EXPECT_EQ(entries, (std::vector<std::string>{"1/2", "2/2"}));
    EXPECT_EQ(ReadFileBytes(dir.File("out.txt")), Url("x1.html") + "\tone\r\n" + Url("x2.html") +
                                                      "\ttwo\r\n" + Url("x3.html") + "\tthree\r\n");
    EXPECT_EQ(Summary(), (std::vector<std::string>{"t1.html:0:done", "t2.html:4:done"}));
    EXPECT_EQ(runner.RunState(), TRunState::Running);
}

TEST_P(LinkTableRunTest, TextLinesOfARowWhoseMarkWasNotCommittedAreWrittenOnce) {
    TempDir state;
    SetProgramDir(state.Path());
    for (const char* n : {"1", "2", "3"}) {
        Page(std::string("t") + n + ".html", Link(std::string("x") + n + ".html", n));
        AddRow(Url(std::string("t") + n + ".html"), 0);
    }
    LoadTask({{"OutputType", "1"}, {"OutputTextFileName", "out.txt"}});
    dir.Write("out.txt", "");
    // The run dies after the lines of row 2 are written, before its mark is.
    events.AfterExectuteOneEntry = [](const QString&, int no, int) {
        if (no == 2)
            throw Exception("died");
    };
    EXPECT_EQ(ErrorOf([&] { runner.Execute(); }), "died");
    EXPECT_EQ(Summary(),
              (std::vector<std::string>{"t1.html:0:done", "t2.html:0:todo", "t3.html:0:todo"}));
    events.AfterExectuteOneEntry = nullptr;
    runner.Execute();
    EXPECT_EQ(ReadFileBytes(dir.File("out.txt")),
              Url("x1.html") + "\r\n" + Url("x2.html") + "\r\n" + Url("x3.html") + "\r\n");
    SetProgramDir("");
}

TEST_P(LinkTableRunTest, AListRunInterruptedInAnEntryAndResumedStoresEachPageOnce) {
    TempDir state;
    SetProgramDir(state.Path());
    LoadPagedList();
    runner.Execute();
    ASSERT_EQ(Stored(), kPagedListRows);
    EXPECT_FALSE(runner.InterruptedRun());
    const std::string failed = ReadFileBytes(dir.File("failed.txt"));
    EXPECT_EQ(failed, Url("missing.html") + "\r\n");

    const struct {
        const char* name;
        std::function<void()> interrupt;
        int nextEntry;
    } cases[] = {
        {"stopped after a next page", [&] { RunStoppedInSecondEntry(); }, 2},
        // A kill after the journal recorded a page and before the page was
        // committed leaves the record of rows that never reached the table.
        {"the last page recorded, not committed",
         [&] {
             RunStoppedInSecondEntry();
             const std::optional<TRunJournal> journal = Journal();
             ASSERT_TRUE(journal && !journal->Pages.empty());
             for (const auto& [from, to] : journal->Pages.back().Ranges)
                 table.Exec("DELETE FROM Links WHERE ID BETWEEN " + std::to_string(from) + " AND " +
                            std::to_string(to));
         },
         2},
        // A kill after the entry's last page was committed, before the
        // entry was recorded as done.
        {"every page stored, the entry not recorded",
         [&] {
             events.AfterExectuteOneEntry = [](const QString&, int no, int) {
                 if (no == 2)
                     throw Exception("died");
             };
             EXPECT_EQ(ErrorOf([&] { runner.Execute(); }), "died");
             events.AfterExectuteOneEntry = nullptr;
         },
         2},
        // In an entry that stores no row (the failed one): no page of it
        // records where the run stands.
        {"stopped in an entry without rows",
         [&] {
             events.BeforeExectuteOneEntry = [&](const QString&, int no, int) {
                 if (no == 3)
                     runner.Stop();
             };
             runner.Execute();
             events.BeforeExectuteOneEntry = nullptr;
         },
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table.Exec("DELETE FROM Links");
        std::filesystem::remove(dir.File("failed.txt"));
        c.interrupt();
        ASSERT_TRUE(runner.InterruptedRun());
        EXPECT_EQ(runner.InterruptedRun()->NextEntry, c.nextEntry);
        EXPECT_NE(Stored(), kPagedListRows);
        RecordEntries();
        runner.RequestResume();
        runner.Execute();
        std::vector<std::string> visited;
        for (int no = c.nextEntry; no <= 4; ++no)
            visited.push_back(std::to_string(no) + "/4");
        EXPECT_EQ(entries, visited);
        EXPECT_EQ(Stored(), kPagedListRows);
        EXPECT_EQ(ReadFileBytes(dir.File("failed.txt")), failed);
        EXPECT_FALSE(runner.InterruptedRun());
    }
    SetProgramDir("");
}

TEST_P(LinkTableRunTest, AListRunKilledAtAnyMomentAndResumedStoresEachPageOnce) {
    // Entries of many links, so that kills land in the storing of pages
    // too; the fifth has two next pages.
    constexpr int Entries = 8;
    constexpr int Links = 1000;
    std::vector<std::string> expected;
    const auto page = [&](const std::string& id, const std::string& next) {
        std::string body;
        for (int k = 0; k < Links; ++k) {
            const std::string url = "http://h/" + id + "/" + std::to_string(k);
            const std::string text = id + " " + std::to_string(k);
            body += "<a href='" + url + "'>" + text + "</a>";
            expected.push_back(url + "|" + text + "|1|0");
        }
        if (!next.empty())
            body += "<a class='next' href='" + Url("e" + next + ".html") + "'>Next</a>";
        Page("e" + id + ".html", body);
    };
    std::string list;
    for (int i = 1; i <= Entries; ++i) {
        const std::string n = std::to_string(i);
        page(n, i == 5 ? "5b" : "");
        if (i == 5) {
            page("5b", "5c");
            page("5c", "");
        }
        list += Url("e" + n + ".html") + "\n";
    }
    dir.Write("list.txt", list);
    LoadTask({{"InputType", "1"},
              {"URLMidListFileName", "list.txt"},
              {"LinkURL_Pattern", "http://h/*"},
              {"NextPageNodePath", ".A(PosHTML('class=\"next\"')>0)[1#]"}});
    const std::string task = dir.File("task.lvt");
    bool finished = false;
    bool first = true;
    for (const int delayMs : {0, 2, 5, 10, 20, 40, 80, 160}) {
        SCOPED_TRACE(delayMs);
        std::vector<std::string> args = {"run", task};
        if (!first)
            args.insert(args.begin() + 1, "--resume");
        first = false;
        TCliProcess run(args, dir.Path());
        ASSERT_TRUE(run.WaitForError("/" + std::to_string(Entries) + ")")) << run.Err();
        QThread::msleep(static_cast<unsigned long>(delayMs));
        run.Signal(SIGKILL);
        ASSERT_TRUE(run.Finish());
        // A run the kill came too late for ended by itself.
        if (run.Out().find("Task Finished!") != std::string::npos) {
            finished = true;
            break;
        }
    }
    if (!finished) {
        TCliProcess run({"run", "--quiet", "--resume", task}, dir.Path());
        ASSERT_TRUE(run.Finish());
        EXPECT_EQ(run.ExitCode(), 0) << run.Err();
    }
    EXPECT_EQ(Stored(), expected);
}

TEST_P(LinkTableRunTest, AListRunIsNotResumedOverRowsChangedSinceAndARerunStartsOver) {
    TempDir state;
    SetProgramDir(state.Path());
    LoadPagedList();
    const struct {
        const char* name;
        const char* change; // SQL; FIRST stands for the first row the entry stored
    } cases[] = {
        {"an address changed", "UPDATE Links SET LinkURL='http://h/other' WHERE ID=FIRST"},
        {"a row of a page deleted", "DELETE FROM Links WHERE ID=FIRST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table.Exec("DELETE FROM Links");
        RunStoppedInSecondEntry();
        const std::optional<TRunJournal> journal = Journal();
        ASSERT_TRUE(journal && !journal->Pages.empty());
        std::string change = c.change;
        change.replace(change.find("FIRST"), 5,
                       std::to_string(journal->Pages.front().Ranges.front().first));
        table.Exec(change);
        const std::vector<std::string> before = Stored();
        runner.RequestResume();
        EXPECT_NE(ErrorOf([&] { runner.Execute(); })
                      .find("Cannot resume the interrupted run: the link table changed since it "
                            "was interrupted (the rows of page 1 of entry 2"),
                  std::string::npos);
        EXPECT_EQ(Stored(), before);
        EXPECT_EQ(Journal(), journal);

        // Without --resume the run starts over and leaves the rows it finds.
        runner.Execute();
        std::vector<std::string> expected = before;
        expected.insert(expected.end(), kPagedListRows.begin(), kPagedListRows.end());
        EXPECT_EQ(Stored(), expected);
        EXPECT_FALSE(Journal());
    }
    SetProgramDir("");
}

TEST_P(LinkTableRunTest, AListRunIntoATableWhoseQueryGivesNoIDsBackKeepsNoJournal) {
    TempDir state;
    SetProgramDir(state.Path());
    LoadPagedList(
        {{"TableSQL",
          "SELECT LinkURL, LinkText, PageLevel, ParentID, Processed, ExtractTime FROM Links"}});
    std::vector<std::string> warnings;
    events.Warning = [&](const std::string& m) { warnings.push_back(m); };
    RunStoppedInSecondEntry();
    // Its rows could not be found again: a resumed run would store them twice.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Warning: the run cannot record where it stands, so it cannot be "
                            "resumed: the link table's query gives no ID field back"}));
    EXPECT_FALSE(Journal());
    EXPECT_FALSE(runner.InterruptedRun());
    runner.RequestResume();
    EXPECT_NE(ErrorOf([&] { runner.Execute(); }).find("Nothing to resume"), std::string::npos);
    SetProgramDir("");
}

TEST_P(LinkTableRunTest, LinksOfNextPagesGetLevelOneAndNoParent) {
    Page("index.html", Link("item1.html", "item 1") + Link("p2.html", "Next"));
    Page("p2.html", Link("item2.html", "item 2"));
    LoadTask({{"NextPageNodeKeyword", "Next"},
              {"LinkURL_Keywords_Include", "item"},
              {"URLSQL", "SELECT ID, LinkURL, PageLevel, Processed FROM Links "
                         "WHERE Processed=False AND PageLevel<1"}});
    EXPECT_EQ(runner.Execute(), 2);
    const TRow seed = RowOf(Url("index.html"));
    const TRow first = RowOf(Url("item1.html"));
    const TRow next = RowOf(Url("item2.html"));
    EXPECT_EQ(first.PageLevel, 1);
    EXPECT_EQ(first.ParentID, seed.ID);
    EXPECT_EQ(next.PageLevel, 1);
    EXPECT_EQ(next.ParentID, 0);
    EXPECT_EQ(Rows().size(), 3u);
}

// Row ids past 32 bits (a BIGINT key after a few billion rows) reach the
// rows a page adds whole, not cut to an unrelated row.
TEST_P(LinkTableRunTest, ParentIDsKeepRowIdsBeyondThirtyTwoBits) {
    Page("big.html", Link("child.html", "child"));
    table.Exec("INSERT INTO Links (ID, LinkURL, PageLevel, Processed) VALUES (6442450944, '" +
               Url("big.html") + "', 0, False)");
    LoadTask({{"URLSQL", "SELECT ID, LinkURL, PageLevel, Processed FROM Links "
                         "WHERE Processed=False AND PageLevel<1"}});
    EXPECT_EQ(runner.Execute(), 1);
    EXPECT_EQ(RowOf(Url("child.html")).ParentID, int64_t{6442450944});
}

TEST_P(LinkTableRunTest, ListRunStoresIntoTheTableOfTheTaskLoadedLast) {
    // More links than the output query keeps between reopenings.
    std::string links;
    for (int i = 0; i < 250; ++i) {
        links += Link("l" + std::to_string(i) + ".html", "link " + std::to_string(i));
    }
    Page("list.html", links);
    dir.Write("list.txt", Url("list.html") + "\n");
    LoadTask({{"InputType", "1"}, {"URLMidListFileName", "list.txt"}});
    EXPECT_EQ(runner.Execute(), 250);
    const std::vector<TRow> rows = Rows();
    ASSERT_EQ(rows.size(), 250u);
    for (const TRow& r : rows) {
        EXPECT_EQ(r.PageLevel, 1);
        EXPECT_EQ(r.ParentID, 0);
        EXPECT_FALSE(r.Processed);
    }
    EXPECT_EQ(rows[249].LinkURL, Url("l249.html"));

    // The next task names another table: its rows go there, not into the
    // table the output query had open.
    table.Exec("DROP TABLE IF EXISTS LinksCopy");
    table.Exec("CREATE TABLE LinksCopy (ID INTEGER, LinkURL TEXT, LinkText TEXT, PageLevel "
               "INTEGER, ParentID INTEGER, Processed BOOLEAN, ExtractTime TIMESTAMP, "
               "ExtraData TEXT)");
    LoadTask({{"InputType", "1"},
              {"URLMidListFileName", "list.txt"},
              {"TableSQL", "SELECT * FROM LinksCopy"}});
    EXPECT_EQ(runner.Execute(), 250);
    EXPECT_EQ(table.Count(), 250);
    auto copy = table.Query("SELECT COUNT(*) AS N FROM LinksCopy");
    copy->Open();
    EXPECT_EQ(copy->FieldByName("N").AsInteger(), 250);
    copy->Close();
    table.Exec("DROP TABLE LinksCopy");
}

/// The shipped crawl task run by linkvane-cli, pointed at local pages with
/// --set; on PostgreSQL also pointed at the server's table.
TEST_P(LinkTableRunTest, ACrawlThatBeganOnTheWebNeverOpensALocalFile) {
    // A site whose pages lead to a local file, directly and through a
    // redirect; the local file holds a link that would carry its data back.
    TestHttpServer server;
    const std::string secret = Url("secret.html");
    server.Page("/index",
                Link(secret, "local") + Link("/to-local", "redirected") + Link("/next", "next"));
    server.Redirect("/to-local", secret);
    server.Page("/next", "<p>end</p>");
    server.Start();
    Page("secret.html", Link(server.Url("/leak?stolen"), "leak"));
    TempDir logs;
    SetLogDir(logs.Path() + "/");
    LoadTask({{"InitURL", server.Url("/index")}, {"LinkURL_Pattern", "*"}});
    EXPECT_EQ(runner.Execute(), 3);
    EXPECT_EQ(server.LastRequest("/leak").Method, "");
    std::vector<std::string> rows;
    for (const TRow& r : Rows()) {
        rows.push_back(r.LinkURL + ":" + std::to_string(r.PageLevel.value_or(-1)) + ":" +
                       (r.Processed ? "done" : "todo"));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{server.Url("/index") + ":0:done", secret + ":1:done",
                                              server.Url("/to-local") + ":1:done",
                                              server.Url("/next") + ":1:done"}));
    const std::string log = ReadFileBytes(LogFileName(std::time(nullptr)));
    EXPECT_NE(log.find("Refused to open " + secret + " from " + server.Url("/index")),
              std::string::npos)
        << log;
    SetLogDir("");

    // A seed the user put in the table is the user's own entry, a local
    // file too; the rows found on it are not, in a crawl whose seed is on
    // the web. (The other tests crawl from a local seed.)
    Page("mine.html", Link("other.html", "other"));
    Page("other.html", Link("third.html", "third"));
    AddRow(Url("mine.html"), 0);
    EXPECT_EQ(runner.Execute(), 1);
    EXPECT_TRUE(RowOf(Url("mine.html")).Processed);
    const TRow other = RowOf(Url("other.html"));
    EXPECT_EQ(other.PageLevel, 1);
    EXPECT_TRUE(other.Processed);
    for (const TRow& r : Rows()) {
        EXPECT_EQ(r.LinkURL.find("third"), std::string::npos);
    }
}

TEST_P(LinkTableRunTest, AKilledCrawlStoresAPageWholeOrNotAtAll) {
    // One page of many links, and a query that visits the seed only.
    constexpr int Links = 30000;
    std::string body;
    for (int i = 0; i < Links; ++i) {
        body += Link("http://h/" + std::to_string(i), "link " + std::to_string(i));
    }
    Page("index.html", body);
    LoadTask({{"URLSQL", "SELECT ID, LinkURL, PageLevel, Processed FROM Links "
                         "WHERE Processed=False AND PageLevel=0 ORDER BY ID"},
              {"LinkURL_Pattern", "*"}});
    // Kills spread over the page's extraction and storing; each finds the
    // seed unvisited with no row of its page, or visited with all of them.
    for (const int delayMs : {0, 20, 50, 100, 200, 350, 500, 800, 1200, 2000}) {
        if (table.Count("Processed=True") > 0) {
            break;
        }
        SCOPED_TRACE(delayMs);
        TCliProcess run({"run", dir.File("task.lvt")}, dir.Path());
        ASSERT_TRUE(run.WaitForError("(1/1)")) << run.Err();
        QThread::msleep(static_cast<unsigned long>(delayMs));
        run.Signal(SIGKILL);
        run.Finish();
        const int64_t rows = table.Count();
        const int64_t done = table.Count("Processed=True");
        EXPECT_TRUE((rows <= 1 && done == 0) || (rows == Links + 1 && done == 1))
            << rows << " rows, " << done << " visited";
    }
    // A run to the end stores the page once, whatever the killed runs left.
    if (table.Count("Processed=True") == 0) {
        TCliProcess run({"run", "--quiet", dir.File("task.lvt")}, dir.Path());
        ASSERT_TRUE(run.Finish());
        EXPECT_EQ(run.ExitCode(), 0) << run.Err();
        EXPECT_EQ(run.Out(), "Task Finished! Got " + std::to_string(Links) + " Records.\n");
    }
    EXPECT_EQ(table.Count(), Links + 1);
    EXPECT_EQ(table.Count("PageLevel=1"), Links);
    EXPECT_EQ(table.Count("PageLevel=0 AND Processed=True"), 1);
}

TEST_P(LinkTableRunTest, ShippedCrawlTaskRunsWithTheCommandLineTool) {
    TempDir site;
    const auto sitePage = [&](const std::string& name, const std::string& body) {
        site.Write(name, "<html><body>" + body + "</body></html>");
    };
    sitePage("index.html", Link("a.html", "a") + Link("b.html", "b"));
    sitePage("a.html", Link("c.html", "c") + Link("http://elsewhere.invalid/", "away"));
    sitePage("b.html", Link("index.html", "home"));
    sitePage("c.html", Link("d.html", "d"));
    sitePage("d.html", Link("e.html", "e"));

    dir.Write("crawl.lvt", ExampleFile("crawl.lvt"));
    std::vector<std::string> args = {"run",   "--quiet",
                                     "--set", "InitURL=file://" + site.File("index.html"),
                                     "--set", "LinkURL_Pattern=file://" + site.Path() + "/*",
                                     "--set", "MinRepeatTimes=0"};
    if (GetParam() == TDBProvider::SQLite) {
        // The example as shipped: links.udl names links.db beside it.
        dir.Write("links.udl", ExampleFile("links.udl"));
        TDBQuery setup;
        setup.ConnectionString = "Provider=SQLite;Data Source=" + dir.File("links.db");
        setup.SQL = ExampleFile("links-sqlite.sql");
        setup.ExecSQL();
    } else {
        WriteDataLink("server.udl", table.ConnectionString());
        const std::string urlSQL = TaskValue(ExampleFile("crawl.lvt"), "URLSQL");
        for (const std::string& kv :
             {std::string("Input.DBConnectionFileName=server.udl"),
              std::string("Output.DBConnectionFileName=server.udl"), "URLSQL=" + table.Sql(urlSQL),
              "TableSQL=" + table.Sql("SELECT * FROM Links")}) {
            args.push_back("--set");
            args.push_back(kv);
        }
    }
    args.push_back("crawl.lvt");

    QProcess cli;
    cli.setWorkingDirectory(QString::fromStdString(dir.Path()));
    QStringList qargs;
    for (const std::string& a : args) {
        qargs << QString::fromStdString(a);
    }
    cli.start(QString::fromStdString(BinDir() + "/linkvane-cli"), qargs);
    ASSERT_TRUE(cli.waitForFinished(30000));
    const std::string out = cli.readAllStandardOutput().toStdString();
    const std::string err = cli.readAllStandardError().toStdString();
    EXPECT_EQ(cli.exitCode(), 0) << err;
    // The connection files the settings replace are never looked for.
    EXPECT_EQ(err.find("File not exist"), std::string::npos) << err;
    // Seed → a, b (2); a → c (1); b → index (1, once more: no unique index);
    // c → d (1); the copy of index (level 2) → a, b (2); d is level 3, which
    // the task's URLSQL leaves unvisited.
    EXPECT_EQ(out, "Task Finished! Got 7 Records.\n") << err;

    std::vector<std::string> summary;
    TDBQuery q;
    q.ConnectionString = GetParam() == TDBProvider::SQLite
                             ? "Provider=SQLite;Data Source=" + dir.File("links.db")
                             : table.ConnectionString();
    // (On SQLite the table of the example's own database is named Links, as
    // the test's table is.)
    q.SQL = table.Sql("SELECT LinkURL, PageLevel, Processed FROM Links ORDER BY ID");
    const std::string prefix = "file://" + site.Path() + "/";
    for (q.Open(); !q.Eof(); q.Next()) {
        summary.push_back(q.FieldByName("LinkURL").AsString().substr(prefix.size()) + ":" +
                          q.FieldByName("PageLevel").AsString() + ":" +
                          (q.FieldByName("Processed").AsBoolean() ? "done" : "todo"));
    }
    EXPECT_EQ(summary,
              (std::vector<std::string>{"index.html:0:done", "a.html:1:done", "b.html:1:done",
                                        "c.html:2:done", "index.html:2:done", "d.html:3:todo",
                                        "a.html:3:todo", "b.html:3:todo"}));
}

} // namespace
} // namespace linkvane::test

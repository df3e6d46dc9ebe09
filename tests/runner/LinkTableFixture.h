// The link-table run's test fixture: a crawl task over local pages whose
// entries come from a link table and whose links go back into it.
#pragma once

#include "testlib/DBTestSupport.h"

#include "browser/TWebBrowser.h"
#include "runner/RunJournal.h"
#include "runner/uURLExtractor.h"
#include "support/ShowMsg.h"
#include "testlib/RecordingHandler.h"
#include "testlib/RunEvents.h"
#include "testlib/TaskKeysText.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace linkvane::test {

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
inline std::string TaskValue(const std::string& text, const std::string& key) {
    const size_t start = text.find("\n" + key + "=") + key.size() + 2;
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

// Selects the rows still to be visited, as a crawl task does.
inline const char* const kUnvisited =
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
    /// "name:level:processed" of every row in ID order, names relative to the
    /// folder (or to Prefix, a site's address, when given).
    std::vector<std::string> Summary(std::string Prefix = {}) const {
        std::vector<std::string> out;
        const std::string prefix = Prefix.empty() ? Url("") : Prefix;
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

} // namespace linkvane::test

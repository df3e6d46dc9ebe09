// The query object against both providers: the same cases, the same
// expectations, on SQLite and on a real PostgreSQL server.

#include "testlib/DBTestSupport.h"

#include "support/Exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDateTime>

#include <cctype>
#include <set>

namespace linkvane::test {
namespace {

using ::testing::HasSubstr;

// Lowers ASCII letters byte by byte; the cast to unsigned char keeps tolower defined for bytes
// above 127. It lets tests compare database messages whose case differs between providers.
std::string Lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

class DBQueryTest : public ::testing::TestWithParam<TDBProvider> {
protected:
    // gtest builds the fixture anew for each test, so every test gets its own TLinkTable for the
    // provider parameter. The first checks rely on its Links table starting empty.
    TLinkTable table{GetParam()};
};

// Every test runs once on SQLite and once on PostgreSQL, and ProviderName supplies the suffix of
// each test's name.
INSTANTIATE_TEST_SUITE_P(Providers, DBQueryTest,
                         ::testing::Values(TDBProvider::SQLite, TDBProvider::PostgreSQL),
                         ProviderName);

TEST_P(DBQueryTest, AppendedRowsAreStoredAsPostedAndReadBack) {
    // Seconds are set so that a lost part of the time would show in the read-back.
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    // Values that would break SQL pasted together from text.
    const std::string hostile = "O'Brien\"; DROP TABLE Links; --";
    const std::string unicode = "Grüße — 链接 ✓";
    {
        auto out = table.Query("SELECT * FROM Links");
        out->Open();
        EXPECT_TRUE(out->Eof());
        EXPECT_EQ(out->RecordCount(), 0);

        // The seed row: only some fields set, the others take the defaults.
        out->Append();
        out->FieldByName("LinkURL").SetAsString("https://seed.example/");
        out->FieldByName("PageLevel").SetAsInteger(0);
        out->FieldByName("Processed").SetAsBoolean(false);
        out->Post();
        // The database's ID for the row is readable right after Post, before any commit.
        const int64_t seedID = out->FieldByName("ID").AsInteger();
        EXPECT_GT(seedID, 0);
        EXPECT_EQ(out->FieldByName("ParentID").AsInteger(), 0);
        EXPECT_TRUE(out->FieldByName("ExtraData").IsNull());

        out->Append();
        out->FieldByName("LinkURL").SetAsWideString(QString::fromStdString(unicode));
        out->FieldByName("LinkText").SetAsString(hostile);
        out->FieldByName("PageLevel").SetAsInteger(1);
        out->FieldByName("ParentID").SetAsInteger(seedID);
        out->FieldByName("Processed").SetAsBoolean(false);
        out->FieldByName("ExtractTime").SetAsDateTime(when);
        out->FieldByName("ExtraData").SetAsString("extra");
        out->Post();
        EXPECT_GT(out->FieldByName("ID").AsInteger(), seedID);
        // AppendedCount and RecordCount both count the two rows posted in this opening.
        EXPECT_EQ(out->AppendedCount(), 2);
        EXPECT_EQ(out->RecordCount(), 2);
        EXPECT_TRUE(out->InBatch());
        out->Commit();
        EXPECT_FALSE(out->InBatch());
    }
    // A new query after the commit reads the rows as stored, not as the appending query holds
    // them.
    auto in = table.Query("SELECT * FROM Links ORDER BY ID");
    in->Open();
    ASSERT_EQ(in->RecordCount(), 2);
    EXPECT_EQ(in->FieldByName("LinkURL").AsString(), "https://seed.example/");
    // LinkText was never set on the seed row, so it stays null.
    EXPECT_TRUE(in->FieldByName("LinkText").IsNull());
    EXPECT_FALSE(in->FieldByName("Processed").AsBoolean());
    const int64_t seedID = in->FieldByName("ID").AsInteger();
    in->Next();
    ASSERT_FALSE(in->Eof());
    EXPECT_EQ(in->FieldByName("LinkURL").AsWideString(), QString::fromStdString(unicode));
    EXPECT_EQ(in->FieldByName("LinkText").AsString(), hostile);
    EXPECT_EQ(in->FieldByName("PageLevel").AsInteger(), 1);
    EXPECT_EQ(in->FieldByName("ParentID").AsInteger(), seedID);
    EXPECT_EQ(in->FieldByName("ExtractTime").AsDateTime(), when);
    // AsString renders a date-time as yyyy/MM/dd hh:mm:ss, the same text the next test expects in
    // a TEXT column.
    EXPECT_EQ(in->FieldByName("ExtractTime").AsString(), "2026/03/04 05:06:07");
    EXPECT_EQ(in->FieldByName("ExtraData").AsString(), "extra");
    in->Next();
    EXPECT_TRUE(in->Eof());
    // First rewinds to the first row even after Eof was reached.
    in->First();
    EXPECT_EQ(in->FieldByName("ID").AsInteger(), seedID);
    EXPECT_EQ(table.Count(), 2);
}

TEST_P(DBQueryTest, DateTimeInATextColumnIsWrittenAsLocalText) {
    table.Exec("ALTER TABLE Links ADD COLUMN Stamp TEXT");
    auto out = table.Query("SELECT ID, LinkURL, Stamp FROM Links");
    out->Open();
    out->Append();
    out->FieldByName("LinkURL").SetAsString("https://a.example/");
    // The last seconds of a year show that neither date nor time shifts when written as text.
    out->FieldByName("Stamp").SetAsDateTime(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)));
    out->Post();
    out->Close();
    auto in = table.Query("SELECT Stamp FROM Links");
    in->Open();
    EXPECT_EQ(in->FieldByName("Stamp").AsString(), "2026/12/31 23:59:58");
}

TEST_P(DBQueryTest, ATableMadeAgainIsWrittenAsItIsNow) {
    auto out = table.Query("SELECT * FROM Links");
    out->Open();
    TLinkTable::AppendLink(*out, "https://a.example/", 1, 0, "text");
    out->Close();
    // The same name and fields, another type for LinkText: the same append
    // must not run as it was prepared for the old table.
    std::string script = ExampleFile(GetParam() == TDBProvider::SQLite ? "links-sqlite.sql"
                                                                       : "links-postgresql.sql");
    const std::string text = "LinkText    TEXT,";
    // The ASSERT stops the test if the schema script no longer holds the exact text to replace.
    ASSERT_NE(script.find(text), std::string::npos);
    script.replace(script.find(text), text.size(), "LinkText    INTEGER,");
    table.Exec("DROP TABLE Links");
    table.Exec(script);
    // The same query object is reopened after the table was dropped and made again.
    out->Open();
    TLinkTable::AppendLink(*out, "https://b.example/", 1, 0, "5");
    // The text "5" comes back as the integer 5, which shows the append used the new INTEGER column
    // type.
    EXPECT_EQ(out->FieldByName("LinkText").Value(), TDBValue::Integer(5));
    out->Close();
    EXPECT_EQ(table.Count("LinkText=5"), 1);
}

TEST_P(DBQueryTest, EditWritesTheRowWithTheSameID) {
    auto out = table.Query("SELECT * FROM Links");
    out->Open();
    for (const char* url : {"https://a.example/", "https://b.example/", "https://c.example/"}) {
        TLinkTable::AppendLink(*out, url, 1, 0);
    }
    out->Close();

    // Only some fields in the result; the row is found by its ID.
    auto in = table.Query("SELECT ID, LinkURL, Processed FROM Links WHERE LinkURL = "
                          "'https://b.example/'");
    in->Open();
    ASSERT_FALSE(in->Eof());
    in->Edit();
    in->FieldByName("Processed").SetAsBoolean(true);
    in->Post();
    EXPECT_TRUE(in->FieldByName("Processed").AsBoolean());
    in->Close();

    // Exactly one of the three rows is marked, and the next check shows it is b.
    EXPECT_EQ(table.Count("Processed=True"), 1);
    auto check = table.Query("SELECT LinkURL FROM Links WHERE Processed=True");
    check->Open();
    EXPECT_EQ(check->FieldByName("LinkURL").AsString(), "https://b.example/");
}

TEST_P(DBQueryTest, ARowAppendedToAnEmptyResultIsWalkedAndEdited) {
    // The seed row of a link-table run: appended through the input query,
    // then visited and marked through the same query.
    auto in = table.Query("SELECT * FROM Links WHERE Processed=False");
    in->Open();
    ASSERT_TRUE(in->Eof());
    in->Append();
    in->FieldByName("LinkURL").SetAsString("https://seed.example/");
    in->FieldByName("PageLevel").SetAsInteger(0);
    in->FieldByName("Processed").SetAsBoolean(false);
    in->Post();
    // The appended row counts in RecordCount, and First makes it the current row.
    EXPECT_EQ(in->RecordCount(), 1);
    in->First();
    ASSERT_FALSE(in->Eof());
    EXPECT_EQ(in->FieldByName("LinkURL").AsString(), "https://seed.example/");
    EXPECT_GT(in->FieldByName("ID").AsInteger(), 0);
    in->Edit();
    in->FieldByName("Processed").SetAsBoolean(true);
    in->Post();
    in->Next();
    EXPECT_TRUE(in->Eof());
    in->Close();
    // Reopening runs the WHERE again, and the row now marked processed is left out.
    in->Open();
    EXPECT_TRUE(in->Eof());
    EXPECT_EQ(table.Count("Processed=True"), 1);
}

TEST_P(DBQueryTest, CrawlQueueGrowsPassByPassToAFixedPoint) {
    // The input query walks the unvisited rows while the output query appends
    // the links found to the same table: two queries, one database. A pass
    // sees only the rows that were there when it was opened.
    auto in =
        table.Query("SELECT ID, LinkURL, PageLevel, Processed FROM Links WHERE Processed=False AND "
                    "PageLevel<3 ORDER BY ID");
    auto out = table.Query("SELECT * FROM Links");
    out->Open();
    // The seed "u" at level 0 is committed before in opens, so the first pass sees it.
    TLinkTable::AppendLink(*out, "u", 0, 0);
    out->Commit();

    std::vector<int64_t> passSizes;
    std::set<std::string> visited;
    in->Open();
    // Each pass reads the unvisited rows below level 3 that existed when in was opened. The loop
    // ends when a reopen finds none.
    while (!in->Eof()) {
        passSizes.push_back(in->RecordCount());
        // The ASSERT ends the test instead of looping forever should passes keep finding rows.
        ASSERT_LT(passSizes.size(), 10u);
        in->First();
        while (!in->Eof()) {
            const std::string url = in->FieldByName("LinkURL").AsString();
            const int64_t level = in->FieldByName("PageLevel").AsInteger();
            const int64_t id = in->FieldByName("ID").AsInteger();
            // A URL inserted twice into visited means a row was read twice, in one pass or across
            // passes.
            EXPECT_TRUE(visited.insert(url).second) << url << " visited twice";
            for (const char* child : {"/a", "/b"}) {
                // Each child sits one level deeper, and its ParentID is the ID of the row being
                // visited.
                TLinkTable::AppendLink(*out, url + child, level + 1, id, "text", "");
            }
            out->Commit(); // the end of a page
            in->Edit();
            in->FieldByName("Processed").SetAsBoolean(true);
            in->Post();
            in->Next();
        }
        in->Close();
        in->Open();
    }
    in->Close();
    out->Close();
    // Pass 1 sees u only; its 2 children appear after the reopen. Pass 2 sees those 2, and pass 3
    // sees their 4 at level 2. Their 8 children are at level 3, fail PageLevel<3, and leave the
    // next open empty.
    EXPECT_EQ(passSizes, (std::vector<int64_t>{1, 2, 4}));
    // The 15 rows are the seed, 2, 4 and 8. The 7 visited rows are marked and the 8 at level 3 are
    // not.
    EXPECT_EQ(table.Count(), 1 + 2 + 4 + 8);
    EXPECT_EQ(table.Count("Processed=True"), 7);
    EXPECT_EQ(table.Count("PageLevel=3 AND Processed=False"), 8);
    // Every row's parent is the row whose page it was found on.
    EXPECT_EQ(table.Count("ParentID <> 0 AND ParentID NOT IN (SELECT ID FROM Links)"), 0);
}

TEST_P(DBQueryTest, ADuplicateRefusedByAUniqueIndexCostsOnlyThatRow) {
    // The example script adds a unique index on the links, so a repeated URL is refused by the
    // database.
    table.Exec(ExampleFile("links-unique.sql"));
    auto out = table.Query("SELECT * FROM Links");
    out->Open();
    TLinkTable::AppendLink(*out, "https://a.example/", 1, 0);
    TLinkTable::AppendLink(*out, "https://b.example/", 1, 0);
    const std::string error =
        ErrorOf([&] { TLinkTable::AppendLink(*out, "https://a.example/", 1, 0); });
    // The providers word the refusal differently, so either "unique" or "duplicate" is accepted.
    EXPECT_THAT(Lower(error), ::testing::AnyOf(HasSubstr("unique"), HasSubstr("duplicate")));
    // A failed Post leaves the row in insert state, and Cancel is needed before appending again.
    EXPECT_EQ(out->State(), TDataSetState::dsInsert);
    out->Cancel();
    EXPECT_EQ(out->State(), TDataSetState::dsBrowse);
    // The batch goes on: the rows before and after the refused one are kept.
    TLinkTable::AppendLink(*out, "https://c.example/", 1, 0);
    // Only the three rows that posted count. The refused one adds nothing.
    EXPECT_EQ(out->AppendedCount(), 3);
    out->Commit();
    out->Close();
    auto in = table.Query("SELECT LinkURL FROM Links ORDER BY ID");
    in->Open();
    std::vector<std::string> urls;
    for (; !in->Eof(); in->Next()) {
        urls.push_back(in->FieldByName("LinkURL").AsString());
    }
    EXPECT_EQ(urls, (std::vector<std::string>{"https://a.example/", "https://b.example/",
                                              "https://c.example/"}));
}

TEST_P(DBQueryTest, PostedRowsSurviveCloseAndDestructionWithoutCommit) {
    {
        auto out = table.Query("SELECT * FROM Links");
        out->Open();
        for (int i = 0; i < 50; ++i) {
            TLinkTable::AppendLink(*out, "https://x.example/" + std::to_string(i), 1, 0);
        }
        // Close does not end the batch; the rows after the reopen join the same one.
        out->Close();
        out->Open();
        for (int i = 50; i < 80; ++i) {
            TLinkTable::AppendLink(*out, "https://x.example/" + std::to_string(i), 1, 0);
        }
        EXPECT_TRUE(out->InBatch());
        // Destroyed while open, with the last rows not committed.
    }
    // All 80 rows are stored, though Commit was never called and the query was destroyed while
    // open.
    EXPECT_EQ(table.Count(), 80);
}

TEST_P(DBQueryTest, AUnitOfWorkReachesTheDatabaseWholeOrNotAtAll) {
    {
        // Rows appended on both sides of a reopen, and a row edited through
        // another query of the same database: all dropped together.
        auto seed = table.Query("SELECT * FROM Links");
        seed->Open();
        TLinkTable::AppendLink(*seed, "https://seed.example/", 0, 0);
        seed->Close();
        auto in = table.Query("SELECT ID, Processed FROM Links");
        auto out = table.Query("SELECT * FROM Links");
        in->Open();
        out->Open();
        for (int i = 0; i < 3; ++i) {
            TLinkTable::AppendLink(*out, "https://x.example/" + std::to_string(i), 1, 0);
        }
        // Reopen sets AppendedCount back to 0 but keeps the batch, with its three rows, open.
        out->Reopen();
        EXPECT_EQ(out->AppendedCount(), 0);
        EXPECT_TRUE(out->InBatch());
        TLinkTable::AppendLink(*out, "https://x.example/3", 1, 0);
        in->Edit();
        in->FieldByName("Processed").SetAsBoolean(true);
        in->Post();
        // Rolling back through out also drops the edit made through in, and in's batch ends with
        // it.
        out->Rollback();
        EXPECT_FALSE(in->InBatch());
        in->Close();
        out->Close();
    }
    // Only the seed row, committed before the unit began, is left, and it is still unprocessed.
    EXPECT_EQ(table.Count(), 1);
    EXPECT_EQ(table.Count("Processed=False"), 1);
    {
        // The same unit committed: everything, the rows before the reopen too.
        auto out = table.Query("SELECT * FROM Links");
        out->Open();
        TLinkTable::AppendLink(*out, "https://y.example/0", 1, 0);
        out->Reopen();
        TLinkTable::AppendLink(*out, "https://y.example/1", 1, 0);
        // The commit covers the row before the reopen too, so 1 seed plus 2 rows makes 3. The
        // Rollback after it finds nothing to drop.
        out->Commit();
        // Nothing to drop any more.
        out->Rollback();
    }
    EXPECT_EQ(table.Count(), 3);
}

TEST_P(DBQueryTest, RowsAreReadAndDeletedByARangeOfIDsInTheBatch) {
    // A table of another name, reached through an alias: the rows are found
    // where Post writes them.
    auto out = table.Query("SELECT L.ID, L.LinkURL, L.LinkText FROM Links L");
    out->Open();
    std::vector<int64_t> ids;
    // The quote and "--" in the third URL show values are not pasted into SQL text.
    for (const char* url : {"https://a/", "https://b/", "https://c/'--", "https://d/"}) {
        out->Append();
        out->FieldByName("LinkURL").SetAsString(url);
        out->Post();
        ids.push_back(out->FieldByName("ID").AsInteger());
    }
    const auto urls = [&](int64_t from, int64_t to) {
        std::vector<std::string> found;
        for (const auto& [id, url] : out->RowsInRange(from, to, "linkurl")) {
            found.push_back(std::to_string(id - ids[0]) + ":" + url.AsString());
        }
        return found;
    };
    // Uncommitted rows are seen by this process.
    EXPECT_EQ(urls(ids[1], ids[3]),
              (std::vector<std::string>{"1:https://b/", "2:https://c/'--", "3:https://d/"}));
    out->Commit();
    // Removes b and c, the two rows whose IDs lie from ids[1] to ids[2].
    EXPECT_EQ(out->DeleteRange(ids[1], ids[2]), 2);
    EXPECT_EQ(urls(ids[0], ids[3]), (std::vector<std::string>{"0:https://a/", "3:https://d/"}));
    // Not committed: dropped with the batch.
    out->Rollback();
    EXPECT_EQ(urls(ids[0], ids[3]).size(), 4u);
    // A range past the last ID removes nothing and returns 0.
    EXPECT_EQ(out->DeleteRange(ids[3] + 1, ids[3] + 100), 0);
    // Removes c and d and leaves a and b, which the count of 2 confirms.
    EXPECT_EQ(out->DeleteRange(ids[2], ids[3]), 2);
    out->Commit();
    EXPECT_EQ(table.Count(), 2);
    EXPECT_TRUE(urls(ids[2], ids[3]).empty());

    // Rows cannot be found without the table's ID, nor read from a field
    // the result lacks.
    EXPECT_THAT([&] { out->RowsInRange(0, 1, "ExtraData"); },
                ::testing::ThrowsMessage<Exception>(HasSubstr("Field 'ExtraData' not found")));
    auto noID = table.Query("SELECT LinkURL FROM Links");
    noID->Open();
    EXPECT_THAT([&] { noID->DeleteRange(0, ids[3]); },
                ::testing::ThrowsMessage<Exception>(HasSubstr("does not hold the ID field")));
    auto closed = table.Query("SELECT * FROM Links");
    // A query never opened throws rather than deleting.
    EXPECT_THROW(closed->DeleteRange(0, ids[3]), Exception);
    EXPECT_EQ(table.Count(), 2);
}

TEST_P(DBQueryTest, OpeningReadsOnlyTheRowsAskedFor) {
    auto out = table.Query("SELECT * FROM Links");
    out->Open();
    for (const char* url : {"https://1.example/", "https://2.example/", "https://3.example/"}) {
        TLinkTable::AppendLink(*out, url, 1, 0);
    }
    out->Close();
    // Every row after the first fails when it is computed, so the query can
    // be opened and appended to only if no further row is read.
    const std::string sql =
        GetParam() == TDBProvider::SQLite
            ? "SELECT *, CASE WHEN ID > (SELECT MIN(ID) FROM Links) THEN "
              "abs(ID - ID - 9223372036854775807 - 1) END AS Probe FROM Links"
            : "SELECT *, CASE WHEN ID > (SELECT MIN(ID) FROM Links) THEN 1 / (ID - ID) END "
              "AS Probe FROM Links";
    auto lazy = table.Query(sql);
    lazy->Open();
    // Open must read only the first row, or the error would come here.
    EXPECT_FALSE(lazy->Eof());
    // Appending and committing must work without reading further rows.
    TLinkTable::AppendLink(*lazy, "https://4.example/", 1, 0);
    lazy->Commit();
    EXPECT_EQ(table.Count(), 4);
    lazy->First();
    // Moving to the second row computes its Probe and must fail.
    EXPECT_FALSE(ErrorOf([&] { lazy->Next(); }).empty());
}

TEST_P(DBQueryTest, AResultIsASnapshotOfItsOpening) {
    auto out = table.Query("SELECT * FROM Links");
    out->Open();
    TLinkTable::AppendLink(*out, "https://old.example/", 1, 0);
    auto in = table.Query("SELECT * FROM Links ORDER BY ID");
    in->Open(); // commits the row above first, so it is in the result
    TLinkTable::AppendLink(*out, "https://new.example/", 1, 0);
    out->Commit();
    // The row appended after in opened is not in its result: the count stays 1, and the walk ends
    // after old.example.
    EXPECT_EQ(in->RecordCount(), 1);
    in->First();
    EXPECT_EQ(in->FieldByName("LinkURL").AsString(), "https://old.example/");
    in->Next();
    EXPECT_TRUE(in->Eof());
}

TEST_P(DBQueryTest, MisuseGivesClearMessages) {
    auto out = table.Query("SELECT * FROM Links");
    out->Open();
    TLinkTable::AppendLink(*out, "https://a.example/", 1, 0);
    out->Close();

    auto q = table.Query("SELECT ID, LinkURL, PageLevel + 1 AS NextLevel FROM Links");
    // Field access before Open gives the closed-dataset message.
    EXPECT_EQ(ErrorOf([&] { q->FieldByName("LinkURL"); }),
              "Cannot perform this operation on a closed dataset");
    q->Open();
    EXPECT_EQ(ErrorOf([&] { q->FieldByName("NoSuchField"); }), "Field 'NoSuchField' not found");
    // Field lookup ignores case.
    EXPECT_EQ(q->FieldByName("linkurl").AsString(), "https://a.example/");
    // Setting a field in browse mode is refused.
    EXPECT_EQ(ErrorOf([&] { q->FieldByName("LinkURL").SetAsString("x"); }),
              "Dataset not in edit or insert mode");
    q->Edit();
    // (PostgreSQL folds the unquoted alias to lower case.)
    EXPECT_EQ(Lower(ErrorOf([&] { q->FieldByName("NextLevel").SetAsInteger(5); })),
              "field 'nextlevel' cannot be modified");
    q->Cancel();
    q->Next();
    EXPECT_TRUE(q->Eof());
    // After Next reaches Eof there is no current row, so Edit is refused.
    EXPECT_EQ(ErrorOf([&] { q->Edit(); }), "There is no current row to edit");

    // Editing needs the table's ID in the result.
    auto noID = table.Query("SELECT LinkURL, Processed FROM Links");
    noID->Open();
    noID->Edit();
    noID->FieldByName("Processed").SetAsBoolean(true);
    // Without the table's ID in the result, Post cannot find the row. Cancel leaves the edit
    // state.
    EXPECT_THAT(ErrorOf([&] { noID->Post(); }), HasSubstr("does not hold its ID field"));
    noID->Cancel();
}

TEST_P(DBQueryTest, OpenRefusesSqlThatIsNotOneQuery) {
    auto out = table.Query("SELECT * FROM Links");
    out->Open();
    TLinkTable::AppendLink(*out, "https://a.example/", 1, 0);
    out->Close();
    // A DELETE, a SELECT followed by a DELETE, an UPDATE and empty text are each refused by Open,
    // and each leaves the query inactive.
    for (const char* sql : {"DELETE FROM Links", "SELECT * FROM Links; DELETE FROM Links",
                            "UPDATE Links SET Processed=True", ""}) {
        auto q = table.Query(sql);
        EXPECT_FALSE(ErrorOf([&] { q->Open(); }).empty()) << sql;
        EXPECT_FALSE(q->Active());
    }
    // The row is still there and still unprocessed, so none of the refused statements ran.
    EXPECT_EQ(table.Count("Processed=False"), 1);
}

// The provider's own text must come through: the missing table's name, and "syntax error" for the
// misspelled keyword.
TEST_P(DBQueryTest, DatabaseErrorsCarryTheDatabasesOwnText) {
    auto q = table.Query("SELECT * FROM NoSuchTable");
    EXPECT_THAT(Lower(ErrorOf([&] { q->Open(); })), HasSubstr("nosuchtable"));
    auto bad = table.Query("SELEC * FROM Links");
    EXPECT_THAT(Lower(ErrorOf([&] { bad->Open(); })), HasSubstr("syntax error"));
}

} // namespace
} // namespace linkvane::test

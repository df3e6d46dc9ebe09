/*
 * Checks TRecordFileSink, which writes links as JSON Lines or CSV records. A sink is built with a
 * file, a layout, a flag for link-table runs and a callback giving the page's origin.
 * BeginPage(level, parent) then yields a page whose Store calls buffer links until Finish writes
 * them. Level and parent appear only when the flag is set, and a CSV header is written only into
 * an empty file. A runner test confirms that layouts 7 and 8 name each link's source page, list
 * entry and page number.
 */
#include "runner/RecordFileSink.h"

#include "RunnerFixture.h"
#include "support/Exception.h"
#include "testlib/RecordReaders.h"
#include "testlib/TestUtil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace linkvane {
namespace {

using test::ReadCsv;
using test::ReadJsonLines;
using test::TRows;

// A missing key gives an empty string, since QJsonValue::toString returns an empty QString for it.
std::string Str(const QJsonObject& o, const char* key) {
    return o.value(QLatin1String(key)).toString().toStdString();
}

// Values that break naive formats: TABs, quotes, commas and line breaks.
const std::vector<TLinkToStore> kAwkwardLinks = {
    {"http://h/1?a=1,b=2", "He said \"hi\"", "col1\tcol2"},
    {"http://h/2", "two\r\nlines", "a, \"b\"\nc"},
    {"http://h/3", "plain", ""},
    {"http://h/\xc3\xa4", "\xc3\xbc", ""},
};

// A field is quoted only when it holds a comma, quote, CR or LF, and inner quotes are doubled.
// TABs and blanks stay unquoted.
TEST(RecordFileSinkTest, CsvRecordQuotesOnlyWhatNeedsIt) {
    const struct {
        std::vector<std::string> fields;
        const char* record;
    } cases[] = {
        {{"a", "b c", "d\te"}, "a,b c,d\te"},
        {{"", "", ""}, ",,"},
        {{"x,y"}, "\"x,y\""},
        {{"say \"so\""}, "\"say \"\"so\"\"\""},
        {{"one\r\ntwo", "cr\r", "lf\n"}, "\"one\r\ntwo\",\"cr\r\",\"lf\n\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CsvRecord(c.fields), c.record);
        // ReadCsv turns each record back into exactly the given fields, which proves the quoting
        // is reversible.
        EXPECT_EQ(ReadCsv(CsvRecord(c.fields) + "\r\n"), TRows{c.fields});
    }
}

class RecordSinkFileTest : public ::testing::Test {
protected:
    /// Stores the links as one page of level Level reached from row Parent.
    void StorePage(TLayoutType Layout, bool LinkTableRun, int Level, int Parent,
                   const std::vector<TLinkToStore>& Links) {
        // Every record on the page takes source, entry and page number 2 from this callback, as
        // the tests below check.
        TRecordFileSink sink(file, Layout, LinkTableRun, [&] {
            return TPageOrigin{"http://src/p", "entry, one", 2};
        });
        const auto page = sink.BeginPage(Level, Parent);
        for (const auto& link : Links) {
            // Store reports success for each link, yet nothing reaches the file before Finish.
            EXPECT_TRUE(page->Store(link));
        }
        page->Finish();
    }

    test::TempDir dir;
    std::string file = dir.Write("out.txt", "");
};

TEST_F(RecordSinkFileTest, JsonLinesHoldEveryFieldOfEveryLink) {
    StorePage(TLayoutType::JsonLines, false, 0, 0, kAwkwardLinks);
    // This second page has the link-table flag set, so only its record carries level 3 and parent
    // 17.
    StorePage(TLayoutType::JsonLines, true, 3, 17, {kAwkwardLinks[0]});
    const auto objects = ReadJsonLines(test::ReadFileBytes(file));
    ASSERT_EQ(objects.size(), kAwkwardLinks.size() + 1);
    for (size_t i = 0; i < kAwkwardLinks.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject& o = objects[i];
        EXPECT_EQ(Str(o, "url"), kAwkwardLinks[i].URL);
        EXPECT_EQ(Str(o, "text"), kAwkwardLinks[i].Text);
        EXPECT_EQ(Str(o, "extra"), kAwkwardLinks[i].ExtraData);
        EXPECT_EQ(Str(o, "source"), "http://src/p");
        EXPECT_EQ(Str(o, "entry"), "entry, one");
        EXPECT_EQ(o.value("page").toInt(), 2);
        EXPECT_FALSE(o.contains("level"));
        EXPECT_FALSE(o.contains("parent"));
        EXPECT_TRUE(QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs).isValid());
    }
    EXPECT_EQ(objects.back().value("level").toInt(), 3);
    EXPECT_EQ(objects.back().value("parent").toInt(), 17);
}

TEST_F(RecordSinkFileTest, CsvHasOneHeaderAndRoundTripsAwkwardValues) {
    // These are link-table runs, so each record has 10 columns. The first three hold the link,
    // then source, entry, page, an empty column, level and parent, and the last column is not
    // compared.
    StorePage(TLayoutType::Csv, true, 1, 5, kAwkwardLinks);
    StorePage(TLayoutType::Csv, true, 2, 6, {kAwkwardLinks[1]});
    const TRows rows = ReadCsv(test::ReadFileBytes(file));
    // There is one header for both pages, because the second page finds the file already holding
    // lines.
    ASSERT_EQ(rows.size(), kAwkwardLinks.size() + 2);
    EXPECT_EQ(rows[0], RecordFieldNames(true));
    for (size_t i = 0; i < kAwkwardLinks.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& r = rows[i + 1];
        ASSERT_EQ(r.size(), 10u);
        EXPECT_EQ(r[0], kAwkwardLinks[i].URL);
        EXPECT_EQ(r[1], kAwkwardLinks[i].Text);
        EXPECT_EQ(r[2], kAwkwardLinks[i].ExtraData);
        EXPECT_EQ((std::vector<std::string>(r.begin() + 3, r.end() - 1)),
                  (std::vector<std::string>{"http://src/p", "entry, one", "2", "", "1", "5"}));
    }
    EXPECT_EQ(rows.back()[7], "2");
    EXPECT_EQ(rows.back()[8], "6");
}

TEST_F(RecordSinkFileTest, CsvOfAListRunHasNoLevelOrParentAndAFileWithLinesGetsNoHeader) {
    // A file that already holds a line gets no header, and the new record has the shorter field
    // list without level and parent.
    dir.Write("out.txt", "earlier\r\n");
    StorePage(TLayoutType::Csv, false, 0, 0, {kAwkwardLinks[2]});
    const TRows rows = ReadCsv(test::ReadFileBytes(file));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], std::vector<std::string>{"earlier"});
    EXPECT_EQ(rows[1].size(), RecordFieldNames(false).size());
}

TEST_F(RecordSinkFileTest, AnUnfinishedPageLeavesNothing) {
    {
        // A null origin callback is accepted here, and the page dropped without Finish leaves the
        // file empty.
        TRecordFileSink sink(file, TLayoutType::JsonLines, false, nullptr);
        const auto page = sink.BeginPage(0, 0);
        page->Store(kAwkwardLinks[0]);
    }
    EXPECT_EQ(test::ReadFileBytes(file), "");
    TRecordFileSink missing(dir.File("missing.txt"), TLayoutType::Csv, false, nullptr);
    // BeginPage does not create the output file, so a missing one throws.
    EXPECT_THROW(missing.BeginPage(0, 0), Exception);
}

TEST_F(RunnerTest, RecordLayoutsNameTheEntryAndPageOfEachLink) {
    Page("p1.html", "<table><tr><td><a href=\"http://h/1\">a</a></td><td>x, \"y\"</td></tr></table>"
                    "<a href=\"p2.html\">Next</a>");
    Page("p2.html", "<a href=\"http://h/2\">b</a>");
    List(Url("p1.html"));
    LoadTask({{"NextPageNodeKeyword", "Next"},
              {"LinkURL_Pattern", "http://h/*"},
              {"ExtraDataRelativeNodePath", "PARENTNODE('TR').TD[2]"},
              {"LayoutType", "7"}});
    EXPECT_EQ(runner.Execute(), 2);
    const auto objects = ReadJsonLines(Output());
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(Str(objects[0], "extra"), "x, \"y\"");
    // The source is the page each link was found on, while the entry stays the list line for both
    // pages.
    EXPECT_EQ(Str(objects[0], "source"), Url("p1.html"));
    EXPECT_EQ(Str(objects[1], "source"), Url("p2.html"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Str(objects[i], "entry"), Url("p1.html"));
        EXPECT_EQ(objects[i].value("page").toInt(), i + 1);
    }

    // The file is removed so the CSV run starts on an empty file and writes its header.
    std::remove(dir.File("out.txt").c_str());
    LoadTask({{"LinkURL_Pattern", "http://h/*"}, {"LayoutType", "8"}});
    EXPECT_EQ(runner.Execute(), 1);
    // There is no level or parent in this list run. The last expected field is read from the file
    // itself, so it is not fixed in advance.
    EXPECT_EQ(ReadCsv(Output()), (TRows{RecordFieldNames(false),
                                        {"http://h/1", "a", "", Url("p1.html"), Url("p1.html"), "1",
                                         "", ReadCsv(Output())[1].back()}}));
}

} // namespace
} // namespace linkvane

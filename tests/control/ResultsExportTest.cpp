// Writing the window's result rows to a file: the quoting of the record
// files, the Task field only in a batch, and a file that cannot be written.
#include "control/ResultsExport.h"
#include "support/Exception.h"
#include "testlib/TestUtil.h"

#include <gtest/gtest.h>

namespace linkvane {
namespace {

// Each row holds task file, entry number, source page, link URL, link text and extra text. The
// first row has a comma, quotes and a newline, so it exercises every quoting rule.
const std::vector<TResultRow> Rows{
    {"a.lvt", 1, "http://h/p", "http://h/x?a=1,2", "say \"hi\"", "line 1\nline 2"},
    {"b.lvt", 2, "http://h/q", "http://h/y", "plain", ""},
};

TEST(ResultsExportTest, FieldsAreQuotedAsInTheRecordFiles) {
    // Fields with a comma, quote or newline are quoted and inner quotes doubled. The newline
    // inside a field stays a bare LF while each row ends in CRLF.
    EXPECT_EQ(ResultsExportText(Rows, TResultsExportFormat::Csv, false),
              "url,text,extra,source,entry_no\r\n"
              "\"http://h/x?a=1,2\",\"say \"\"hi\"\"\",\"line 1\nline 2\",http://h/p,1\r\n"
              "http://h/y,plain,,http://h/q,2\r\n");
    // With the batch flag set, a task column comes first in the header and in each row.
    EXPECT_EQ(ResultsExportText(Rows, TResultsExportFormat::Csv, true).substr(0, 40),
              "task,url,text,extra,source,entry_no\r\na.l");
    // JSON keys appear in alphabetical order, and text escapes use backslashes.
    EXPECT_EQ(ResultsExportText(Rows, TResultsExportFormat::JsonLines, true),
              "{\"entry_no\":1,\"extra\":\"line 1\\nline 2\",\"source\":\"http://h/p\",\"task\":"
              "\"a.lvt\",\"text\":\"say \\\"hi\\\"\",\"url\":\"http://h/x?a=1,2\"}\n"
              "{\"entry_no\":2,\"extra\":\"\",\"source\":\"http://h/q\",\"task\":\"b.lvt\","
              "\"text\":\"plain\",\"url\":\"http://h/y\"}\n");
    // With no rows, JSON Lines output is empty.
    EXPECT_EQ(ResultsExportText({}, TResultsExportFormat::JsonLines, false), "");

    // The format follows the last extension, in any case: .jsonl and .json give JSON Lines. No
    // extension or any other extension, as in r.jsonl.txt, falls back to CSV.
    for (const auto& [name, format] : {std::pair{"r.jsonl", TResultsExportFormat::JsonLines},
                                       {"R.JSON", TResultsExportFormat::JsonLines},
                                       {"r.csv", TResultsExportFormat::Csv},
                                       {"r", TResultsExportFormat::Csv},
                                       {"r.jsonl.txt", TResultsExportFormat::Csv}})
        EXPECT_EQ(ResultsExportFormatFor(name), format) << name;
}

TEST(ResultsExportTest, AFileIsReplacedWholeOrTheErrorSaysWhy) {
    test::TempDir dir;
    // The old contents are longer than the new text. Any leftover tail would show the file was not
    // replaced whole.
    const std::string file = dir.Write("rows.csv", "old contents that are longer than the new");
    ExportResultRows(file, {Rows[1]}, false);
    EXPECT_EQ(test::ReadFileBytes(file),
              "url,text,extra,source,entry_no\r\nhttp://h/y,plain,,http://h/q,2\r\n");
    const std::string nowhere = dir.File("no/such/folder/rows.csv");
    try {
        ExportResultRows(nowhere, Rows, false);
        FAIL() << "no error";
    } catch (const Exception& e) {
        // The message must start with the quoted path. The reason after the colon is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot write '" + nowhere + "': ", 0), 0u)
            << e.what();
    }
}

} // namespace
} // namespace linkvane

/*
 * Checks how result lines are built and how result files take them. BuildLinkLine lays out one
 * link according to the layout type, and OneLine folds line breaks inside values. TOutputTextFile
 * and TResultPage hold a page's lines in memory and append them only on Close, each ended with
 * CRLF. A page that does not fit on the disk is taken back from both of TResultPage's files, while
 * lines another writer appended meanwhile are kept. The last tests cover how list files are split
 * into entries and read as 8-bit or UTF-16 text.
 */
#include "runner/OutputFiles.h"
#include "runner/EntryList.h"

#include "support/Exception.h"
#include "testlib/TestUtil.h"

#include <gtest/gtest.h>

namespace linkvane {
namespace {

// Layout numbers 9 and 0 from TypeFromFileNumber give an empty line. When extra data is set, it
// follows a TAB, even for those numbers and for TwoFiles, whose line otherwise holds only the
// text.
TEST(OutputFilesTest, LinkLineOfEveryLayout) {
    const struct {
        TLayoutType layout;
        const char* extra;
        const char* line;
    } cases[] = {
        {TLayoutType::LinkURL, "", "http://u/"},
        {TLayoutType::LinkText, "", "Text"},
        {TLayoutType::URLTabText, "", "http://u/\tText"},
        {TLayoutType::TextTabURL, "", "Text\thttp://u/"},
        {TLayoutType::TwoFiles, "", "Text"},
        {TLayoutType::SourceTabURL, "", "http://src/\thttp://u/"},
        {TypeFromFileNumber<TLayoutType>(9), "", ""},
        {TypeFromFileNumber<TLayoutType>(0), "", ""},
        {TLayoutType::LinkURL, "ex", "http://u/\tex"},
        {TLayoutType::TwoFiles, "ex", "Text\tex"},
        {TypeFromFileNumber<TLayoutType>(9), "ex", "\tex"},
    };
    for (const auto& c : cases) {
        // The streamed layout number and extra data name the failing case in the test output.
        EXPECT_EQ(BuildLinkLine(c.layout, "http://u/", "Text", c.extra, "http://src/"), c.line)
            << FileNumber(c.layout) << " " << c.extra;
    }
}

TEST(OutputFilesTest, LineBreaksInsideValuesBecomeOneBlank) {
    // A run of CR and LF characters, such as "\n\n" or "\r\n", becomes a single blank rather than
    // one blank per character.
    EXPECT_EQ(OneLine("a\r\nb\n\nc\rd"), "a b c d");
    EXPECT_EQ(OneLine("\nlead"), " lead");
    EXPECT_EQ(OneLine("tab\tstays"), "tab\tstays");
    // BuildLinkLine folds the breaks in both the text and the extra data, so one link always stays
    // on one line.
    EXPECT_EQ(BuildLinkLine(TLayoutType::URLTabText, "http://u/", "two\r\nlines", "ex\ntra", ""),
              "http://u/\ttwo lines\tex tra");
}

TEST(OutputFilesTest, AppendCreatesFoldersAndNeverEmpties) {
    test::TempDir dir;
    const std::string name = dir.File("deep/er/out_URL.txt");
    // Neither folder exists yet: the append creates "deep/er" and the file, then ends each line
    // with CRLF.
    AppendLineToFile(name, "one");
    AppendLineToFile(name, "two");
    EXPECT_EQ(test::ReadFileBytes(name), "one\r\ntwo\r\n");

    TOutputTextFile file;
    // Opening an existing file keeps its content, and the page is added after it.
    file.OpenForAppend(name);
    file.WriteLine("three");
    file.Close();
    EXPECT_EQ(test::ReadFileBytes(name), "one\r\ntwo\r\nthree\r\n");
}

TEST(OutputFilesTest, OpeningAMissingFileFails) {
    test::TempDir dir;
    TOutputTextFile file;
    // OpenForAppend creates nothing, so a missing file is an error, unlike with AppendLineToFile.
    EXPECT_EQ(test::ErrorOf([&] { file.OpenForAppend(dir.File("missing.txt")); }),
              "File not found");
    EXPECT_THROW(file.OpenForAppend(""), Exception);
    // A folder cannot be created below a file.
    const std::string blocker = dir.Write("blocker", "");
    // The message names the full path and the system's reason when a path part is a regular file.
    EXPECT_EQ(test::ErrorOf([&] { CreateFileIfMissing(blocker + "/sub/out.txt"); }),
              "Cannot write '" + blocker + "/sub/out.txt': Not a directory");
}

TEST(OutputFilesTest, APageStartsOnALineOfItsOwn) {
    const struct {
        std::string before, after;
    } cases[] = {
        {"", "x\r\n"},           {"abc", "abc\r\nx\r\n"},     {"abc\r", "abc\r\nx\r\n"},
        {"abc\n", "abc\nx\r\n"}, {"abc\r\n", "abc\r\nx\r\n"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        const std::string name = dir.Write("out.txt", c.before);
        TOutputTextFile file;
        file.OpenForAppend(name);
        file.WriteLine("x");
        file.Close();
        EXPECT_EQ(test::ReadFileBytes(name), c.after) << c.before;
    }
    // A page without lines changes nothing, not even an unended line.
    const std::string name = dir.Write("out.txt", "abc");
    TOutputTextFile file;
    file.OpenForAppend(name);
    // Close with no lines written adds no line break.
    file.Close();
    EXPECT_EQ(test::ReadFileBytes(name), "abc");
}

TEST(OutputFilesTest, LinesReachTheFilesOnlyWhenThePageIsDone) {
    test::TempDir dir;
    const std::string main = dir.Write("out.txt", "old\r\n");
    const std::string second = dir.File("sub/out_URL.txt");
    {
        TOutputTextFile file;
        file.OpenForAppend(main);
        // WriteLine only buffers: the file still holds just "old\r\n".
        file.WriteLine("a");
        EXPECT_EQ(test::ReadFileBytes(main), "old\r\n");
        // Gone without Close: an error cut the page short.
    }
    EXPECT_EQ(test::ReadFileBytes(main), "old\r\n");
    TResultPage page;
    // Open pairs the main file with the second one, here in a folder that does not exist yet.
    page.Open(main, second);
    page.WriteSecondLine("http://u/1");
    page.WriteLine("one");
    page.WriteSecondLine("http://u/2");
    page.WriteLine("two");
    EXPECT_EQ(test::ReadFileBytes(main), "old\r\n");
    // Up to Close, the second file is still empty as well.
    EXPECT_EQ(test::ReadFileBytes(second), "");
    page.Close();
    // Close appends each buffered line to its own file in the order written.
    EXPECT_EQ(test::ReadFileBytes(main), "old\r\none\r\ntwo\r\n");
    EXPECT_EQ(test::ReadFileBytes(second), "http://u/1\r\nhttp://u/2\r\n");
}

/// Result files on a small disk that fills up or turns read-only.
class SmallDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a mountable small disk, the test is skipped with the reason Why gives.
        if (!disk.Mounted()) {
            GTEST_SKIP() << disk.Why();
        }
    }
    test::TSmallDisk disk{256 * 1024};
};

TEST_F(SmallDiskTest, APageThatDoesNotFitIsTakenBackFromBothFiles) {
    const std::string main = disk.File("out.txt");
    const std::string second = disk.File("out_URL.txt");
    test::WriteFileBytes(main, "old text\r\n");
    test::WriteFileBytes(second, "http://old/\r\n");
    disk.Fill();
    // Each file has most of a memory page left: the second file's lines fit
    // there in one case, the main file's lines never do.
    const struct {
        std::string secondLine;
        std::string failing;
    } cases[] = {{std::string(40, 'u'), second}, {"u", main}};
    for (const auto& c : cases) {
        TResultPage page;
        page.Open(main, second);
        for (int i = 0; i < 1000; ++i) {
            page.WriteSecondLine(c.secondLine);
            page.WriteLine(std::string(60, 't'));
        }
        EXPECT_EQ(test::ErrorOf([&] { page.Close(); }),
                  "Cannot write '" + c.failing + "': No space left on device");
        EXPECT_EQ(test::ReadFileBytes(main), "old text\r\n");
        // The lines already written to the second file are removed again.
        EXPECT_EQ(test::ReadFileBytes(second), "http://old/\r\n");
    }
    // With room again, the same page goes in whole.
    disk.Free();
    TResultPage page;
    page.Open(main, second);
    for (int i = 0; i < 1000; ++i) {
        page.WriteSecondLine("u");
        page.WriteLine(std::string(60, 't'));
    }
    page.Close();
    // The main file holds 10 old bytes plus 1000 lines of 60 characters and CRLF, which is 62
    // bytes each.
    EXPECT_EQ(test::ReadFileBytes(main).size(), 10u + 1000u * 62u);
    EXPECT_EQ(test::ReadFileBytes(second).size(), 13u + 1000u * 3u);
}

// Another process appended a page after this one opened the file: a page
// that does not fit takes back only its own lines, never the other's.
TEST_F(SmallDiskTest, AFailedPageKeepsThePagesOfAnotherWriter) {
    const std::string shared = disk.File("shared.txt");
    test::WriteFileBytes(shared, "first\r\n");
    TOutputTextFile failing;
    failing.OpenForAppend(shared);
    for (int i = 0; i < 1000; ++i) {
        failing.WriteLine(std::string(60, 'f'));
    }
    TOutputTextFile other;
    other.OpenForAppend(shared);
    other.WriteLine("other page");
    // The other writer's page goes in first, right after "first".
    other.Close();
    disk.Fill();
    EXPECT_EQ(test::ErrorOf([&] { failing.Close(); }),
              "Cannot write '" + shared + "': No space left on device");
    // Only the failing page's partly written bytes are removed, so the other page stays after it.
    EXPECT_EQ(test::ReadFileBytes(shared), "first\r\nother page\r\n");
}

TEST_F(SmallDiskTest, AReadOnlyDiskIsNamedWithItsReason) {
    const std::string existing = disk.File("out.txt");
    test::WriteFileBytes(existing, "old\r\n");
    // Skipped where the disk cannot be turned read-only.
    if (!disk.MakeReadOnly()) {
        GTEST_SKIP() << "cannot make the small disk read-only here";
    }
    TOutputTextFile file;
    EXPECT_EQ(test::ErrorOf([&] { file.OpenForAppend(existing); }),
              "Cannot write '" + existing + "': Read-only file system");
    const std::string fresh = disk.File("new/out.txt");
    // Creating a file in a new folder fails the same way, naming the full path.
    EXPECT_EQ(test::ErrorOf([&] { CreateFileIfMissing(fresh); }),
              "Cannot write '" + fresh + "': Read-only file system");
    EXPECT_EQ(test::ReadFileBytes(existing), "old\r\n");
}

// CR, LF and CRLF each end a line. A final break adds no empty entry, but empty lines between
// others are kept, and blanks and dots are left as they are.
TEST(EntryListTest, LineRules) {
    const struct {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"\n", {""}},
        {" .  \n.", {" .  ", "."}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitEntryLines(QString::fromUtf8(c.text)), c.lines) << c.text;
    }
}

TEST(EntryListTest, ReadsEightBitAndUtf16FilesUpToANul) {
    test::TempDir dir;
    // The length argument keeps the embedded NUL. Reading stops there, so "c" and "d" are never
    // entries.
    const std::string utf8 = dir.Write("u8.txt", std::string("http://a/\xC3\xA4\r\nb\0c\nd", 19));
    EXPECT_EQ(ReadEntryListFile(utf8, false),
              (QStringList{QString::fromUtf8("http://a/\xC3\xA4"), "b"}));

    // UTF-16 LE with a byte-order mark, which stays part of the first entry.
    const std::u16string text = u"\uFEFFx\r\ny\u00E9\n";
    std::string bytes;
    // Each UTF-16 unit is written low byte first, which makes the file little-endian.
    for (char16_t ch : text) {
        bytes += static_cast<char>(ch & 0xFF);
        bytes += static_cast<char>(ch >> 8);
    }
    const std::string utf16 = dir.Write("u16.txt", bytes);
    EXPECT_EQ(ReadEntryListFile(utf16, true),
              (QStringList{QString(QChar(0xFEFF)) + "x", QString::fromUtf16(u"y\u00E9")}));
}

TEST(EntryListTest, MissingFileMessage) {
    EXPECT_EQ(test::ErrorOf([] { ReadEntryListFile("/no/such/list.txt", false); }),
              "Cannot open file \"/no/such/list.txt\". No such file or directory");
    // An empty name and a directory both fail with an Exception.
    EXPECT_THROW(ReadEntryListFile("", false), Exception);
    EXPECT_THROW(ReadEntryListFile("/tmp", false), Exception);
}

} // namespace
} // namespace linkvane

// URL lists that are no lists: lines past their bound, files without line
// ends, and a list awaited on a pipe when the user asks to stop.
#include "runner/EntryList.h"
#include "support/Exception.h"
#include "support/StopRequests.h"
#include "testlib/TestUtil.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace linkvane {
namespace {

std::string Utf16(const std::u16string& Text) {
    std::string bytes;
    for (char16_t ch : Text) {
        bytes += static_cast<char>(ch & 0xFF);
        bytes += static_cast<char>(ch >> 8);
    }
    return bytes;
}

TEST(EntryListBounds, LongLinesAndFilesWithoutLineEndsAreRefused) {
    const std::string longest(MaxListLineBytes, 'x');
    const struct {
        const char* Name;
        std::string Bytes;
        bool Unicode;
        int Entries;       // when read
        const char* Error; // else, after the file's name
    } cases[] = {
        {"the longest line", "a\n" + longest + "\n", false, 2, nullptr},
        {"a line one byte longer", "a\n" + longest + "x\n", false, 0,
         "Line 2 of the URL list \"%s\" is longer than 64 KB"},
        {"CR LF is one break, CR CR two", "a\r\n\r\r" + longest + "x", false, 0,
         "Line 4 of the URL list \"%s\" is longer than 64 KB"},
        {"a short list without a line end", "http://a/", false, 1, nullptr},
        {"no line end in the first 64 KB", longest + "x\nb\n", false, 0,
         "\"%s\" is not a URL list: its first 64 KB hold no line end"},
        {"NULs only", std::string(3 * MaxListLineBytes, '\0'), false, 0,
         "\"%s\" is not a URL list: its first 64 KB hold no line end"},
        {"a NUL, then a line end", std::string("a\0\nb", 4) + std::string(MaxListLineBytes, '\0'),
         false, 1, nullptr},
        {"UTF-16 lines count bytes",
         Utf16(u"a\n") + Utf16(std::u16string(MaxListLineBytes / 2 + 1, u'x')), true, 0,
         "Line 2 of the URL list \"%s\" is longer than 64 KB"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = dir.Write("list.txt", c.Bytes);
        if (!c.Error) {
            EXPECT_EQ(ReadEntryListFile(file, c.Unicode).size(), c.Entries);
            continue;
        }
        EXPECT_EQ(test::ErrorOf([&] { ReadEntryListFile(file, c.Unicode); }),
                  FormatMessage(c.Error, {file}));
    }
    // A device without end is judged by its first 64 KB, not read on.
    EXPECT_EQ(test::ErrorOf([] { ReadEntryListFile("/dev/zero", false); }),
              "\"/dev/zero\" is not a URL list: its first 64 KB hold no line end");
}

TEST(EntryListBounds, AListAwaitedOnAPipeGivesWayToAStop) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int savedStdin = ::dup(STDIN_FILENO);
    ::dup2(ends[0], STDIN_FILENO);
    std::string error;
    std::thread reader([&] { error = test::ErrorOf([] { ReadEntryListFile("-", false); }); });
    // A first line, read once the reader is under way; then the writer
    // goes quiet and keeps the pipe open.
    const std::string first = "http://a/\n";
    ASSERT_EQ(::write(ends[1], first.data(), first.size()), ssize_t(first.size()));
    for (int waiting = 1; waiting > 0;) {
        ::ioctl(ends[0], FIONREAD, &waiting);
        std::this_thread::yield();
    }
    NoteStopRequest();
    reader.join();
    ::dup2(savedStdin, STDIN_FILENO);
    ::close(savedStdin);
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_EQ(error, "Reading the URL list \"-\" was stopped");
}

} // namespace
} // namespace linkvane

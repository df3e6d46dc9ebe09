// The recent files list behind the Reopen menu: its INI file, the letter-case
// rules of AddFile, the longest list and the entry the menu hides.
#include "task/RecentFilesList.h"
#include "support/LogFile.h"
#include "testlib/TestUtil.h"

#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>

namespace linkvane {
namespace {

using Names = std::vector<std::string>;

class RecentFilesListTest : public ::testing::Test {
protected:
    TRecentFilesList NewList() { return TRecentFilesList(dir.Path() + "/"); }
    std::string Ini() const { return dir.File("RecentFiles.ini"); }
    bool IniExists() const { return std::filesystem::exists(Ini()); }
    /// Writes the list's INI file with Names under FileName_0, FileName_1, ...
    void WriteIni(const Names& Files) const {
        std::string text = "[Linkvane]\r\n";
        for (size_t i = 0; i < Files.size(); ++i)
            text += "FileName_" + std::to_string(i) + "=" + Files[i] + "\r\n";
        dir.Write("RecentFiles.ini", text);
    }
    /// The list a fresh reader finds in the INI file.
    Names Reread() {
        TRecentFilesList list = NewList();
        list.ReadList();
        return list.Files();
    }

    test::TempDir dir;
};

TEST_F(RecentFilesListTest, AddFilePutsTheNameOnTopByTheLetterCaseRules) {
    Names ten;
    for (int i = 9; i >= 0; --i)
        ten.push_back("/t/n" + std::to_string(i) + ".lvt");
    Names tenNewest = {"/t/n10.lvt"};
    tenNewest.insert(tenNewest.end(), ten.begin(), ten.end() - 1);
    struct TCase {
        const char* What;
        Names Start;
        std::string Added;
        Names Expected;
    };
    const TCase cases[] = {
        {"a new name", {"/t/a.lvt", "/t/b.lvt"}, "/t/c.lvt", {"/t/c.lvt", "/t/a.lvt", "/t/b.lvt"}},
        {"the first name of all", {}, "/t/a.lvt", {"/t/a.lvt"}},
        {"the name on top", {"/t/a.lvt", "/t/b.lvt"}, "/t/a.lvt", {"/t/a.lvt", "/t/b.lvt"}},
        {"the top name in another case stays as listed",
         {"/t/a.lvt", "/t/b.lvt"},
         "/T/A.LVT",
         {"/t/a.lvt", "/t/b.lvt"}},
        {"a lower name in another case moves up in its new case",
         {"/t/a.lvt", "/t/b.lvt", "/t/c.lvt"},
         "/t/B.lvt",
         {"/t/B.lvt", "/t/a.lvt", "/t/c.lvt"}},
        {"letters beyond ASCII compare without case too",
         {"/t/x.lvt", "/t/Übersicht.lvt"},
         "/t/übersicht.lvt",
         {"/t/übersicht.lvt", "/t/x.lvt"}},
        {"the eleventh name drops the oldest", ten, "/t/n10.lvt", tenNewest},
        {"a name on the list moves up without dropping one",
         ten,
         "/t/n0.lvt",
         {"/t/n0.lvt", "/t/n9.lvt", "/t/n8.lvt", "/t/n7.lvt", "/t/n6.lvt", "/t/n5.lvt", "/t/n4.lvt",
          "/t/n3.lvt", "/t/n2.lvt", "/t/n1.lvt"}},
        {"a blank name changes nothing", {"/t/a.lvt"}, "  ", {"/t/a.lvt"}},
        {"an empty name changes nothing", {"/t/a.lvt"}, "", {"/t/a.lvt"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        WriteIni(c.Start);
        TRecentFilesList list = NewList();
        list.ReadList();
        int changes = 0;
        list.OnChanged = [&] { ++changes; };
        // Every real change, and the name already on top too, writes the file.
        std::filesystem::remove(Ini());
        list.AddFile(c.Added);
        EXPECT_EQ(list.Files(), c.Expected);
        const bool blank = c.Added.find_first_not_of(' ') == std::string::npos;
        EXPECT_EQ(changes, blank ? 0 : 1);
        EXPECT_EQ(IniExists(), !blank);
        if (!blank) {
            EXPECT_EQ(Reread(), c.Expected);
        }
    }
}

TEST_F(RecentFilesListTest, TheFileHoldsOneKeyAPositionAndNeverLosesOne) {
    TRecentFilesList list = NewList();
    for (int i = 0; i < 11; ++i)
        list.AddFile("/t/n" + std::to_string(i) + ".lvt");
    const std::string text = test::ReadFileBytes(Ini());
    EXPECT_EQ(text.rfind("[Linkvane]\r\nFileName_0=/t/n10.lvt\r\nFileName_1=/t/n9.lvt\r\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("FileName_9=/t/n1.lvt\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("FileName_10"), std::string::npos) << text;

    // A shorter list leaves the keys beyond it in the file, and the next
    // reader takes them up again.
    WriteIni({"/t/a.lvt", "/t/b.lvt", "/t/c.lvt"});
    TRecentFilesList shorter = NewList();
    shorter.MaxCount = 2;
    shorter.ReadList();
    shorter.AddFile("/t/d.lvt");
    EXPECT_EQ(shorter.Files(), (Names{"/t/d.lvt", "/t/a.lvt"}));
    EXPECT_EQ(Reread(), (Names{"/t/d.lvt", "/t/a.lvt", "/t/c.lvt"}));

    // Other lines of the file stay.
    dir.Write("RecentFiles.ini",
              "; kept\r\n[Other]\r\nX=1\r\n[Linkvane]\r\nFileName_0=/t/a.lvt\r\n");
    TRecentFilesList kept = NewList();
    kept.ReadList();
    kept.AddFile("/t/b.lvt");
    EXPECT_EQ(test::ReadFileBytes(Ini()),
              "; kept\r\n[Other]\r\nX=1\r\n[Linkvane]\r\nFileName_0=/t/b.lvt\r\n"
              "FileName_1=/t/a.lvt\r\n");
}

TEST_F(RecentFilesListTest, ReadingTakesEveryValueOfTheSectionInFileOrder) {
    dir.Write("RecentFiles.ini", "; a comment\r\n"
                                 "[Other]\r\n"
                                 "FileName_0=/t/other.lvt\r\n"
                                 "[linkvane]\r\n"
                                 "Last=/t/x.lvt\r\n"
                                 "  FileName_0 = \"/t/with blank.lvt\"  \r\n"
                                 "; FileName_9=/t/commented.lvt\r\n"
                                 "FileName_1=\r\n"
                                 "no value here\r\n"
                                 "FileName_2=/t/c.lvt\r\n"
                                 "[Linkvane]\r\n"
                                 "FileName_0=/t/second-section.lvt\r\n");
    TRecentFilesList list = NewList();
    list.ReadList();
    EXPECT_EQ(list.Files(), (Names{"/t/x.lvt", "/t/with blank.lvt", "", "/t/c.lvt"}));
    // An empty name has no menu entry; the others keep their positions.
    const std::vector<TRecentFileEntry> entries = list.MenuEntries(false);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (TRecentFileEntry{0, "/t/x.lvt", "0 /t/x.lvt", true}));
    EXPECT_EQ(entries[1], (TRecentFileEntry{1, "/t/with blank.lvt", "1 /t/with blank.lvt", true}));
    EXPECT_EQ(entries[2], (TRecentFileEntry{3, "/t/c.lvt", "3 /t/c.lvt", true}));
}

TEST_F(RecentFilesListTest, AMissingFileGivesAnEmptyListAndIsMadeByTheFirstName) {
    TRecentFilesList list = NewList();
    list.ReadList();
    EXPECT_TRUE(list.Files().empty());
    EXPECT_FALSE(IniExists());
    list.AddFile("/t/a.lvt");
    EXPECT_TRUE(IniExists());
    // Reading again without the file keeps what the list holds.
    std::filesystem::remove(Ini());
    list.ReadList();
    EXPECT_EQ(list.Files(), (Names{"/t/a.lvt"}));

    // Nor need its folder exist: a fresh user's configuration folder.
    TRecentFilesList fresh(dir.Path() + "/config/linkvane/");
    fresh.AddFile("/t/b.lvt");
    EXPECT_TRUE(std::filesystem::exists(dir.File("config/linkvane/RecentFiles.ini")));
}

TEST_F(RecentFilesListTest, TheMenuHidesTheTopNameOnceItWasBuilt) {
    struct TCase {
        Names Files;
        bool MenuHadItems;
        std::vector<bool> Visible;
    };
    const TCase cases[] = {
        // The first build after start-up shows the file used last too.
        {{"/t/a.lvt", "/t/b.lvt"}, false, {true, true}},
        // Later the top name is the task just opened or saved.
        {{"/t/a.lvt", "/t/b.lvt"}, true, {false, true}},
        // A single name is shown even when it is the open task.
        {{"/t/a.lvt"}, true, {true}},
        {{}, true, {}},
    };
    for (const TCase& c : cases) {
        WriteIni(c.Files);
        TRecentFilesList list = NewList();
        list.ReadList();
        std::vector<bool> visible;
        for (const TRecentFileEntry& entry : list.MenuEntries(c.MenuHadItems))
            visible.push_back(entry.Visible);
        EXPECT_EQ(visible, c.Visible) << c.Files.size() << " " << c.MenuHadItems;
    }
}

TEST_F(RecentFilesListTest, AListThatCannotBeWrittenIsKeptInMemoryAndLogged) {
    test::TempDir logs;
    SetLogDir(logs.Path());
    // A folder that cannot be made: a file takes its place.
    dir.Write("blocked", "");
    TRecentFilesList list(dir.File("blocked/sub") + "/");
    bool changed = false;
    list.OnChanged = [&] { changed = true; };
    EXPECT_NO_THROW(list.AddFile("/t/a.lvt"));
    EXPECT_EQ(list.Files(), (Names{"/t/a.lvt"}));
    EXPECT_TRUE(changed);
    const std::string log = test::ReadFileBytes(LogFileName(std::time(nullptr)));
    EXPECT_NE(log.find("Unable to write to " + dir.File("blocked/sub/RecentFiles.ini")),
              std::string::npos)
        << log;
    SetLogDir("");
    // Writing the list on request raises the error.
    EXPECT_EQ(test::ErrorOf([&] { list.SaveList(); }),
              "Unable to write to " + dir.File("blocked/sub/RecentFiles.ini"));
}

} // namespace
} // namespace linkvane

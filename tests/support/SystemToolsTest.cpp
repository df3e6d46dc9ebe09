/*
 * Tests system helpers that build a version text from an os-release file and the kernel, choose
 * per-user and per-program folders from XDG variables and the executable's place, rewrite a file
 * in place, and append a folder to PATH in an environment.d file. Tests that change HOME or XDG
 * variables save them first and put them back at the end, unsetting any that had been unset. The
 * PATH tests check the file text after each call, what gets refused, and that a failed write
 * leaves the old file and nothing else in its folder.
 */
#include "support/SystemTools.h"

#include "testlib/TestUtil.h"

#include <QByteArray>
#include <QtGlobal>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace linkvane {
namespace {

TEST(SystemToolsTest, SystemVersionText) {
    test::TempDir dir;
    struct Case {
        std::string OsRelease, KernelName, KernelRelease, Text;
    };
    // PRETTY_NAME wins when it is set; otherwise NAME and VERSION are joined, and the Fedora case
    // shows single quotes, double quotes and backslash escapes being removed. An empty PRETTY_NAME
    // falls through, and with NAME absent only the VERSION 2 is left. The kernel part is added
    // only when a release is given, and an empty file gives the kernel name.
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\n"
         "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Linux", "6.1.0-18-amd64", "Debian GNU/Linux 12 (bookworm) (Kernel 6.1.0-18-amd64)"},
        {"# made by hand\nNAME='Fedora Linux'\nVERSION=\"39 (Workstation \\\"Edition\\\")\"\n",
         "Linux", "6.5.6", "Fedora Linux 39 (Workstation \"Edition\") (Kernel 6.5.6)"},
        {"NAME=Alpine\r\nID=alpine\r\n", "Linux", "", "Alpine"},
        {"PRETTY_NAME=\"\"\nVERSION=\"2\"\n", "Linux", "5.4", "2 (Kernel 5.4)"},
        {"", "Linux", "5.4", "Linux (Kernel 5.4)"},
        {"", "", "", "Unknown Platform"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string file = dir.Write("os-release" + std::to_string(++n), c.OsRelease);
        EXPECT_EQ(SystemVersionText(file, c.KernelName, c.KernelRelease), c.Text) << c.OsRelease;
    }
    // A missing file behaves like an empty one.
    EXPECT_EQ(SystemVersionText(dir.File("missing"), "", ""), "Unknown Platform");
    EXPECT_EQ(SystemVersionText(dir.File("missing"), "Linux", "6.1"), "Linux (Kernel 6.1)");

    // The running system names itself and its kernel.
    const std::string running = SystemVersionText();
    EXPECT_NE(running.find(" (Kernel "), std::string::npos) << running;
    // rfind from position 0 tests for a prefix, so this checks that the text does not start with
    // Unknown Platform.
    EXPECT_NE(running.rfind("Unknown Platform", 0), 0u) << running;
}

TEST(SystemToolsTest, UserEnvironmentFileFollowsXdgConfigHome) {
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", "/home/u");
    qputenv("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(UserEnvironmentFile(), "/cfg/environment.d/linkvane.conf");
    // A relative XDG_CONFIG_HOME is ignored, just like an unset one, and HOME/.config is used
    // instead.
    qputenv("XDG_CONFIG_HOME", "relative/cfg");
    EXPECT_EQ(UserEnvironmentFile(), "/home/u/.config/environment.d/linkvane.conf");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserEnvironmentFile(), "/home/u/.config/environment.d/linkvane.conf");
    qputenv("HOME", oldHome);
    // isNull tells an unset variable apart from an empty one; the variable was unset above, so it
    // is set again only if it had a value before.
    if (!oldConfig.isNull()) {
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }
}

TEST(SystemToolsTest, ProgramFoldersBesideTheExecutableOnlyInAPortableCopy) {
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", "/home/u");
    qputenv("XDG_STATE_HOME", "/st");
    qunsetenv("XDG_CONFIG_HOME");

    // A folder we can write (as an installed program's folder is for root)
    // is no reason to write there.
    test::TempDir prefix;
    const std::string bin = prefix.Path() + "/bin/";
    prefix.Write("bin/linkvane-cli", "");
    // Without the marker file the folders follow XDG: state goes under XDG_STATE_HOME, config goes
    // under HOME/.config because XDG_CONFIG_HOME is unset, and data comes from share/linkvane
    // beside bin.
    TProgramFolders installed = ProgramFoldersFor(bin);
    EXPECT_FALSE(installed.Portable);
    EXPECT_EQ(installed.StateDir, "/st/linkvane/");
    EXPECT_EQ(installed.ConfigDir, "/home/u/.config/linkvane/");
    EXPECT_EQ(installed.DataDirs, std::vector<std::string>{prefix.Path() + "/share/linkvane/"});

    // With the marker beside the program, state and config move into bin, and bin is searched for
    // data before the share folder.
    prefix.Write(std::string("bin/") + PortableMarkerFileName, "");
    const TProgramFolders portable = ProgramFoldersFor(bin);
    EXPECT_TRUE(portable.Portable);
    EXPECT_EQ(portable.StateDir, bin);
    EXPECT_EQ(portable.ConfigDir, bin);
    EXPECT_EQ(portable.DataDirs,
              (std::vector<std::string>{bin, prefix.Path() + "/share/linkvane/"}));

    // The build tree is a portable copy: the tests' own programs lie there.
    EXPECT_TRUE(ProgramFoldersFor(ExecutableDir()).Portable);
    EXPECT_EQ(ProgramStateDir(), ExecutableDir());

    qputenv("HOME", oldHome);
    // Restores the old value, or unsets the variable if it was unset before.
    oldState.isNull() ? qunsetenv("XDG_STATE_HOME") : qputenv("XDG_STATE_HOME", oldState);
    if (!oldConfig.isNull()) {
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }
}

TEST(SystemToolsTest, ReplaceFileContentsKeepsLinksAndPermissions) {
    test::TempDir dir;
    const std::string real = dir.Write("real.conf", "old");
    // The permissions are narrowed first so the test can see them survive the rewrite.
    std::filesystem::permissions(real, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
    const std::string link = dir.File("link.conf");
    std::filesystem::create_symlink(real, link);
    // Writing through the link changes the target's bytes, while the link stays a link and the
    // target keeps its mode.
    ASSERT_TRUE(ReplaceFileContents(link, "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(test::ReadFileBytes(real), "new");
    EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(ReplaceFileContents(dir.File("no/such/folder/x.conf"), "new"));
}

class AppendToPathTest : public ::testing::Test {
protected:
    std::string Failure(const std::string& Directory) {
        return test::ErrorOf([&] { AppendToPathFile(m_file, Directory); });
    }
    std::string Contents() const { return test::ReadFileBytes(m_file); }

    test::TempDir m_dir;
    // Initialized from m_dir, which is declared first. The config folders do not exist yet, so the
    // first call has to create them.
    std::string m_file = m_dir.File("config/environment.d/linkvane.conf");
};

TEST_F(AppendToPathTest, AppendsOnceAndByExactText) {
    // No file yet: the session's PATH is kept in front.
    AppendToPathFile(m_file, "/opt/lv/");
    EXPECT_EQ(Contents(), "PATH=$PATH:/opt/lv/\n");
    AppendToPathFile(m_file, "/opt/lv/");
    EXPECT_EQ(Contents(), "PATH=$PATH:/opt/lv/\n");
    // The test is case-sensitive, as the file system is.
    AppendToPathFile(m_file, "/OPT/LV/");
    EXPECT_EQ(Contents(), "PATH=$PATH:/opt/lv/:/OPT/LV/\n");
    // Part of an entry already counts as present.
    AppendToPathFile(m_file, "/opt/lv");
    EXPECT_EQ(Contents(), "PATH=$PATH:/opt/lv/:/OPT/LV/\n");
    // An empty folder name adds nothing either.
    AppendToPathFile(m_file, "");
    EXPECT_EQ(Contents(), "PATH=$PATH:/opt/lv/:/OPT/LV/\n");
}

TEST_F(AppendToPathTest, KeepsTheOtherLinesAndChangesTheLastPathLine) {
    m_dir.Write("config/environment.d/linkvane.conf",
                "# mine\r\nEDITOR=vi\nPATH=/bin\nPATH=$PATH:/usr/games\nLANG=C");
    AppendToPathFile(m_file, "/opt/lv/");
    // Of the two PATH lines only the last is extended; CRLF endings become LF, and the last line
    // gains a line end.
    EXPECT_EQ(Contents(), "# mine\nEDITOR=vi\nPATH=/bin\nPATH=$PATH:/usr/games:/opt/lv/\nLANG=C\n");
}

TEST_F(AppendToPathTest, RefusesWhatWouldBreakTheFile) {
    m_dir.Write("config/environment.d/linkvane.conf", "PATH=$PATH:/a\n");
    // A ":" would make two entries; a line break would start a new assignment.
    for (const std::string dir : {"/opt/a:b/", "/opt/x\nLD_PRELOAD=/tmp/evil.so", "/opt/\r"}) {
        EXPECT_EQ(Failure(dir), "Failed to set data for 'Path'");
    }
    EXPECT_EQ(Contents(), "PATH=$PATH:/a\n");
}

TEST_F(AppendToPathTest, FailedWriteLeavesTheOldFile) {
    // The folder cannot be made: its place is taken by a file.
    const std::string blocked = m_dir.Write("blocked", "x") + "/environment.d/linkvane.conf";
    EXPECT_EQ(test::ErrorOf([&] { AppendToPathFile(blocked, "/opt/lv/"); }),
              "Failed to set data for 'Path'");

    // The new file cannot be written in full (a file size limit stops root too).
    const std::string old = "PATH=$PATH:" + std::string(100, 'o') + "\n";
    m_dir.Write("config/environment.d/linkvane.conf", old);
    rlimit saved{};
    // The current limit is saved so it can be put back right after the call.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes an over-limit write fail with an error instead of ending the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Fifty bytes is below the old file's 112 bytes and below its longer replacement, so the new
    // file cannot be written in full.
    limited.rlim_cur = 50;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::string message = Failure("/opt/lv/");
    // The limit and the handler are restored before any check, so a failed expectation cannot
    // leave them in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(message, "Failed to set data for 'Path'");
    EXPECT_EQ(Contents(), old);
    // Nothing half-written is left beside it.
    const auto folder = std::filesystem::path(m_file).parent_path();
    // Exactly one entry means the config file stands alone in its folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
}

} // namespace
} // namespace linkvane

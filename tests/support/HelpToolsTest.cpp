/*
 * Checks how the help helpers turn a document name, a command line or an address into a desktop
 * action, using a recording desktop so opens and launches can be read back instead of happening.
 * PlanOpenDocument and PlanShellOpen are tested as plain plans, while OpenDocument, RunProcess,
 * OpenInBrowser and the help menu commands are tested by what reaches the recorder. Several tests
 * make a temporary folder current, because whether a relative name exists decides its quoting, and
 * relative names become local-file URLs in that folder. One test uses the real XDG desktop to see
 * a program start, be waited for, and fail.
 */
#include "support/HelpTools.h"

#include "support/ProductInfo.h"
#include "support/SystemTools.h"
#include "testlib/RecordingDesktop.h"
#include "testlib/TestUtil.h"

#include <QDir>
#include <filesystem>
#include <gtest/gtest.h>

namespace linkvane {
namespace {

// Makes a folder the current one for the life of the object: relative names
// are what the routing and quoting depend on.
class TCurrentDirScope {
public:
    // The old folder is taken in the initializer, before the change, so the destructor can return
    // to it; if the change throws, the object is never built and there is nothing to undo.
    explicit TCurrentDirScope(const std::string& Dir)
        : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(Dir);
    }
    ~TCurrentDirScope() { std::filesystem::current_path(m_previous); }

private:
    std::filesystem::path m_previous;
};

class HelpToolsTest : public ::testing::Test {
protected:
    // The recorder is handed to a TDesktopScope, and that is what lets the help calls in these
    // tests land in m_desktop's Opened and Launches lists.
    HelpToolsTest() : m_scope(m_desktop) {}

    // Expected URL for a name inside the temporary folder; relative names opened while that folder
    // is current resolve to the same absolute file.
    QUrl LocalFile(const std::string& Name) const {
        return QUrl::fromLocalFile(QString::fromStdString(m_dir.File(Name)));
    }

    test::TempDir m_dir;
    std::shared_ptr<test::TRecordingDesktop> m_desktop =
        std::make_shared<test::TRecordingDesktop>();

private:
    // Declared last, so it is built after m_desktop, which it needs, and torn down before it.
    TDesktopScope m_scope;
};

TEST_F(HelpToolsTest, OpenDocumentRoutesAndQuotes) {
    // Both names are made real so the quoting cases can find them; my notes.txt shows that the
    // quotes also hold together a name with a blank in it.
    m_dir.Write("notes.txt", "n");
    m_dir.Write("my notes.txt", "n");
    TCurrentDirScope cwd(m_dir.Path());
    struct Case {
        std::string Target, Params;
        bool QuoteParams;
        TOpenKind Kind;
        std::string PlanTarget, PlanParams;
    };
    // Run targets join the name, one blank and the params, so setup.bat with no params gives a
    // target ending in a blank. With QuoteParams set, params are wrapped in quotes unless they
    // already start with one, and empty params become a pair of quotes. Browser plans drop the
    // params, as docs/readme.txt with p shows, and the www and http prefixes match without regard
    // to case.
    const Case cases[] = {
        {"", "", false, TOpenKind::Nothing, "", ""},
        {" \t ", "x", true, TOpenKind::Nothing, "", ""},
        // Existing files are quoted, missing ones are not.
        {"notes.txt", "", false, TOpenKind::ShellOpen, "\"notes.txt\"", ""},
        {"my notes.txt", "", false, TOpenKind::ShellOpen, "\"my notes.txt\"", ""},
        {"missing.txt", "", false, TOpenKind::ShellOpen, "missing.txt", ""},
        {"readme", "a b", false, TOpenKind::ShellOpen, "readme", "a b"},
        {"readme", "a b", true, TOpenKind::ShellOpen, "readme", "\"a b\""},
        {"readme", "\"a\" b", true, TOpenKind::ShellOpen, "readme", "\"a\" b"},
        {"readme", "", true, TOpenKind::ShellOpen, "readme", "\"\""},
        {"setup.bat", "", false, TOpenKind::RunProcess, "setup.bat ", ""},
        {"Tool.EXE", "-x", true, TOpenKind::RunProcess, "Tool.EXE \"-x\"", ""},
        {"docs/readme.txt", "p", false, TOpenKind::OpenInBrowser, "docs/readme.txt", ""},
        {"WWW.example.org", "", false, TOpenKind::OpenInBrowser, "WWW.example.org", ""},
        {"Http:example", "", false, TOpenKind::OpenInBrowser, "Http:example", ""},
        // The program markers are tested first and anywhere in the name.
        {"old.exe.d/readme.txt", "", false, TOpenKind::RunProcess, "old.exe.d/readme.txt ", ""},
        {"http://x.org/get.bat", "", false, TOpenKind::RunProcess, "http://x.org/get.bat ", ""},
    };
    for (const Case& c : cases) {
        // The loop runs every case in one test, so each failure is tagged with the target and
        // params that caused it.
        SCOPED_TRACE(c.Target + " | " + c.Params);
        const TOpenPlan plan = PlanOpenDocument(c.Target, c.Params, c.QuoteParams);
        EXPECT_EQ(plan.Kind, c.Kind);
        EXPECT_EQ(plan.Target, c.PlanTarget);
        EXPECT_EQ(plan.Params, c.PlanParams);
    }
}

TEST_F(HelpToolsTest, OpenDocumentReachesTheDesktop) {
    m_dir.Write("my notes.txt", "n");
    TCurrentDirScope cwd(m_dir.Path());

    // A name made only of blanks plans to Nothing, so neither list may grow.
    OpenDocument("   ");
    EXPECT_TRUE(m_desktop->Opened.empty());
    EXPECT_TRUE(m_desktop->Launches.empty());

    // The quotes keep an existing name with a blank whole; a missing one is
    // cut at the blank.
    OpenDocument("my notes.txt");
    // Here the cut leaves readme, which is opened as a local file in the current folder; the rest
    // of the name does not appear in the opened URL.
    OpenDocument("readme notes.txt");
    OpenDocument("docs/readme.txt");
    // A www name gains an http scheme before it is opened.
    OpenDocument("www.example.org");
    // On this system every full path holds "/", so it goes to the browser,
    // which gets the file without the quotes.
    OpenDocument(m_dir.File("my notes.txt"));
    const std::vector<QUrl> expected = {
        LocalFile("my notes.txt"), LocalFile("readme"), LocalFile("docs/readme.txt"),
        QUrl(QStringLiteral("http://www.example.org")), LocalFile("my notes.txt")};
    EXPECT_EQ(m_desktop->Opened, expected);

    // The params are split like a command line, so the quoted a b arrives as one argument without
    // its quotes, and a document launch does not wait.
    OpenDocument("setup.bat", "-q \"a b\"");
    ASSERT_EQ(m_desktop->Launches.size(), 1u);
    EXPECT_EQ(m_desktop->Launches[0].Program, QStringLiteral("setup.bat"));
    EXPECT_EQ(m_desktop->Launches[0].Arguments, QStringList({"-q", "a b"}));
    EXPECT_FALSE(m_desktop->Launches[0].Wait);
}

TEST_F(HelpToolsTest, ShellOpenSplitsAndQuotes) {
    struct Case {
        std::string FileName, Params, File, FileParams;
    };
    // An unquoted name is cut at its first blank and the front part is quoted. Leading blanks of
    // the rest are dropped, and the rest is joined to Params with one blank when Params is not
    // empty, so readme  notes.txt  with -p gives notes.txt  -p. The last case shows the rest being
    // cut to 255 characters before Params is added.
    const Case cases[] = {
        {"readme", "", "\"readme\"", ""},
        {"readme notes.txt", "", "\"readme\"", "notes.txt"},
        {"readme  notes.txt ", "-p", "\"readme\"", "notes.txt  -p"},
        // A blank before ".exe" belongs to the program's folder.
        {"/opt/My Tools/app.exe -x", "y", "\"/opt/My Tools/app.exe\"", "-x y"},
        {"app.exe -x", "", "\"app.exe\"", "-x"},
        {"/opt/My Tools/app -x", "", "\"/opt/My\"", "Tools/app -x"},
        // A name ending in a quote is never split.
        {"\"a b.txt\"", "p", "\"a b.txt\"", "p"},
        {"\"mailto:x@y?subject=A B\"", "", "\"mailto:x@y?subject=A B\"", ""},
        {"x " + std::string(300, 'a'), "p", "\"x\"", std::string(255, 'a') + " p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FileName);
        const TShellOpenPlan plan = PlanShellOpen(c.FileName, c.Params);
        EXPECT_EQ(plan.File, c.File);
        EXPECT_EQ(plan.Params, c.FileParams);
    }
}

TEST_F(HelpToolsTest, RunProcessSplitsTheCommandLineAndReportsFailure) {
    // The quoted program path keeps its blank and loses its quotes, and the true flag arrives as
    // Wait.
    RunProcess("\"/opt/My Tools/app\" -x \"a b\"", true);
    ASSERT_EQ(m_desktop->Launches.size(), 1u);
    EXPECT_EQ(m_desktop->Launches[0].Program, QStringLiteral("/opt/My Tools/app"));
    EXPECT_EQ(m_desktop->Launches[0].Arguments, QStringList({"-x", "a b"}));
    EXPECT_TRUE(m_desktop->Launches[0].Wait);

    // With starts failing, the message repeats the command line as given. The OpenDocument case
    // ends in a blank because its run target is the name plus a blank, and even a command line of
    // blanks is reported as a failure.
    m_desktop->StartSucceeds = false;
    EXPECT_EQ(test::ErrorOf([] { RunProcess("ghost.exe -x", false); }),
              "Unable to run ghost.exe -x");
    EXPECT_EQ(test::ErrorOf([] { OpenDocument("ghost.bat"); }), "Unable to run ghost.bat ");
    EXPECT_EQ(test::ErrorOf([] { RunProcess("  ", false); }), "Unable to run   ");
}

TEST(HelpToolsRealDesktopTest, StartsAndWaitsOrReportsFailure) {
    test::TempDir dir;
    TDesktopScope scope(std::make_shared<TXdgDesktop>());
    const std::string mark = dir.File("started mark");
    // touch creates the mark file, so finding it right after RunProcess returns shows that the
    // wait finished.
    RunProcess("touch \"" + mark + "\"", true);
    EXPECT_TRUE(FileExists(mark));
    const std::string missing = dir.File("no-such-program");
    // A missing program fails with the same message whether or not the call waits.
    EXPECT_EQ(test::ErrorOf([&] { RunProcess(missing, false); }), "Unable to run " + missing);
    EXPECT_EQ(test::ErrorOf([&] { RunProcess(missing, true); }), "Unable to run " + missing);
}

TEST_F(HelpToolsTest, OpenInBrowserAddresses) {
    TCurrentDirScope cwd(m_dir.Path());
    // Blank addresses and an empty pair of quotes open nothing.
    OpenInBrowser("  ");
    OpenInBrowser("\"\"");
    EXPECT_TRUE(m_desktop->Opened.empty());

    // The outer quotes are removed before the address is parsed, and the inner blank is then
    // percent-encoded, as the fully encoded form at index 0 shows.
    OpenInBrowser("\"https://x.org/a b?q=1\"");
    OpenInBrowser("www.x.org/list");
    // A relative path is turned into a local file under the current folder.
    OpenInBrowser("docs/readme.txt");
    OpenInBrowser("\"/tmp/a b.htm\"");
    ASSERT_EQ(m_desktop->Opened.size(), 4u);
    EXPECT_EQ(m_desktop->Opened[0].toString(QUrl::FullyEncoded),
              QStringLiteral("https://x.org/a%20b?q=1"));
    EXPECT_EQ(m_desktop->Opened[1], QUrl(QStringLiteral("http://www.x.org/list")));
    EXPECT_EQ(m_desktop->Opened[2], LocalFile("docs/readme.txt"));
    EXPECT_EQ(m_desktop->Opened[3], QUrl::fromLocalFile(QStringLiteral("/tmp/a b.htm")));
}

TEST_F(HelpToolsTest, FindHelpFileTriesTheExtensionsInOrder) {
    struct Case {
        std::vector<std::string> Present;
        std::string Name, Found;
    };
    // The cases pin chm before pdf, pdf and doc before txt, and a bare name gaining an extension.
    // When nothing is found the txt name is returned, even though that file does not exist.
    const Case cases[] = {
        {{"Linkvane.htm", "Linkvane.chm"}, "Linkvane.htm", "Linkvane.htm"},
        {{"Linkvane.pdf", "Linkvane.txt"}, "Linkvane.htm", "Linkvane.pdf"},
        {{"Linkvane.chm", "Linkvane.pdf"}, "Linkvane.hlp", "Linkvane.chm"},
        {{"Linkvane.doc", "Linkvane.txt"}, "Linkvane.htm", "Linkvane.doc"},
        {{"Manual.hlp"}, "Manual", "Manual.hlp"},
        {{"Other.chm"}, "Linkvane.htm", "Linkvane.txt"},
        // A folder of that name is no help file.
        {{"Linkvane.chm/", "Linkvane.doc"}, "Linkvane.htm", "Linkvane.doc"},
    };
    // Each case gets its own numbered folder, so files written for one case cannot satisfy a later
    // one.
    int folder = 0;
    for (const Case& c : cases) {
        const std::string base = m_dir.File("case" + std::to_string(++folder)) + "/";
        std::filesystem::create_directories(base);
        for (const std::string& name : c.Present) {
            // A trailing slash in Present marks a folder; it is made to check that a folder named
            // Linkvane.chm is passed over in favour of Linkvane.doc.
            if (name.back() == '/') {
                std::filesystem::create_directories(base + name);
            } else {
                test::WriteFileBytes(base + name, "help");
            }
        }
        EXPECT_EQ(FindHelpFile(base + c.Name), base + c.Found) << c.Name;
    }
}

TEST_F(HelpToolsTest, HelpMenuCommands) {
    // The help file is looked up under Help in the program folder, where FindHelpFile picks the
    // pdf. The folder is reset afterwards so it does not keep pointing into a temporary folder
    // that is removed when the test ends.
    SetProgramDir(m_dir.Path());
    m_dir.Write("Help/Linkvane.pdf", "help");
    ShowHelpContents();
    SetProgramDir("");
    OpenWebSite();
    MailSupport();

    // The mail target is quoted as a whole. A name ending in a quote is never split by
    // PlanShellOpen, so the blank in the subject survives and shows up percent-encoded in the
    // opened URL.
    EXPECT_EQ(SupportMailTarget(),
              std::string("\"mailto:") + SupportMailAddress + "?subject=About Linkvane\"");
    ASSERT_EQ(m_desktop->Opened.size(), 3u);
    EXPECT_EQ(m_desktop->Opened[0], LocalFile("Help/Linkvane.pdf"));
    EXPECT_EQ(m_desktop->Opened[1], QUrl(QString::fromUtf8(ProductWebSite)));
    EXPECT_EQ(m_desktop->Opened[2].toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:%1?subject=About%20Linkvane")
                  .arg(QString::fromUtf8(SupportMailAddress)));
    // None of the three menu commands launches a program.
    EXPECT_TRUE(m_desktop->Launches.empty());
}

} // namespace
} // namespace linkvane

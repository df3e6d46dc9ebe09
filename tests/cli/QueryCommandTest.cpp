/*
 * Runs the query command in-process through cli::RunCli and checks exactly what it prints and
 * returns. A fixture writes one local page with awkward addresses and texts, and each test
 * compares the tab-separated lines on stdout (position, then address or HTML, then text), the exit
 * status and stderr. In these cases status 0 is a query that ran, even with no match; 1 is an
 * error in the path or a mask; 2 is a usage error, printed with the command's usage; 3 is a page
 * other than the one asked for. Tests that load URLs start a local HTTP server, and a last test
 * checks the settle, scroll and viewport options.
 */
#include "cli/Cli.h"
#include "testlib/TestHttpServer.h"
#include "testlib/TestUtil.h"

#include <QUrl>

#include <gtest/gtest.h>
#include <sstream>

namespace linkvane {
namespace {

// The "query" command word is put in front, so callers pass only that command's arguments. out and
// err are overwritten with the whole captured streams, so tests that reuse them across calls never
// see text left from an earlier run.
int RunQuery(const std::vector<std::string>& args, std::string& out, std::string& err) {
    std::ostringstream o, e;
    std::vector<std::string> all = {"query"};
    all.insert(all.end(), args.begin(), args.end());
    const int rc = cli::RunCli(all, o, e);
    out = o.str();
    err = e.str();
    return rc;
}

class QueryCommandTest : public ::testing::Test {
protected:
    // Each piece of the page covers one case: a backslash in a cell's text, an href with spaces
    // around and inside it, a text with a newline and extra spaces, a backslash in an href, a br,
    // an embed, an anchor without href, and a tab written as a character reference inside an href.
    void SetUp() override {
        page = dir.Write("page.html",
                         "<title>T</title><body><table><tr><td id=c1>one\\two</td><td>x</td></tr>"
                         "<tr><td><a href=' docs/a b.pdf '>  PDF\n file </a></td>"
                         "<td><img src=pic.png alt=picture></td></tr></table>"
                         "<a href='back\\slash.html'>line<br>break</a><embed src=m.swf>"
                         "<a>no address</a><a href=\"x&#9;y.html\">tab</a>");
        // The expected addresses append "/name" to this file URL of the temporary directory.
        base = QUrl::fromLocalFile(QString::fromStdString(dir.Path())).toString().toStdString();
    }
    test::TempDir dir;
    std::string page;
    std::string base;
};

TEST_F(QueryCommandTest, PrintsPositionAddressAndText) {
    std::string out, err;
    // The anchor without href still takes position 2 and prints an empty address field.
    ASSERT_EQ(RunQuery({page, ".A"}, out, err), 0) << err;
    // Addresses resolved and trimmed (a backslash is a slash in http and file
    // addresses, a tab inside is dropped, as browsers do); texts trimmed with
    // their line breaks escaped.
    EXPECT_EQ(out, "0\t" + base + "/docs/a%20b.pdf\tPDF file\n" + "1\t" + base +
                       "/back/slash.html\tline\\nbreak\n" + "2\t\tno address\n" + "3\t" + base +
                       "/xy.html\ttab\n");
    EXPECT_EQ(err, "");
}

TEST_F(QueryCommandTest, OtherElementsGiveTheirHtml) {
    std::string out, err;
    // For elements other than links the second field is the element's HTML. In the text, a
    // backslash is printed doubled and the gap between cells as the two characters \t.
    ASSERT_EQ(RunQuery({page, "TR[1#]"}, out, err), 0) << err;
    EXPECT_EQ(out, "0\t<tr><td id=\"c1\">one\\\\two</td><td>x</td></tr>\tone\\\\two\\tx\n");
    // Only the second cell contains 'x', yet it prints position 1: the position is the cell's
    // place among the page's TD elements, not its place among the matches.
    ASSERT_EQ(RunQuery({page, "TD(PosText('x')>0)"}, out, err), 0) << err;
    EXPECT_EQ(out, "1\t<td>x</td>\tx\n");
    // For images and embeds the resolved src is the address and the text field stays empty.
    ASSERT_EQ(RunQuery({page, "IMAGES('*')"}, out, err), 0) << err;
    EXPECT_EQ(out, "0\t" + base + "/pic.png\t\n");
    ASSERT_EQ(RunQuery({page, "EMBEDS('*.swf')"}, out, err), 0) << err;
    EXPECT_EQ(out, "0\t" + base + "/m.swf\t\n");
}

TEST_F(QueryCommandTest, PathsThroughTodaysElements) {
    const std::string html5 =
        dir.Write("html5.html", "<!DOCTYPE html><body><nav><a href=home.html>Home</a></nav><main>"
                                "<article><a href=story.html>Story</a></article></main>"
                                "<product-card><a href=p.html>Product</a></product-card>");
    std::string out, err;
    ASSERT_EQ(RunQuery({html5, "MAIN.ARTICLE.A"}, out, err), 0) << err;
    EXPECT_EQ(out, "0\t" + base + "/story.html\tStory\n");
    // The custom element's tag name is matched in any case, with its hyphen kept.
    ASSERT_EQ(RunQuery({html5, "Product-Card.A"}, out, err), 0) << err;
    EXPECT_EQ(out, "0\t" + base + "/p.html\tProduct\n");
    // Spelling the hyphen as an underscore names no tag, so this fails with status 1.
    EXPECT_EQ(RunQuery({html5, "MAIN.PRODUCT_CARD"}, out, err), 1);
    EXPECT_EQ(err, "Unknown TagName : PRODUCT_CARD !\n");
}

TEST_F(QueryCommandTest, BaseUrlActsAsTheAddress) {
    std::string out, err;
    ASSERT_EQ(RunQuery({"--base-url", "http://example.com/dir/page.html", page, "LINKS('*.pdf')"},
                       out, err),
              0)
        << err;
    EXPECT_EQ(out, "0\thttp://example.com/dir/docs/a%20b.pdf\tPDF file\n");
    // The --name=value form works as well. A[4#] picks the fourth anchor, whose href loses its
    // tab.
    ASSERT_EQ(
        RunQuery({"--engine=static", "--base-url=http://example.com/", page, "A[4#]"}, out, err), 0)
        << err;
    EXPECT_EQ(out, "0\thttp://example.com/xy.html\ttab\n");
}

TEST_F(QueryCommandTest, LoadsUrls) {
    test::TestHttpServer server;
    server.Page("/list/", "<a href=a.html>A</a> <a href=/b.pdf>B</a>");
    server.Redirect("/moved", "/list/");
    server.Start();
    std::string out, err;
    // The redirect is followed. The PDF link prints position 1 because it is the page's second
    // anchor.
    ASSERT_EQ(RunQuery({server.Url("/moved"), "LINKS('*.pdf')"}, out, err), 0) << err;
    EXPECT_EQ(out, "1\t" + server.Url("/b.pdf") + "\tB\n");
    // a.html resolves under /list/ because the address that was loaded ends in a slash.
    ASSERT_EQ(RunQuery({server.Url("/list/"), "A[1#]"}, out, err), 0) << err;
    EXPECT_EQ(out, "0\t" + server.Url("/list/a.html") + "\tA\n");
}

TEST_F(QueryCommandTest, NoMatchPrintsNothing) {
    std::string out, err;
    // An empty result still has status 0, unlike status 3 for a page that cannot be loaded.
    EXPECT_EQ(RunQuery({page, "FORM"}, out, err), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

TEST_F(QueryCommandTest, ErrorsAndUsage) {
    std::string out, err;
    EXPECT_EQ(RunQuery({page, "TABLE.FOO"}, out, err), 1);
    EXPECT_EQ(err, "Unknown TagName : FOO !\n");
    EXPECT_EQ(out, "");
    EXPECT_EQ(RunQuery({page, "LINKS('[x')"}, out, err), 1);
    EXPECT_EQ(err, "'[x' is an invalid mask at (3)\n");

    // A page that cannot be loaded is told apart from an empty list.
    EXPECT_EQ(RunQuery({dir.File("missing.html"), "A"}, out, err), 3);
    EXPECT_EQ(err.rfind("Cannot open file://", 0), 0u) << err;
    EXPECT_EQ(out, "");

    // A missing path argument is a usage error (status 2), with the query usage on stderr.
    EXPECT_EQ(RunQuery({page}, out, err), 2);
    EXPECT_NE(err.find("usage: linkvane-cli query"), std::string::npos);
    EXPECT_EQ(RunQuery({page, "A", "--engine"}, out, err), 2);
    EXPECT_NE(err.find("'--engine' needs a value"), std::string::npos);
    EXPECT_NE(err.find("usage: linkvane-cli query"), std::string::npos);
    // An option that query does not take is rejected, even one that another command may have.
    EXPECT_EQ(RunQuery({"--depth", "3", page, "A"}, out, err), 2);
    EXPECT_NE(err.find("unknown option '--depth'"), std::string::npos);
    EXPECT_EQ(RunQuery({"--engine", "nosuch", page, "A"}, out, err), 2);
    EXPECT_NE(err.find("Unknown browser engine: nosuch"), std::string::npos);
    // --base-url is refused when the page is given as a URL.
    EXPECT_EQ(
        RunQuery({"--base-url", "http://example.com/", "http://127.0.0.1:9/x", "A"}, out, err), 2);
    EXPECT_NE(err.find("--base-url needs a local file"), std::string::npos);
}

TEST_F(QueryCommandTest, WarningsOnStderrAndTheStatusTellAPageThatIsNotTheOneAskedFor) {
    test::TestHttpServer server;
    server.Page("/ok", "<a href='/1'>one</a>");
    server.ErrorPage("/gone", 404, "<a href='/home'>Home</a>");
    server.Start();
    // Only the "Cannot open ...: " prefix is checked for this address, so the reason text may be
    // anything.
    const std::string refused = test::TestHttpServer::RefusedUrl("/x");
    const struct {
        std::string page, path;
        int status;
        std::string out, err;
    } cases[] = {
        {server.Url("/ok"), "A", 0, "0\t" + server.Url("/1") + "\tone\n", ""},
        // The server's error page is listed, but it is not the page asked for.
        {server.Url("/gone"), "A", 3, "0\t" + server.Url("/home") + "\tHome\n",
         "Cannot open " + server.Url("/gone") + ": HTTP 404 Not Found\n"},
        {refused, "A", 3, "", "Cannot open " + refused + ": "},
        // An error of the query engine on this page reaches stderr as the
        // error log gets it; the query goes on.
        {page, ".TD.TEXTNODE.A", 0, "", "Error!!   'All' is not a member of a text node"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page + " " + c.path);
        // Both runs must give the same status and output, and -v must add nothing to stderr when
        // it is otherwise empty.
        for (const bool verbose : {false, true}) {
            std::string out, err;
            std::vector<std::string> args = {c.page, c.path};
            if (verbose)
                args.insert(args.begin(), "-v");
            EXPECT_EQ(RunQuery(args, out, err), c.status) << err;
            EXPECT_EQ(out, c.out);
            if (c.err.empty())
                EXPECT_EQ(err, "");
            else
                EXPECT_NE(err.find(c.err), std::string::npos) << err;
        }
    }
}

TEST(SettleOptionsTest, NeedTheBrowserEngineAndWellFormedValues) {
    const test::TempDir dir;
    const std::string page = dir.Write("page.html", "<a href='x'>x</a>");
    struct TCase {
        std::vector<std::string> Args;
        std::string Error;
    };
    // Giving --settle-ms, even as 0, fails unless the browser engine is chosen. This shows the
    // check is on the option being present, not on its value.
    const std::vector<TCase> cases = {
        {{"query", "--settle-ms", "300", page, "A"}, "--settle-ms needs the browser engine"},
        {{"query", "--engine=static", "--settle-max-ms=5000", page, "A"},
         "--settle-max-ms needs the browser engine"},
        {{"run", "--settle-ms=0", dir.File("task.lvt")}, "--settle-ms needs the browser engine"},
        {{"query", "--settle-ms", "-1", page, "A"},
         "--settle-ms needs a whole number of milliseconds: '-1'"},
        {{"run", "--settle-max-ms=10s", dir.File("task.lvt")},
         "--settle-max-ms needs a whole number of milliseconds: '10s'"},
        {{"query", page, "A", "--settle-ms"}, "'--settle-ms' needs a value"},
        {{"query", "--no-scroll", "--settle-ms=5", page, "A"},
         "--no-scroll needs the browser engine"},
        {{"run", "--viewport=800x600", dir.File("task.lvt")},
         "--viewport needs the browser engine"},
        {{"query", "--settle-timer-ms", "2s", page, "A"},
         "--settle-timer-ms needs a whole number of milliseconds: '2s'"},
        {{"query", "--viewport", "800", page, "A"},
         "--viewport needs a width and a height in pixels, as 1366x768: '800'"},
        {{"query", "--viewport=0x600", page, "A"},
         "--viewport needs a width and a height in pixels, as 1366x768: '0x600'"},
    };
    for (const TCase& c : cases) {
        std::ostringstream out, err;
        // Every case fails with status 2. A failure is labelled with the first argument after the
        // command.
        EXPECT_EQ(cli::RunCli(c.Args, out, err), 2) << c.Args[1];
        EXPECT_NE(err.str().find(c.Error), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("usage: linkvane-cli " + c.Args[0]), std::string::npos);
        EXPECT_EQ(out.str(), "");
    }
}

} // namespace
} // namespace linkvane

// Queries that change or leave the page, reach into frames, write the error
// log or walk huge trees: PATTERNSTRINGS, frames, ClickNode, the guarded
// places and deep documents.
#include "testlib/QueryTestUtil.h"

#include "browser/PageWaitSettings.h"
#include "support/Exception.h"
#include "support/LogFile.h"
#include "testlib/TestHttpServer.h"
#include "testlib/TestUtil.h"

#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <ctime>

namespace linkvane {
namespace {

using test::Describe;
using test::DescribePositions;

// Turns a local file name into the URL text form, so a test can compare it with main.LocationURL()
// after a click; QUrl escapes the path, so a temporary directory with unusual characters still
// compares equal.
std::string FileUrl(const std::string& FileName) {
    return QUrl::fromLocalFile(QString::fromStdString(FileName)).toString().toStdString();
}

// Counts only the direct children of BODY whose id attribute is "PatternContainer"; an element
// with that id nested deeper is not counted. Each PATTERNSTRINGS evaluation is expected to append
// one such child, so the count tells how many evaluations have run on this document.
int CountContainers(const TNode& Document) {
    int count = 0;
    const TNode children = Document.Body().Children();
    for (int32_t i = 0; i < children.Length(); ++i)
        if (children.Item(i).GetRawAttribute("id") == "PatternContainer")
            ++count;
    return count;
}

// Each test gets a fresh static browser and an engine bound to it as the main browser, so
// containers appended by one test never reach the next.
class PatternStringsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each P holds one line-break variant. "crlf" has a CR written as a character reference
        // followed by a real newline, "lf" has a plain newline, and "cr" has only the referenced
        // CR. "xx" holds two candidates for one pattern. The price cell ends in a BR, so its HTML
        // has a "<" after "Price:".
        test::LoadHtml(browser,
                       "<body><table><tr><td id=price>Price: 12 EUR<br>tax</td></tr>"
                       "</table><p id=crlf>a&#13;\nb</p><p id=lf>a\nb</p><p id=cr>a&#13;b</p>"
                       "<p id=xx>x1 x2</p>"
                       "</body>");
        engine.SetMainWB(&browser);
    }
    TNode Node(const std::string& Id) { return test::ById(browser.Document(), Id); }

    // browser is declared before engine, so it is destroyed after the engine that holds a pointer
    // to it.
    TStaticWebBrowser browser;
    TPageQuery engine;
};

TEST_F(PatternStringsTest, MatchBecomesElementInContainer) {
    // The pattern is matched against the cell's HTML, where the first "<" after "Price:" is the
    // one that opens the BR. The piece therefore ends in a literal "<" character, as its InnerText
    // shows.
    const TNode item = engine.GetRelativeNode(Node("price"), "PATTERNSTRINGS('Price:*<')");
    ASSERT_TRUE(item.IsElement());
    EXPECT_EQ(item.TagName(), "DIV");
    EXPECT_EQ(item.InnerText(), "Price: 12 EUR<");
    // The container is a DIV with id PatternContainer. It holds the label text "PatternStrings"
    // and then the piece, and it is appended as the body's last child.
    const TNode container = engine.PatternContainer();
    EXPECT_EQ(container.OuterHTML(),
              "<div id=\"PatternContainer\">PatternStrings" + item.OuterHTML() + "</div>");
    EXPECT_EQ(browser.Document().Body().LastChild(), container);
    EXPECT_EQ(item.ParentNode(), container);

    // A second evaluation adds a second container; the member holds the newest.
    const TNode again = engine.GetRelativeNode(Node("price"), "PATTERNSTRINGS('Price:*<')");
    EXPECT_EQ(CountContainers(browser.Document()), 2);
    EXPECT_NE(engine.PatternContainer(), container);
    EXPECT_EQ(again.ParentNode(), engine.PatternContainer());
    // The older container is not removed; it stays a child of the body.
    EXPECT_EQ(container.ParentNode(), browser.Document().Body());
}

TEST_F(PatternStringsTest, NoMatchLeavesEmptyContainer) {
    // With no match the answer is null, which Describe prints as "-". The container is still
    // appended and holds only its label.
    EXPECT_EQ(Describe(engine.GetRelativeNode(Node("price"), "PATTERNSTRINGS('Cost:*<')")), "-");
    EXPECT_EQ(CountContainers(browser.Document()), 1);
    EXPECT_EQ(engine.PatternContainer().InnerHTML(), "PatternStrings");
}

TEST_F(PatternStringsTest, LineBreakCodesAndIndex) {
    // The second path writes the codes in lower case and its last letter as "B", yet both paths
    // match "a\nb". Both the codes and the letters are therefore matched without regard to case.
    for (const char* path : {"PATTERNSTRINGS('a$D$Ab')", "PATTERNSTRINGS('a$d$aB')"}) {
        // The line break as the page's parser leaves it, and a CR LF where
        // the page wrote its CR as a character reference: both are one line
        // break. Made into HTML, the piece's line break reads LF.
        for (const char* id : {"lf", "crlf"}) {
            const TNode item = engine.GetRelativeNode(Node(id), path);
            ASSERT_TRUE(item.IsElement()) << path << " " << id;
            EXPECT_EQ(item.InnerHTML(), "a\nb") << path << " " << id;
        }
        // A CR alone is no line break.
        EXPECT_EQ(Describe(engine.GetRelativeNode(Node("cr"), path)), "-");
    }
    // The piece takes the whole CR LF along when the match begins with it.
    const TNode item = engine.GetRelativeNode(Node("crlf"), "PATTERNSTRINGS('$D$Ab<')");
    ASSERT_TRUE(item.IsElement());
    EXPECT_EQ(item.InnerHTML(), "\nb&lt;");
    // Only the first match is answered, whatever the index.
    const TNode first = engine.GetRelativeNode(Node("xx"), "PATTERNSTRINGS('x*2')[2]");
    EXPECT_EQ(first.InnerHTML(), "x2");
}

// A page saved with CR LF line ends: its line breaks reach the document as
// LF, and "$D$A" finds them.
TEST(PatternStringsPageTest, PageWithCrLfLineEnds) {
    test::TempDir dir;
    const std::string file =
        dir.Write("crlf.html", "<html>\r\n<body>\r\n<p id=addr>Main Street 1\r\n"
                               "12345 Town</p>\r\n<p id=other>x</p>\r\n</body></html>\r\n");
    TStaticWebBrowser browser;
    test::LoadFile(browser, file);
    TPageQuery engine;
    engine.SetMainWB(&browser);
    std::vector<int32_t> positions;
    const TNode pieces =
        engine.GetNodeCollection("P[1#].PATTERNSTRINGS('Street 1$D$A*Town')", positions);
    ASSERT_EQ(DescribePositions(pieces, positions), "0=DIV");
    // InnerText shows the line break as a blank, while InnerHTML keeps it as the single LF that
    // the pattern's "$D$A" matched.
    EXPECT_EQ(pieces.Item(0).InnerText(), "Street 1 12345 Town");
    EXPECT_EQ(pieces.Item(0).InnerHTML(), "Street 1\n12345 Town");
}

TEST_F(PatternStringsTest, FollowingStepsSeeThePiece) {
    // A step after PATTERNSTRINGS searches inside the new piece. The piece 'Price*<br>' contains a
    // BR element, which BR[1] then finds.
    EXPECT_EQ(Describe(engine.GetRelativeNode(Node("price"), "PATTERNSTRINGS('Price*<br>').BR[1]")),
              "BR");
    std::vector<int32_t> positions;
    const TNode collection =
        engine.GetNodeCollection("TD[1#].PATTERNSTRINGS('Price:*<')", positions);
    EXPECT_EQ(DescribePositions(collection, positions), "0=DIV");
}

class FrameTest : public ::testing::Test {
protected:
    // The three pages are written and loaded once for the whole suite. dir and browser are heap
    // objects released in TearDownTestSuite, and each test binds its own engine to the shared
    // browser in SetUp.
    static void SetUpTestSuite() {
        dir = new test::TempDir;
        // f1 sits directly in the body and f2 inside a table cell. They are numbered 1 and 2
        // across the whole document, not by their depth.
        dir->Write("top.html", "<body id=top><iframe id=f1 src=f1.html></iframe>"
                               "<table><tr><td><iframe src=f2.html></iframe></td></tr></table>");
        dir->Write("f1.html", "<body id=f1body><a id=fa1 href=x.html>frame one</a>");
        dir->Write("f2.html", "<body id=f2body><table id=ft><tr><td><a id=fa2 href=y.pdf>"
                              "frame two</a></td></tr></table><object id=fo>"
                              "<param name=movie value=f.swf></object>");
        browser = new TStaticWebBrowser;
        test::LoadFile(*browser, dir->File("top.html"));
    }
    static void TearDownTestSuite() {
        delete browser;
        delete dir;
    }
    void SetUp() override { engine.SetMainWB(browser); }

    // Returns the collection as "position=description" items, so an empty collection reads "".
    std::string Collection(const std::string& Path) {
        std::vector<int32_t> positions;
        const TNode c = engine.GetNodeCollection(Path, positions);
        return DescribePositions(c, positions);
    }

    static test::TempDir* dir;
    static TStaticWebBrowser* browser;
    TPageQuery engine;
};

test::TempDir* FrameTest::dir = nullptr;
TStaticWebBrowser* FrameTest::browser = nullptr;

TEST_F(FrameTest, FrameDocuments) {
    // FRAME and IFRAME steps count the same frames, so both FRAME[2] and IFRAME[2] reach f2's
    // document.
    EXPECT_EQ(Describe(engine.GetNodeByPath("FRAME[2].BODY")), "f2body");
    EXPECT_EQ(Describe(engine.GetNodeByPath("IFRAME[2].BODY")), "f2body");
    // A path that ends at the frame step answers the frame's document itself, which Describe names
    // by its file.
    EXPECT_EQ(Describe(engine.GetNodeByPath("IFRAME[1]")), "#document:f1.html");
    // The page has only two frames, so FRAME[3] finds nothing.
    EXPECT_EQ(Describe(engine.GetNodeByPath("FRAME[3].BODY")), "-");
    // After the first step a frame step needs a document.
    EXPECT_EQ(Describe(engine.GetNodeByPath("TABLE[1#].IFRAME[1]")), "-");
    // A condition after a frame step searches that frame's document, not top.html.
    EXPECT_EQ(Describe(engine.GetNodeByPath("FRAME[2].A(PosText('two')>0)[1#]")), "fa2");
}

TEST_F(FrameTest, CollectionsInFrames) {
    EXPECT_EQ(Collection("IFRAME[2].A"), "0=fa2");
    EXPECT_EQ(Collection("FRAME[2].LINKS('*.pdf')"), "0=fa2");
    // f1's only link points to a .html file, so the pdf mask gathers nothing there.
    EXPECT_EQ(Collection("FRAME[1].LINKS('*.pdf')"), "");
    // The parameters of an OBJECT are read from its own (the frame's) document.
    EXPECT_EQ(Collection("FRAME[2].OBJECTS('*.swf')"), "0=fo");
    const TNode fa2 = engine.GetNodeByPath("FRAME[2].BODY.A[1#]");
    // PARENTNODE walks up inside the frame's own document and reaches the TABLE that encloses the
    // link.
    EXPECT_EQ(Describe(engine.GetRelativeNode(fa2, "PARENTNODE('TABLE')")), "ft");
}

/// Reads today's log lines written during the test.
class LogCapture {
public:
    // Logging points at a fresh temporary directory while the capture lives. The destructor resets
    // the directory to "", so logging no longer points at m_dir once m_dir goes away.
    LogCapture() { SetLogDir(m_dir.Path()); }
    ~LogCapture() { SetLogDir(""); }
    std::string Text() const {
        // Reads the file that LogFileName names for the current time. If nothing has been logged
        // yet, the file does not exist and the text is "".
        const std::string name = LogFileName(std::time(nullptr));
        return QFile::exists(QString::fromStdString(name)) ? test::ReadFileBytes(name) : "";
    }

private:
    test::TempDir m_dir;
};

TEST(GuardedTest, ErrorsAreLoggedAndAnswerNothing) {
    TStaticWebBrowser browser;
    test::LoadHtml(browser, "<body><p id=p><a href=a.html>a</a> text</p>");
    TPageQuery engine;
    engine.SetMainWB(&browser);
    // The capture is set up before the queries, so the errors they log land in its directory.
    LogCapture log;
    const TNode p = test::ById(browser.Document(), "p");
    // Each of these three queries raises an error inside the engine. The error is written to the
    // log, and the query answers null instead of throwing.
    EXPECT_EQ(Describe(engine.GetRelativeNode(p, "LINKS('*').TEXTNODE")), "-");
    EXPECT_EQ(Describe(engine.GetRelativeNode(p, "LINKS('*').A")), "-");
    EXPECT_EQ(Describe(engine.GetRelativeNode(p, "A(URLMask('[')>0)[1#]")), "-");
    // Outside the guarded places the document model's error leaves the query.
    EXPECT_THROW(engine.GetRelativeNode(p, "LINKS('*').A(PosText('a')>0)[1#]"), Exception);

    const std::string text = log.Text();
    // The expected lines are searched as exact substrings of the log text, so their spacing and CR
    // LF endings must match the logged bytes.
    for (const char* expected :
         {"Error!!   'ChildNodes' is not a member of a collectionin GetPathNodeVariant,ntText\r\n",
          "Error!!   'All' is not a member of a collectionin GetPathNodeVariant, Child TagName is "
          "A\r\n",
          "Error!!   '[' is an invalid mask at (2)in GetPathNodeVariant,Has SelectCondition, "
          "TagName is A\r\n"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin:\n" << text;
}

class ClickTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The wait settings are global. They are saved here so that TearDown can restore them and
        // later tests do not inherit this fixture's limits.
        m_saved = PageWaitSettings();
        // Arguments in TearDown's order: MinRepeatTimes 0, MinWaitSeconds 0 and MaxWaitSeconds 30.
        SetPageWaitSettings(0, 0, 30);
        dir.Write("page1.html",
                  "<title>One</title><a href=page0.html>Previous</a> <a id=next "
                  "href=page2.html>Next page</a> <a href=page3.html>Skip to the next</a>"
                  "<form action=result.html method=get><input name=q value='x y'>"
                  "<input type=submit id=go value=Go></form>");
        dir.Write("page2.html", "<title>Two</title>");
        dir.Write("result.html", "<title>Result</title>");
        test::LoadFile(main, dir.File("page1.html"));
        engine.SetMainWB(&main);
    }
    void TearDown() override {
        SetPageWaitSettings(m_saved.MinRepeatTimes, m_saved.MinWaitSeconds, m_saved.MaxWaitSeconds);
    }

    test::TempDir dir;
    test::TFastClock clock;
    TStaticWebBrowser main;
    TPageQuery engine;

private:
    TPageWaitSettings m_saved;
};

TEST_F(ClickTest, FollowsLinkByKeyword) {
    // ClickNode answers 1 when the node was found and clicked, -1 when the path finds nothing, and
    // 0 when the click raised an error that was logged.
    EXPECT_EQ(engine.ClickNode(".A(PosText('next')<10)[1#]"), 1);
    EXPECT_EQ(main.LocationURL().toStdString(), FileUrl(dir.File("page2.html")));
    EXPECT_EQ(main.Document().Title(), "Two");
    EXPECT_EQ(engine.CurrentDocument().Title(), "One"); // taken at the query's start
    // After the click the active browser is main again.
    EXPECT_EQ(engine.ActiveWB(), &main);
}

// The static engine's pages stay as loaded: a click's page is ready once it
// is complete, with no idle second, unless the task asks for a wait.
TEST_F(ClickTest, APageThatStaysAsLoadedIsReadyWithoutAnIdleSecond) {
    for (const int minWait : {0, 2}) {
        SCOPED_TRACE(minWait);
        SetPageWaitSettings(0, minWait, 30);
        // The page is reloaded in each round, so A[2#] is again the "Next page" link. Only the
        // minimum wait differs between the rounds: 0 must take under a second, and 2 must take at
        // least two seconds on the clock.
        test::LoadFile(main, dir.File("page1.html"));
        const int64_t start = clock.MonotonicMs();
        EXPECT_EQ(engine.ClickNode("A[2#]"), 1);
        const int64_t waited = clock.MonotonicMs() - start;
        EXPECT_EQ(main.Document().Title(), "Two");
        if (minWait == 0) {
            EXPECT_LT(waited, 1000);
        } else {
            EXPECT_GE(waited, 2000);
        }
    }
}

TEST_F(ClickTest, SubmitsForm) {
    EXPECT_EQ(engine.ClickNode("FORM[1#].INPUT[2]"), 1);
    // The GET form sends its input in the query string, with the value's blank encoded as "+".
    EXPECT_EQ(main.LocationURL().toStdString(), FileUrl(dir.File("result.html")) + "?q=x+y");
    EXPECT_EQ(main.Document().Title(), "Result");
}

TEST_F(ClickTest, NothingToClick) {
    EXPECT_EQ(engine.ClickNode("A(PosText('nowhere')>0)[1#]"), -1);
    // The page has a single form, so FORM[2#] finds nothing and nothing is clicked.
    EXPECT_EQ(engine.ClickNode("FORM[2#]"), -1);
    EXPECT_EQ(main.Document().Title(), "One");
}

TEST_F(ClickTest, EmptyPathClicksBody) {
    // An empty path clicks the BODY. The click succeeds, but no page is left, so the title stays
    // "One".
    EXPECT_EQ(engine.ClickNode(""), 1);
    EXPECT_EQ(main.Document().Title(), "One");
}

TEST_F(ClickTest, ClickErrorIsLoggedAsZero) {
    LogCapture log;
    EXPECT_EQ(engine.ClickNode("A"), 0); // a collection cannot be clicked
    EXPECT_NE(log.Text().find("'Click' is not a member of a collection in ClickNode \r\n"),
              std::string::npos)
        << log.Text();
}

TEST_F(ClickTest, OtherBrowserAndActiveWBRestored) {
    TStaticWebBrowser other;
    test::LoadFile(other, dir.File("page1.html"));
    // A browser passed to ClickNode is used for that call only. Afterwards main is again both the
    // main and the active browser.
    EXPECT_EQ(engine.ClickNode("A[2#]", &other), 1);
    EXPECT_EQ(other.Document().Title(), "Two");
    EXPECT_EQ(main.Document().Title(), "One");
    EXPECT_EQ(engine.ActiveWB(), &main);
    EXPECT_EQ(engine.MainWB(), &main);

    EXPECT_EQ(engine.ClickNode("A(PosText('nowhere')>0)[1#]", &other), -1);
    EXPECT_EQ(engine.ActiveWB(), &main);
    // A parse error leaves ClickNode as an exception, yet the active browser is still restored.
    // The same holds for the error thrown by SOURCE.PARENTNODE below.
    try {
        engine.ClickNode("A[x]", &other);
        FAIL() << "no parse error";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "NodePath express is invalid in 'A[x]'");
    }
    EXPECT_EQ(engine.ActiveWB(), &main);
    EXPECT_THROW(engine.ClickNode("SOURCE.PARENTNODE", &other), Exception);
    EXPECT_EQ(engine.ActiveWB(), &main);
}

TEST_F(ClickTest, PostsFormOverHttp) {
    test::TestHttpServer server;
    server.Page("/form", "<title>Form</title><form method=post action=/search>"
                         "<input name=q value='a&b'><button id=go>Search</button></form>"
                         "<a href=/slow>slow</a>");
    // The POST handler answers a fixed page, and LastRequest lets the test read the method and
    // body that arrived.
    server.Server().Post("/search", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<title>Found</title><a href=/r1>r1</a>", "text/html");
    });
    server.NeverEnding("/slow", "<title>Slow</title><a href=/x>x</a>");
    server.Start();
    test::LoadUrl(main, server.Url("/form"));
    ASSERT_EQ(main.Document().Title(), "Form");

    EXPECT_EQ(engine.ClickNode("BUTTON(PosText('search')>0)[1#]"), 1);
    const test::TRecordedRequest post = server.LastRequest("/search");
    EXPECT_EQ(post.Method, "POST");
    // The value "a&b" reaches the server form-encoded, with "&" escaped so that it stays inside
    // the value.
    EXPECT_EQ(post.Body, "q=a%26b");
    EXPECT_EQ(main.Document().Title(), "Found");

    // A page that never completes: the wait times out, stops loading and
    // counts the page as ready (after the second the task asks for, so that
    // the page's head has come on the fast clock).
    test::LoadUrl(main, server.Url("/form"));
    // Minimum and maximum wait are both one second, so the wait for the page that never completes
    // ends after one second.
    SetPageWaitSettings(0, 1, 1);
    EXPECT_EQ(engine.ClickNode("A[1#]"), 1);
    // When the wait times out, loading is stopped, so the browser is no longer busy.
    EXPECT_FALSE(main.Busy());
    EXPECT_EQ(main.Document().Title(), "Slow");
}

TEST(DeepTreeTest, WalksWithoutRecursion) {
    // The parser caps the depth of a page, but pages can grow deeper through
    // the document model; 100,000 nested DIVs, built from the inside out.
    TStaticWebBrowser browser;
    test::LoadHtml(browser, "<body><table><tr><td>cell</td></tr></table></body>");
    const TNode doc = browser.Document();
    // createElement takes a whole element written in HTML here, not only a tag name, so the SPAN
    // arrives with its id and text.
    TNode inner = doc.createElement("<SPAN id=bottom>deep text</SPAN>");
    // Each round wraps the current outermost element in a new DIV. After 100,000 rounds the SPAN
    // lies under 100,000 DIVs, far deeper than the parser would build from page text.
    for (int i = 0; i < 100000; ++i) {
        TNode div = doc.createElement("DIV");
        div.InsertBefore(inner);
        inner = div;
    }
    doc.Body().InsertBefore(inner);

    TPageQuery engine;
    engine.SetMainWB(&browser);
    const TNode bottom = engine.GetNodeByPath("SPAN(PosText('deep')>0)[1#]");
    EXPECT_EQ(Describe(bottom), "bottom");
    EXPECT_EQ(Describe(engine.GetNodeByPath("SPAN(Depth=1)[1#]")), "bottom");
    EXPECT_EQ(Describe(engine.GetNodeByPath("TD(PosText('cell')>0)[1#]")), "TD");
    // No TABLE lies above the SPAN. The answer is a DIV rather than null.
    EXPECT_EQ(Describe(engine.GetRelativeNode(bottom, "PARENTNODE('TABLE')")), "DIV");
    std::vector<int32_t> positions;
    engine.GetNodeCollection("DIV", positions);
    // All 100,000 DIVs are gathered, with positions counted from 0, so the last one is 99999.
    EXPECT_EQ(positions.size(), 100000u);
    EXPECT_EQ(positions.back(), 99999);
}

} // namespace
} // namespace linkvane

/*
 * Tests the static browser against a local test HTTP server. Each test registers pages or
 * handlers, starts the server, navigates, pumps the Qt event loop until the browser is no longer
 * busy, and then checks the ready state, location, document tree, the requests the server
 * recorded, or the reason a page was cut off. Routes must be registered before Server.Start().
 * Page-wait settings and the wait clock are process-wide, so tests that change them save them
 * first and restore them before returning. Charset handling runs as a parameterised suite over a
 * table of raw bodies and the UTF-8 text each should decode to.
 */
#include "browser/PageWaitSettings.h"
#include "browser/TStaticWebBrowser.h"
#include "browser/WebTools.h"
#include "support/Exception.h"
#include "testlib/TestHttpServer.h"
#include "testlib/TestUtil.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

namespace linkvane {
namespace {

using test::TestHttpServer;

/// Pumps until the browser is idle (at most thirty seconds).
void WaitIdle(TWebBrowser& Browser) {
    // The loop ends once Busy() is false or after 30000 ms. It reports nothing on time-out, so a
    // load that hangs surfaces only as a failed check on the ready state or content afterwards.
    QElapsedTimer timer;
    timer.start();
    while (Browser.Busy() && timer.elapsed() < 30000)
        SpinMessages(1);
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Each test gets a fresh server and browser. Browser is declared after Server, so it is destroyed
// first, while the server is still there.
class StaticBrowserTest : public ::testing::Test {
protected:
    // Checks that Navigate only starts the load: straight after the call the state must be loading
    // and busy, so a load that finished inside Navigate would fail here. Load does not start the
    // server; callers must have called Server.Start() already.
    void Load(const std::string& Path) {
        Browser.Navigate(Q(Server.Url(Path)));
        EXPECT_EQ(Browser.ReadyState(), TWebBrowser::ReadyStateLoading);
        EXPECT_TRUE(Browser.Busy());
        WaitIdle(Browser);
        EXPECT_EQ(Browser.ReadyState(), TWebBrowser::ReadyStateComplete);
    }
    std::string BodyText() { return Browser.Document().Body().InnerText(); }

    TestHttpServer Server;
    TStaticWebBrowser Browser;
};

// CreateWebBrowser picks an engine by name and throws Exception for a name it does not know.
TEST_F(StaticBrowserTest, FreshBrowserHasNoPage) {
    EXPECT_EQ(Browser.ReadyState(), TWebBrowser::ReadyStateComplete);
    EXPECT_FALSE(Browser.Busy());
    EXPECT_TRUE(Browser.LocationURL().isEmpty());
    EXPECT_FALSE(VarHasValue(Browser.Document()));
    EXPECT_EQ(Browser.EngineName(), QStringLiteral("static"));
    EXPECT_EQ(CreateWebBrowser(QStringLiteral("static"))->EngineName(), QStringLiteral("static"));
    EXPECT_THROW(CreateWebBrowser(QStringLiteral("nonesuch")), Exception);
}

// A link in a file page resolves against the file's directory, so 'b.html' becomes a sibling file
// URL. about:blank is asynchronous too: it reports loading right after Navigate, and then ends
// with an empty body.
TEST_F(StaticBrowserTest, LoadsFilesAndAboutBlank) {
    test::TempDir dir;
    const std::string file = dir.Write("page.html", "<title>T</title><a href='b.html'>b</a>");
    Browser.Navigate(QUrl::fromLocalFile(Q(file)).toString());
    WaitIdle(Browser);
    EXPECT_EQ(Browser.Document().Title(), "T");
    EXPECT_EQ(Browser.LocationURL().toStdString(), "file://" + file);
    EXPECT_EQ(Browser.Document().Tags("A").Item(0).Href(), "file://" + dir.Path() + "/b.html");
    // A path without a scheme is a file too.
    Browser.Navigate(Q(file));
    WaitIdle(Browser);
    EXPECT_EQ(Browser.Document().Title(), "T");

    Browser.Navigate(QStringLiteral("about:blank"));
    EXPECT_EQ(Browser.ReadyState(), TWebBrowser::ReadyStateLoading);
    WaitIdle(Browser);
    EXPECT_EQ(Browser.LocationURL(), QStringLiteral("about:blank"));
    EXPECT_EQ(Browser.Document().Body().ChildNodes().Length(), 0);
}

// The query of the target URL is joined in front of the post data with '&', and the request path
// is sent without it. The data is passed as given, so '%41+b' reaches the server unchanged. After
// the 303 the follow-up request is a GET, and the location becomes the redirect target.
TEST_F(StaticBrowserTest, PostsFormDataWithItsHeaders) {
    Server.Server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("<p>" + req.body + "</p>", "text/html");
    });
    Server.Redirect("/post-then-get", "/echo-get", 303);
    Server.Page("/echo-get", "<p>got</p>");
    Server.Start();
    NavigateWithPost(Browser, Server.Url("/echo?x=1"), "y=%41+b", "http://referer.example/");
    WaitIdle(Browser);
    const test::TRecordedRequest req = Server.LastRequest("/echo");
    EXPECT_EQ(req.Method, "POST");
    EXPECT_EQ(req.Path, "/echo");
    EXPECT_EQ(req.Body, "x=1&y=%41+b");
    EXPECT_EQ(req.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(req.Header("Referer"), "http://referer.example/");
    EXPECT_EQ(BodyText(), "x=1&y=%41+b");

    NavigateWithPost(Browser, Server.Url("/post-then-get"), "a=1");
    WaitIdle(Browser);
    EXPECT_EQ(Server.LastRequest("/echo-get").Method, "GET");
    EXPECT_EQ(Browser.LocationURL().toStdString(), Server.Url("/echo-get"));
}

// The server sends the start of the page and keeps the connection open, so after 500 ms of pumping
// the load is still running. Stop() ends it at once, without pumping. What had arrived stays as
// the document, and the location stays the requested URL.
TEST_F(StaticBrowserTest, StopShowsWhatArrivedOfAPageThatNeverEnds) {
    Server.NeverEnding("/slow", "<title>Slow</title><a href='/x'>first link</a>");
    Server.Start();
    Browser.Navigate(Q(Server.Url("/slow")));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 500)
        SpinMessages(5);
    EXPECT_TRUE(Browser.Busy());
    EXPECT_EQ(Browser.ReadyState(), TWebBrowser::ReadyStateLoading);
    Browser.Stop();
    EXPECT_FALSE(Browser.Busy());
    EXPECT_EQ(Browser.ReadyState(), TWebBrowser::ReadyStateComplete);
    EXPECT_EQ(Browser.Document().Tags("A").Item(0).InnerText(), "first link");
    EXPECT_EQ(Browser.LocationURL().toStdString(), Server.Url("/slow"));
}

// The arguments are MinRepeatTimes, MinWaitSeconds and MaxWaitSeconds, the same order used when
// restoring. The restore runs after only EXPECT checks, so it is reached even when one of them
// fails.
TEST_F(StaticBrowserTest, WaitPageReadyAcceptsACompletePage) {
    const TPageWaitSettings saved = PageWaitSettings();
    SetPageWaitSettings(3, 0, 90);
    Server.Page("/p", "<p>ready</p>");
    Server.Start();
    Browser.Navigate(Q(Server.Url("/p")));
    EXPECT_TRUE(WaitPageReady(Browser, -1, -1));
    EXPECT_EQ(BodyText(), "ready");
    SetPageWaitSettings(saved.MinRepeatTimes, saved.MinWaitSeconds, saved.MaxWaitSeconds);
}

// Bytes is the raw response body and Text the body text it must decode to. Charset is the
// upper-case name Document().Charset() must report, and Name becomes the test-name suffix.
struct TCharsetCase {
    const char* Name;
    const char* ContentType;
    std::string Bytes;
    std::string Text; // UTF-8
    const char* Charset;
};

class StaticBrowserCharsetTest : public StaticBrowserTest,
                                 public ::testing::WithParamInterface<TCharsetCase> {};

// The handler captures a reference to a row of the static case table, which outlives the server.
TEST_P(StaticBrowserCharsetTest, DecodesAsABrowserDoes) {
    const TCharsetCase& c = GetParam();
    Server.Server().Get("/page", [&c](const httplib::Request&, httplib::Response& res) {
        res.set_content(c.Bytes, c.ContentType);
    });
    Server.Start();
    Load("/page");
    EXPECT_EQ(BodyText(), c.Text);
    EXPECT_EQ(Browser.Document().Charset(), c.Charset);
}

// The rows fix the order of precedence: a BOM beats the header, the header beats a META, and an
// unknown header label is ignored so the META decides. Labels map to one name each, for example
// ISO-8859-1 to WINDOWS-1252, gb2312 to GBK, and a utf-16 META to UTF-8. Unlabelled bytes become
// UTF-8 if they are valid UTF-8 and WINDOWS-1252 otherwise. The KOI8-R row puts 70000 ASCII bytes
// before the first non-ASCII one, so a sniff of only an ASCII prefix cannot settle it.
const TCharsetCase kCharsetCases[] = {
    {"Windows1252Unlabelled", "text/html", "<p>caf\xE9 \x80</p>", "caf\xC3\xA9 \xE2\x82\xAC",
     "WINDOWS-1252"},
    {"Latin1LabelIsWindows1252", "text/html; charset=ISO-8859-1", "<p>\x93q\x94</p>",
     "\xE2\x80\x9Cq\xE2\x80\x9D", "WINDOWS-1252"},
    {"ShiftJisFromHeader", "text/html; charset=Shift_JIS", "<p>\x93\xFA\x96\x7B</p>",
     "\xE6\x97\xA5\xE6\x9C\xAC", "SHIFT_JIS"},
    {"ShiftJisFromMeta", "text/html", "<meta charset=\"shift_jis\"><p>\x93\xFA\x96\x7B</p>",
     "\xE6\x97\xA5\xE6\x9C\xAC", "SHIFT_JIS"},
    {"ShiftJisLongerText", "text/html; charset=sjis",
     "<p>\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67</p>",
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83"
     "\x88",
     "SHIFT_JIS"},
    {"Gb18030FourByteSequence", "text/html; charset=gb18030", "<p>\x81\x30\x81\x30</p>", "\xC2\x80",
     "GB18030"},
    {"GbkFromHttpEquiv", "text/html",
     "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"><p>\xD6\xD0\xCE\xC4"
     "</p>",
     "\xE4\xB8\xAD\xE6\x96\x87", "GBK"},
    {"HeaderBeatsMeta", "text/html; charset=gbk", "<meta charset=shift_jis><p>\xD6\xD0</p>",
     "\xE4\xB8\xAD", "GBK"},
    {"BomBeatsHeader", "text/html; charset=windows-1252", "\xEF\xBB\xBF<p>\xC3\xA9</p>", "\xC3\xA9",
     "UTF-8"},
    {"UnknownLabelFallsThrough", "text/html; charset=no-such-thing",
     "<meta charset=gbk><p>\xD6\xD0</p>", "\xE4\xB8\xAD", "GBK"},
    // Unassigned in the encoding: U+FFFD, as browsers show it, not a NUL.
    {"UnassignedByteIsReplacement", "text/html; charset=iso-8859-3",
     "<p>a\xA5"
     "b\xE4</p>",
     "a\xEF\xBF\xBD"
     "b\xC3\xA4",
     "ISO-8859-3"},
    {"KoiFromMetaBeyondAsciiPrefix", "text/html",
     "<meta charset=koi8-r><p>" + std::string(70000, 'x') + "\xF0\xD2\xC9</p>",
     std::string(70000, 'x') + "\xD0\x9F\xD1\x80\xD0\xB8", "KOI8-R"},
    {"UnlabelledUtf8", "text/html", "<p>\xC3\xA9t\xC3\xA9</p>", "\xC3\xA9t\xC3\xA9", "UTF-8"},
    {"Utf16MetaMeansUtf8", "text/html", "<meta charset=utf-16><p>\xC3\xA9</p>", "\xC3\xA9",
     "UTF-8"},
    // A META past the first 1024 bytes changes the encoding the page was
    // being read in; one from the transport stays.
    {"LateMetaPolish", "text/html",
     "<head><!--" + std::string(1100, ' ') +
         "--><meta charset=iso-8859-2></head><p>Za\xBF\xF3\xB3\xE6</p>",
     "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", "ISO-8859-2"},
    {"LateHttpEquivChinese", "text/html",
     "<head><title>" + std::string(1100, 'x') +
         "</title><meta http-equiv=content-type content='text/html; charset=gbk'></head>"
         "<p>\xD6\xD0\xCE\xC4</p>",
     "\xE4\xB8\xAD\xE6\x96\x87", "GBK"},
    {"LateMetaAfterTheHeaderChangesNothing", "text/html; charset=windows-1252",
     "<head><!--" + std::string(1100, ' ') + "--><meta charset=gbk></head><p>\xD6\xD0</p>",
     "\xC3\x96\xC3\x90", "WINDOWS-1252"},
};

// The param name generator uses each row's Name, so names must stay unique and contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StaticBrowserCharsetTest, ::testing::ValuesIn(kCharsetCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// 'f2' resolves against '/frames' to '/f2', and a FRAME without src becomes about:blank. /f2
// embeds /frames again, and the load still reaches complete. Frames() lists only direct frames in
// page order; nested ones are reached through a frame's own Frames(). GetFrameDocument with index
// 3, past the three frames, leaves fd without a value.
TEST_F(StaticBrowserTest, LoadsFramesWithTheirPage) {
    Server.Page("/frames", "<frameset cols='50%,50%'><frame src='/f1'><frame src='f2'>"
                           "<frame></frameset>");
    Server.Page("/f1", "<p>one</p><iframe src='/f3'></iframe>");
    Server.Page("/f2", "<p>two</p><iframe src='/frames'></iframe>");
    Server.Page("/f3", "<p>three</p>");
    Server.Start();
    Load("/frames");
    TNode doc = Browser.Document();
    EXPECT_EQ(doc.Body().TagName(), "FRAMESET");
    TNode frames = doc.Frames();
    ASSERT_EQ(frames.Length(), 3);
    EXPECT_EQ(frames.Item(0).Body().InnerText(), "one");
    EXPECT_EQ(frames.Item(1).Body().InnerText(), "two");
    EXPECT_EQ(frames.Item(1).URL(), Server.Url("/f2"));
    EXPECT_EQ(frames.Item(2).URL(), "about:blank");
    EXPECT_EQ(frames.Item(0).Frames().Item(0).Body().InnerText(), "three");
    TNode fd;
    GetFrameDocument(doc, 1, fd);
    EXPECT_EQ(fd, frames.Item(1));
    GetFrameDocument(doc, 3, fd);
    EXPECT_FALSE(VarHasValue(fd));
}

// With a 100 KiB budget and four 60 KiB frames, the text held is at least one whole frame (60 KiB)
// and at most 100 KiB. The second round shows the budget is granted again on each load rather than
// left spent by the first.
TEST_F(StaticBrowserTest, APageAndItsFramesShareOneBodyBudget) {
    // Each frame alone fits the budget; together they do not.
    const std::string text(60 * 1024, 'x');
    std::string page;
    for (int i = 1; i <= 4; ++i) {
        Server.Page("/big" + std::to_string(i), "<p>" + text + "</p>");
        page += "<iframe src='/big" + std::to_string(i) + "'></iframe>";
    }
    Server.Page("/top", page);
    Server.Start();
    Browser.SetPageBudget(100 * 1024);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Load("/top");
        EXPECT_EQ(Browser.ReadyState(), 4);
        size_t held = 0;
        TNode frames = Browser.Document().Frames();
        ASSERT_EQ(frames.Length(), 4);
        for (int32_t i = 0; i < frames.Length(); ++i)
            held += frames.Item(i).Body().InnerText().size();
        // The first frame came whole; the others had what was left.
        EXPECT_GE(held, 60u * 1024);
        EXPECT_LE(held, 100u * 1024);
    }
}

// Each cut page must still end by itself, neither stopped nor failed. It keeps a partial document
// with some links but fewer than the server sent, and CutOff names the page URL with a reason of 1
// MB or 4 MB. /small stays under the limits, so CutOff() is empty for it.
TEST_F(StaticBrowserTest, APageThatSpendsItsMemoryIsCutOffAndKeptAsFarAsItCame) {
    // With 4 MB for a page, its bodies may bring 1 MB together.
    constexpr int Links = 40000; // under 1 MB, a parser's tree of many MB
    Server.HostilePages(Links, 8);
    Server.Page("/small", "<a href=/x>x</a>");
    Server.Start();
    TWebBrowser::TFetchOptions options;
    options.PageMemoryMB = 4;
    Browser.SetFetchOptions(options);
    const struct {
        const char* Path;
        bool Cut;
    } pages[] = {{"/dense", true}, {"/endless", true}, {"/frames", true}, {"/small", false}};
    for (const auto& [path, cut] : pages) {
        SCOPED_TRACE(path);
        Load(path);
        // It ended by itself, not at a time-out.
        EXPECT_NE(Browser.StatusText(), QStringLiteral("Stopped"));
        EXPECT_FALSE(Browser.LoadFailure());
        ASSERT_EQ(Browser.CutOff().has_value(), cut);
        const int32_t links = Browser.Document().Tags("A").Length();
        EXPECT_GT(links, 0);
        if (!cut)
            continue;
        EXPECT_EQ(Browser.CutOff()->URL.toStdString(), Server.Url(path));
        EXPECT_TRUE(Browser.CutOff()->Reason.contains(
            QRegularExpression(QStringLiteral("^Page cut off after [14] MB$"))))
            << Browser.CutOff()->Reason.toStdString();
        EXPECT_LT(links, Links);
    }
}

/// A clock that moves on by a tenth of a second at each reading: a parse
/// that reads it between its chunks sees its time pass.
class TTickingClock : public TWaitClock {
public:
    // Installs itself as the process-wide wait clock and keeps the previous one, which the
    // destructor puts back. The clock must therefore live only within a block, as it does around
    // Load below. Each MonotonicMs() call adds 100 ms, starting from 1000000.
    TTickingClock() { m_previous = SetWaitClock(this); }
    ~TTickingClock() override { SetWaitClock(m_previous); }
    int64_t MonotonicMs() override { return m_now += 100; }

private:
    TWaitClock* m_previous = nullptr;
    int64_t m_now = 1000000;
};

// With MaxWaitSeconds at 1, ten readings of the ticking clock exceed the bound. A parse of 100000
// links that reads the clock between its chunks is therefore cut off, with a reason given in
// seconds, and keeps only the links parsed so far. The clock's block closes before the settings
// are restored and before the checks.
TEST_F(StaticBrowserTest, ParsingAPageEndsWhenItsTimeIsUp) {
    constexpr int Links = 100000;
    Server.Page("/dense", "<html><body>" + test::DenseLinks(Links));
    Server.Start();
    const TPageWaitSettings saved = PageWaitSettings();
    SetPageWaitSettings(0, 0, 1);
    {
        TTickingClock clock;
        Load("/dense");
    }
    SetPageWaitSettings(saved.MinRepeatTimes, saved.MinWaitSeconds, saved.MaxWaitSeconds);
    ASSERT_TRUE(Browser.CutOff());
    EXPECT_TRUE(Browser.CutOff()->Reason.contains(
        QRegularExpression(QStringLiteral("^Page cut off after [0-9]+ s$"))))
        << Browser.CutOff()->Reason.toStdString();
    const int32_t links = Browser.Document().Tags("A").Length();
    EXPECT_GT(links, 0);
    EXPECT_LT(links, Links);
}

// Frames appear in page order, so the first Unresolved frames are the ones on the .invalid host,
// and each must hold the error document. Pages expected to end by themselves run eight rounds
// under a 20 s bound. /stuck also embeds a frame that never answers, so it runs once under a 1 s
// bound and must end with status "Stopped". Only the top document's single link is counted.
TEST_F(StaticBrowserTest, FramesOnAHostThatCannotBeResolvedEndWithTheirPage) {
    // Names below .invalid never resolve. The failure of one lookup used to
    // reach only one of the frames waiting for it; the page then waited for
    // its bound, and did so now and then: each page is loaded a few times.
    const auto frames = [](int Count) {
        std::string html = "<a href='/x'>x</a>";
        for (int i = 0; i < Count; ++i)
            html += "<iframe src='https://frames.invalid/f" + std::to_string(i) + "'></iframe>";
        return html;
    };
    Server.Page("/two", frames(2));
    Server.Page("/five", frames(5));
    Server.Page("/stuck", frames(3) + "<iframe src='/never'></iframe>");
    Server.NeverAnswering("/never");
    Server.Start();
    const TPageWaitSettings saved = PageWaitSettings();
    const struct {
        const char* Path;
        int Unresolved;
        bool EndsByItself;
    } pages[] = {{"/two", 2, true}, {"/five", 5, true}, {"/stuck", 3, false}};
    for (const auto& [path, unresolved, endsByItself] : pages) {
        for (int round = 0; round < (endsByItself ? 8 : 1); ++round) {
            SCOPED_TRACE(std::string(path) + " round " + std::to_string(round));
            SetPageWaitSettings(0, 0, endsByItself ? 20 : 1);
            Browser.Navigate(Q(Server.Url(path)));
            ASSERT_TRUE(WaitPageReady(Browser, -1, -1));
            // A page whose frames all end completes by itself, not at its bound.
            EXPECT_EQ(Browser.StatusText() == QStringLiteral("Stopped"), !endsByItself);
            // Each frame on the unresolved host ended with its failure.
            const TNode frameDocs = Browser.Document().Frames();
            ASSERT_GE(frameDocs.Length(), unresolved);
            for (int32_t i = 0; i < unresolved; ++i)
                EXPECT_EQ(frameDocs.Item(i).Title(), "Cannot open page") << i;
            EXPECT_EQ(Browser.Document().Tags("A").Length(), 1);
        }
    }
    SetPageWaitSettings(saved.MinRepeatTimes, saved.MinWaitSeconds, saved.MaxWaitSeconds);
}

// Clicking the javascript: link starts nothing, so the browser stays idle. The click on the IMG
// reaches its enclosing link and starts the load at once. The fragment stays in the location, and
// the request carries the clicked page as Referer.
TEST_F(StaticBrowserTest, ClickingALinkNavigates) {
    Server.Page("/a", "<a href='/b?x=1#top'><img src=i.png></a><a href='javascript:go()'>js</a>");
    Server.Page("/b", "<p>page b</p>");
    Server.Start();
    Load("/a");
    Browser.Document().Tags("A").Item(1).Click();
    EXPECT_FALSE(Browser.Busy());
    Browser.Document().Tags("IMG").Item(0).Click(); // the click reaches the link around it
    EXPECT_TRUE(Browser.Busy());
    WaitIdle(Browser);
    EXPECT_EQ(Browser.LocationURL().toStdString(), Server.Url("/b?x=1#top"));
    EXPECT_EQ(BodyText(), "page b");
    EXPECT_EQ(Server.LastRequest("/b").Header("Referer"), Server.Url("/a"));
}

// INPUT 5 is the 'go' submit: q, h, c1, c2 and d come before it. In the expected body, space is
// '+', '&' is %26, and the hidden value is sent as percent-encoded UTF-8. A checked box without a
// value sends 'on', while the unchecked box, the disabled input and the unclicked submit are left
// out. The select sends the selected option's value, and the textarea newline becomes CRLF. In the
// GET form the data replaces the action's query ('old=1' is gone), and the clicked BUTTON's name
// and value are included.
TEST_F(StaticBrowserTest, ClickingASubmitButtonSubmitsTheForm) {
    Server.Page("/form",
                "<form method=POST action='/submit'>"
                "<input name=q value='a b&c'><input type=hidden name=h value='\xC3\xA9'>"
                "<input type=checkbox name=c1 checked><input type=checkbox name=c2 value=x>"
                "<select name=s><option>one<option selected value=2>two</select>"
                "<textarea name=t>l1\nl2</textarea><input name=d disabled value=no>"
                "<input type=submit name=go value=Go><input type=submit name=other value=No>"
                "</form><form action='/search?old=1'><button name=b value=v>Find</button>"
                "<input name=k value='x y'></form>");
    Server.Server().Post("/submit", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<p>posted</p>", "text/html");
    });
    Server.Page("/search", "<p>found</p>");
    Server.Start();
    Load("/form");
    Browser.Document().Tags("INPUT").Item(5).Click();
    WaitIdle(Browser);
    const test::TRecordedRequest post = Server.LastRequest("/submit");
    EXPECT_EQ(post.Method, "POST");
    EXPECT_EQ(post.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(post.Body, "q=a+b%26c&h=%C3%A9&c1=on&s=2&t=l1%0D%0Al2&go=Go");
    EXPECT_EQ(BodyText(), "posted");

    Load("/form");
    Browser.Document().Tags("BUTTON").Item(0).Click();
    WaitIdle(Browser);
    EXPECT_EQ(Browser.LocationURL().toStdString(), Server.Url("/search?b=v&k=x+y"));
    EXPECT_EQ(BodyText(), "found");
}

// Stopping the server leaves nothing listening, so the connection is refused. The failure still
// completes with the location set to the URL and an error document. Both the status texts and the
// body mention "refused".
TEST_F(StaticBrowserTest, NetworkFailureGivesAnErrorDocumentAndStatusText) {
    Server.Start();
    const std::string url = Server.Url("/gone");
    Server.Stop(); // nothing listens on the port now
    QStringList texts;
    QObject::connect(&Browser, &TWebBrowser::StatusTextChange, &Browser,
                     [&texts](const QString& Text) { texts << Text; });
    Browser.Navigate(Q(url));
    WaitIdle(Browser);
    EXPECT_EQ(Browser.ReadyState(), TWebBrowser::ReadyStateComplete);
    EXPECT_EQ(Browser.LocationURL().toStdString(), url);
    EXPECT_EQ(Browser.Document().Title(), "Cannot open page");
    EXPECT_TRUE(
        texts.join(QLatin1Char('|')).contains(QStringLiteral("refused"), Qt::CaseInsensitive))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_NE(BodyText().find("refused"), std::string::npos);
}

// qCompress puts a 4-byte length in front of a zlib stream, so mid(4) leaves the plain zlib stream
// that HTTP deflate carries. The deflate routes send an octet-stream type so the server does not
// compress them again. A deflate stream cut in half and a body that is not gzip must still yield a
// document rather than an error.
TEST_F(StaticBrowserTest, UnpacksCompressedBodiesAndSurvivesBrokenOnes) {
    const std::string page = "<p>" + std::string(5000, 'z') + "</p>";
    const QByteArray zlib = qCompress(QByteArray::fromStdString(page)).mid(4);
    Server.Server().Get("/deflate", [zlib](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "deflate");
        res.set_content(zlib.toStdString(), "application/octet-stream"); // not compressed again
    });
    Server.Server().Get("/truncated", [zlib](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "deflate");
        res.set_content(zlib.left(zlib.size() / 2).toStdString(), "application/octet-stream");
    });
    Server.Server().Get("/garbage", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content("this is not gzip at all", "application/octet-stream");
    });
    Server.Page("/gzip", page);
    // With compression on, the server gzips /gzip; the check below confirms the browser asked for
    // gzip in Accept-Encoding.
    Server.SetCompression(true);
    Server.Start();
    Load("/gzip");
    EXPECT_EQ(Server.LastRequest("/gzip").Header("Accept-Encoding").find("gzip") !=
                  std::string::npos,
              true);
    EXPECT_EQ(BodyText(), std::string(5000, 'z'));
    Load("/deflate");
    EXPECT_EQ(BodyText(), std::string(5000, 'z'));
    Load("/truncated");
    EXPECT_TRUE(Browser.Document().IsDocument());
    Load("/garbage");
    EXPECT_TRUE(Browser.Document().IsDocument());
}

// LoadHtml treats the bytes as if they came from the given URL. 'x' resolves to /dir/x next to
// /dir/p, and the IFRAME is fetched from the server as in a normal load.
TEST_F(StaticBrowserTest, LoadHtmlShowsBytesAsIfFromTheAddress) {
    Server.Page("/inner", "<p>inner</p>");
    Server.Start();
    Browser.LoadHtml("<a href='x'>x</a><iframe src='/inner'></iframe>", Q(Server.Url("/dir/p")));
    WaitIdle(Browser);
    EXPECT_EQ(Browser.LocationURL().toStdString(), Server.Url("/dir/p"));
    EXPECT_EQ(Browser.Document().Tags("A").Item(0).Href(), Server.Url("/dir/x"));
    EXPECT_EQ(Browser.Document().Frames().Item(0).Body().InnerText(), "inner");
}

// The 307 is followed, so both the browser's location and the document URL become /final. A route
// that redirects to itself ends with an error page saying "Too many redirects" instead of looping.
TEST_F(StaticBrowserTest, FollowsRedirectsAsBrowsersDo) {
    Server.Server().Get("/r3", [this](const httplib::Request&, httplib::Response& res) {
        res.status = 307;
        res.set_header("Location", Server.Url("/final"));
    });
    Server.Page("/final", "<p>arrived</p>");
    Server.Redirect("/loop", "/loop", 302);
    Server.Start();
    Load("/r3");
    EXPECT_EQ(Browser.LocationURL().toStdString(), Server.Url("/final"));
    EXPECT_EQ(Browser.Document().URL(), Server.Url("/final"));
    Load("/loop");
    EXPECT_NE(BodyText().find("Too many redirects"), std::string::npos);
}

TEST_F(StaticBrowserTest, SendsABrowserUserAgent) {
    Server.Page("/p", "<p>x</p>");
    Server.Start();
    Load("/p");
    // rfind with position 0 matches only at the start, so this checks that the User-Agent begins
    // with "Mozilla/5.0".
    EXPECT_EQ(Server.LastRequest("/p").Header("User-Agent").rfind("Mozilla/5.0", 0), 0u);
}

// A 500 with an empty body still gets a generated body, and its text starts with the status code.
TEST_F(StaticBrowserTest, EmptyErrorPageGetsAGeneratedBody) {
    Server.Server().Get("/bare",
                        [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    Server.Start();
    Load("/bare");
    EXPECT_EQ(BodyText().substr(0, 3), "500");
}

// A text/plain body is not parsed as markup: no B element exists, and the text keeps its tags,
// newline and spaces as sent.
TEST_F(StaticBrowserTest, PlainTextIsShownAsText) {
    Server.Page("/t", "a <b>not bold</b>\n  b", "text/plain; charset=utf-8");
    Server.Start();
    Load("/t");
    EXPECT_EQ(BodyText(), "a <b>not bold</b>\n  b");
    EXPECT_EQ(Browser.Document().Tags("B").Length(), 0);
}

} // namespace
} // namespace linkvane

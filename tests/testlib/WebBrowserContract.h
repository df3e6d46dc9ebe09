/*
 * A value-parameterised gtest suite that holds every browser engine to the same behaviour. Each
 * test gets a fresh engine, created in SetUp from the parameter's name, and its own TestHttpServer
 * whose pages are registered before Start. SetUp saves the global page-wait settings and TearDown
 * restores them, because many tests change them. Load navigates, checks that loading began and
 * pumps messages until the browser is idle. Doc then reads the current document through the query
 * engine. The tests cover readiness, redirects, posts, cookies, error and timeout documents,
 * frames, shadow roots, srcdoc, and refusing local files to web pages.
 */
#pragma once

// What every browser engine must do, as one value-parameterised suite over
// the engine's registered name. Include this header in exactly one .cpp of a
// test program and instantiate it there:
//
//     #include "testlib/WebBrowserContract.h"
//     namespace linkvane::test {
//     INSTANTIATE_TEST_SUITE_P(Static, WebBrowserContract, ::testing::Values("static"));
//     }

#include "browser/PageWaitSettings.h"
#include "browser/TWebBrowser.h"
#include "browser/WebTools.h"
#include "support/LogFile.h"
#include "testlib/TestHttpServer.h"
#include "testlib/TestUtil.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace linkvane::test {

/// The text and HTML of a document and of every frame document below it.
inline std::string AllDocumentsText(const TNode& Doc) {
    std::string text;
    // A breadth-first walk: frame documents are appended to docs while it is being read. The cap
    // of 100 entries ends the walk on deeply nested frames.
    std::vector<TNode> docs{Doc};
    for (size_t i = 0; i < docs.size() && i < 100; ++i) {
        // Entries that are not documents are skipped but still count toward the cap.
        if (!docs[i].IsDocument())
            continue;
        const TNode root = docs[i].DocumentElement();
        // Both the markup and the visible text are collected, so a search finds a marker in
        // attributes as well as in text.
        if (VarHasValue(root))
            text += root.OuterHTML() + "\n" + root.InnerText() + "\n";
        const TNode frames = docs[i].Frames();
        for (int32_t k = 0, n = frames.Length(); k < n; ++k)
            docs.push_back(frames.Item(k));
    }
    return text;
}

class WebBrowserContract : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // Saved before anything else runs, so that TearDown can restore whatever a test set
        // through SetPageWaitSettings.
        m_saved = PageWaitSettings();
        Browser = CreateWebBrowser(QString::fromLatin1(GetParam()));
    }
    void TearDown() override {
        // The browser is destroyed before the settings are restored and before the Server member
        // goes.
        Browser.reset();
        SetPageWaitSettings(m_saved.MinRepeatTimes, m_saved.MinWaitSeconds, m_saved.MaxWaitSeconds);
    }

    /// Pumps until the browser is idle (at most 20 seconds).
    void WaitIdle() {
        QElapsedTimer timer;
        timer.start();
        // The loop pumps messages while Busy is true and gives up after 20000 ms; a test then
        // fails on its later expectations instead of hanging.
        while (Browser->Busy() && timer.elapsed() < 20000)
            SpinMessages(1);
    }
    void Load(const std::string& Path) {
        Browser->Navigate(QString::fromStdString(Server.Url(Path)));
        // Loading must already be under way when Navigate returns: the state is Loading and Busy
        // is true.
        EXPECT_EQ(Browser->ReadyState(), TWebBrowser::ReadyStateLoading);
        EXPECT_TRUE(Browser->Busy());
        WaitIdle();
        EXPECT_EQ(Browser->ReadyState(), TWebBrowser::ReadyStateComplete);
    }
    /// The document as the query engine sees it.
    TNode Doc() {
        // Each call refreshes first, so Doc() reads the page as it is after the latest navigation
        // or click.
        Browser->RefreshDocument();
        return Browser->Document();
    }
    std::string BodyText() { return Doc().Body().InnerText(); }
    std::string Location() { return Browser->LocationURL().toStdString(); }

    TestHttpServer Server;
    std::unique_ptr<TWebBrowser> Browser;

private:
    TPageWaitSettings m_saved;
};

TEST_P(WebBrowserContract, StartsWithoutAPage) {
    EXPECT_EQ(Browser->ReadyState(), TWebBrowser::ReadyStateComplete);
    EXPECT_FALSE(Browser->Busy());
    EXPECT_TRUE(Browser->LocationURL().isEmpty());
    EXPECT_EQ(Browser->EngineName(), QString::fromLatin1(GetParam()));
}

TEST_P(WebBrowserContract, OneDocumentCompletePerPageAndNoDocumentBefore) {
    // The arguments are MinRepeatTimes, MinWaitSeconds and MaxWaitSeconds, in the order TearDown
    // passes them back.
    SetPageWaitSettings(0, 0, 30);
    int completions = 0;
    // The browser is the connection's context, so the connection ends with it; completions
    // outlives both.
    QObject::connect(Browser.get(), &TWebBrowser::DocumentComplete, Browser.get(),
                     [&completions] { ++completions; });
    Server.Page("/a", "<title>Page A</title><p>Hello <a href='/c?x=1#f'>C</a></p>");
    Server.Start();
    // Before any navigation there is no document at all.
    EXPECT_FALSE(VarHasValue(Browser->Document()));
    Browser->Navigate(QString::fromStdString(Server.Url("/a")));
    ASSERT_TRUE(WaitPageReady(*Browser));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(Browser->StatusText(), QStringLiteral("Done"));
    const TNode doc = Doc();
    EXPECT_EQ(doc.URL(), Server.Url("/a"));
    EXPECT_EQ(doc.Body().InnerText(), "Hello C");
    // The link's href comes back absolute, with its query and fragment kept.
    EXPECT_EQ(doc.Tags("A").Item(0).Href(), Server.Url("/c?x=1#f"));
    // Stop without a load under way changes nothing.
    Browser->Stop();
    // Stop sends no further DocumentComplete.
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(Browser->ReadyState(), TWebBrowser::ReadyStateComplete);
    EXPECT_EQ(Browser->Document().Title(), "Page A");
}

// A page in a legacy encoding writes its links' queries in that encoding,
// as browsers do; paths stay UTF-8.
TEST_P(WebBrowserContract, LinkQueriesOfALegacyPageUseItsEncoding) {
    Server.Page("/latin", "<a href='/s\xE4?q=\xE4'>s</a>", "text/html; charset=windows-1252");
    Server.Start();
    Load("/latin");
    // The byte \xE4 becomes two escapes in the path, its UTF-8 form, but only one in the query,
    // the page's own encoding.
    EXPECT_EQ(Doc().Tags("A").Item(0).Href(), Server.Url("/s%C3%A4?q=%E4"));
}

TEST_P(WebBrowserContract, LoadsAPageWithItsAddressAfterRedirects) {
    // Two hops, 302 and then 301. The location must be the final address with its query.
    Server.Redirect("/start", "/middle", 302);
    Server.Redirect("/middle", "/page?x=1", 301);
    Server.Page("/page", "<title>T</title><div><a href='next.html'>Next <b>page</b></a></div>");
    Server.Start();
    Load("/start");
    EXPECT_EQ(Location(), Server.Url("/page?x=1"));
    TNode doc = Doc();
    EXPECT_EQ(doc.Title(), "T");
    TNode a = doc.All().Tags("A").Item(0);
    EXPECT_EQ(a.TagName(), "A");
    // "next.html" resolves against /page?x=1, the final address and not /start, giving /next.html.
    // The href attribute reports the same absolute address.
    EXPECT_EQ(a.Href(), Server.Url("/next.html"));
    EXPECT_EQ(a.GetAttribute("href"), Server.Url("/next.html"));
    // Inner text joins the text across the nested <b>.
    EXPECT_EQ(a.InnerText(), "Next page");
}

TEST_P(WebBrowserContract, ReportsStatusText) {
    Server.Page("/p", "<p>x</p>");
    Server.Start();
    QStringList texts;
    QObject::connect(Browser.get(), &TWebBrowser::StatusTextChange, Browser.get(),
                     [&texts](const QString& Text) { texts << Text; });
    Load("/p");
    // Only at least one change is required; its wording is up to the engine.
    EXPECT_FALSE(texts.isEmpty());
}

TEST_P(WebBrowserContract, PostsDataWithHeaders) {
    Server.Server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("<p>" + req.body + "</p>", "text/html");
    });
    Server.Start();
    // Two passes. An empty referer means none is passed; otherwise the path is made absolute.
    for (const std::string referer : {"", "/from"}) {
        SCOPED_TRACE(referer);
        // The URL's query "x=1" is moved into the body ahead of the post data, giving
        // "x=1&y=%41+b". The data is sent as given, with %41 not decoded, and the location loses
        // the query.
        NavigateWithPost(*Browser, Server.Url("/echo?x=1"), "y=%41+b",
                         referer.empty() ? referer : Server.Url(referer));
        WaitIdle();
        const TRecordedRequest req = Server.LastRequest("/echo");
        EXPECT_EQ(req.Method, "POST");
        EXPECT_EQ(req.Body, "x=1&y=%41+b");
        EXPECT_EQ(req.Header("Content-Type"), "application/x-www-form-urlencoded");
        if (!referer.empty()) {
            EXPECT_EQ(req.Header("Referer"), Server.Url(referer));
        }
        EXPECT_EQ(BodyText(), "x=1&y=%41+b");
        EXPECT_EQ(Location(), Server.Url("/echo"));
    }
}

TEST_P(WebBrowserContract, KeepsCookies) {
    Server.Server().Get("/set", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=abc123; Path=/");
        res.set_content("<p>set</p>", "text/html");
    });
    Server.Server().Get("/check", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("<p>" + req.get_header_value("Cookie") + "</p>", "text/html");
    });
    Server.Start();
    // The cookie that /set stores must be sent back to /check, so cookies must persist between
    // loads.
    Load("/set");
    Load("/check");
    EXPECT_EQ(BodyText(), "session=abc123");
}

TEST_P(WebBrowserContract, HttpErrorPageIsTheDocument) {
    Server.Server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<h1>Nothing here</h1>", "text/html");
    });
    Server.Start();
    Load("/missing");
    EXPECT_EQ(BodyText(), "Nothing here");
    EXPECT_EQ(Location(), Server.Url("/missing"));
    // It is not the page asked for, though no load failed.
    EXPECT_FALSE(Browser->LoadFailure().has_value());
    // A 404 page is an HTTP error and a page failure, not a load failure. Its reason has the form
    // "HTTP 404 Not Found".
    ASSERT_TRUE(Browser->HttpError().has_value());
    EXPECT_EQ(Browser->HttpError()->URL.toStdString(), Server.Url("/missing"));
    EXPECT_EQ(Browser->HttpError()->Reason.toStdString(), "HTTP 404 Not Found");
    ASSERT_TRUE(Browser->PageFailure().has_value());
    EXPECT_EQ(Browser->PageFailure()->Reason, Browser->HttpError()->Reason);
    Server.Page("/here", "<p>here</p>");
    // A page can be added after Start. The next good load clears both HttpError and PageFailure.
    Load("/here");
    EXPECT_FALSE(Browser->HttpError().has_value());
    EXPECT_FALSE(Browser->PageFailure().has_value());
}

TEST_P(WebBrowserContract, NetworkFailureGivesAnErrorDocumentAndATypedFailure) {
    Server.Page("/here", "<p>here</p>");
    Server.Start();
    Load("/here");
    EXPECT_FALSE(Browser->LoadFailure().has_value());
    std::string url;
    {
        // A port that nothing listens on any more.
        test::TestHttpServer gone;
        gone.Start();
        url = gone.Url("/gone");
    }
    QStringList texts;
    QObject::connect(Browser.get(), &TWebBrowser::StatusTextChange, Browser.get(),
                     [&texts](const QString& Text) { texts << Text; });
    Browser->Navigate(QString::fromStdString(url));
    WaitIdle();
    EXPECT_EQ(Browser->ReadyState(), TWebBrowser::ReadyStateComplete);
    // Exactly one "Cannot open " status is expected.
    EXPECT_EQ(texts.filter(QStringLiteral("Cannot open ")).size(), 1)
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(Doc().IsDocument());
    EXPECT_EQ(Location(), url);
    // Not the page before, to be read again as the page asked for.
    EXPECT_EQ(BodyText().find("here"), std::string::npos);
    // The error document has this title and no links, so a crawl finds nothing on it to follow.
    EXPECT_EQ(Doc().Title(), "Cannot open page");
    EXPECT_EQ(Doc().Tags("A").Length(), 0);
    ASSERT_TRUE(Browser->LoadFailure().has_value());
    EXPECT_EQ(Browser->LoadFailure()->URL.toStdString(), url);
    EXPECT_FALSE(Browser->LoadFailure()->Reason.isEmpty());
    // The status text is "Cannot open " + URL + ": " + Reason.
    EXPECT_EQ(Browser->StatusText(), QStringLiteral("Cannot open ") + Browser->LoadFailure()->URL +
                                         QStringLiteral(": ") + Browser->LoadFailure()->Reason);
    // The next load that shows its page clears it.
    Browser->Navigate(QStringLiteral("about:blank"));
    WaitIdle();
    EXPECT_FALSE(Browser->LoadFailure().has_value());
}

TEST_P(WebBrowserContract, TimeOutStopsAPageThatNeverEndsAndKeepsWhatCame) {
    // A maximum wait of 0 seconds. WaitPageReady with -1, -1 then relies on the settings to stop
    // the load.
    SetPageWaitSettings(5, 0, 0);
    Server.NeverEnding("/slow", "<title>Slow</title><a href='/x'>partial</a>");
    Server.Start();
    Browser->Navigate(QString::fromStdString(Server.Url("/slow")));
    EXPECT_TRUE(WaitPageReady(*Browser, -1, -1));
    EXPECT_FALSE(Browser->Busy());
    EXPECT_EQ(Browser->ReadyState(), TWebBrowser::ReadyStateComplete);
    // What arrived before the stop stays readable.
    EXPECT_EQ(Doc().Tags("A").Item(0).InnerText(), "partial");
}

TEST_P(WebBrowserContract, ANavigationThatGetsNothingNeverShowsThePageBefore) {
    // The wait gives up at its 101st poll and stops loading.
    SetPageWaitSettings(5, 0, 0);
    Server.Page("/before", "<title>Before</title><a href='/x'>old link</a>");
    // One path never answers, and the other sends headers but no body.
    Server.NeverAnswering("/silent");
    Server.HeadersOnly("/headers");
    Server.Start();
    // Where the server answered with headers alone, an engine may show the
    // empty page they began instead of an error document.
    const struct {
        std::string Target;
        bool Failure;
    } cases[] = {{Server.Url("/silent"), true},
                 {Server.Url("/headers"), false},
                 {"javascript:void(0)", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Target);
        // /before is loaded again before each case, so its old link is on screen when the next
        // navigation starts.
        Load("/before");
        Browser->Navigate(QString::fromStdString(c.Target));
        EXPECT_TRUE(WaitPageReady(*Browser, -1, -1));
        EXPECT_FALSE(Browser->Busy());
        // The location becomes the target even though no page arrived.
        EXPECT_EQ(Location(), c.Target);
        // AllDocumentsText also reads frames, so the old link may not survive in any of them.
        EXPECT_EQ(AllDocumentsText(Doc()).find("old link"), std::string::npos);
        EXPECT_EQ(Doc().Tags("A").Length(), 0);
        // The headers-only case may end without a failure, so only the other cases check
        // LoadFailure.
        if (c.Failure) {
            ASSERT_TRUE(Browser->LoadFailure().has_value());
            EXPECT_EQ(Browser->LoadFailure()->URL.toStdString(), c.Target);
        }
    }
}

TEST_P(WebBrowserContract, ClickingALinkNavigates) {
    // The click lands on the image inside the link, and the link must still navigate.
    Server.Page("/a", "<a href='/b?x=1'><img src=i.png></a>");
    Server.Page("/b", "<p>page b</p>");
    Server.Start();
    SetPageWaitSettings(2, 0, 30);
    Load("/a");
    Doc().Tags("IMG").Item(0).Click();
    // After the click the next page must become ready, and then the browser must go idle.
    EXPECT_TRUE(WaitPageReady(*Browser, 1, -1));
    WaitIdle();
    EXPECT_EQ(Location(), Server.Url("/b?x=1"));
    EXPECT_EQ(BodyText(), "page b");
}

TEST_P(WebBrowserContract, ClickingASubmitButtonPostsTheForm) {
    Server.Page("/form", "<form method=post action='/submit'><input name=q value='a b'>"
                         "<input type=submit name=go value=Go></form>");
    Server.Server().Post("/submit", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<p>posted</p>", "text/html");
    });
    Server.Start();
    SetPageWaitSettings(2, 0, 30);
    Load("/form");
    // Item(1) is the submit button. Its name=value follows q in the body, and the space is encoded
    // as '+'.
    Doc().Tags("INPUT").Item(1).Click();
    EXPECT_TRUE(WaitPageReady(*Browser, 1, -1));
    WaitIdle();
    const TRecordedRequest post = Server.LastRequest("/submit");
    EXPECT_EQ(post.Body, "q=a+b&go=Go");
    EXPECT_EQ(post.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(BodyText(), "posted");
}

TEST_P(WebBrowserContract, FrameDocumentsComeWithThePage) {
    Server.Page("/frames",
                "<frameset cols='50%,50%'><frame src='/f1'><frame src='/f2'></frameset>");
    Server.Page("/f1", "<p>one</p>");
    Server.Page("/f2", "<p>two</p>");
    Server.Page("/top", "<iframe src='/inner'></iframe><a href='/top-link'>t</a>");
    Server.Page("/inner", "<a href='deep'>in frame</a>");
    Server.Start();
    Load("/frames");
    TNode frames = Doc().Frames();
    ASSERT_EQ(frames.Length(), 2);
    EXPECT_EQ(frames.Item(0).Body().InnerText(), "one");
    TNode second;
    // GetFrameDocument by index must give the same frame document as Frames().
    GetFrameDocument(Doc(), 1, second);
    ASSERT_TRUE(second.IsDocument());
    EXPECT_EQ(second.Body().InnerText(), "two");
    // An inline frame of the same site; its links resolve against its own address.
    Load("/top");
    frames = Doc().Frames();
    ASSERT_EQ(frames.Length(), 1);
    const TNode inner = frames.Item(0);
    ASSERT_TRUE(inner.IsDocument());
    EXPECT_EQ(inner.URL(), Server.Url("/inner"));
    ASSERT_EQ(inner.Tags("A").Length(), 1);
    // "deep" resolves against /inner, the frame's own address, giving /deep.
    EXPECT_EQ(inner.Tags("A").Item(0).Href(), Server.Url("/deep"));
}

/// The addresses of a document's links, in page order.
inline std::vector<std::string> LinkAddresses(const TNode& Document) {
    std::vector<std::string> out;
    const TNode links = Document.Tags("A");
    for (int32_t i = 0, n = links.Length(); i < n; ++i)
        out.push_back(links.Item(i).Href());
    return out;
}

// Shadow roots declared in markup are attached while the page is parsed:
// an open one is read before its host's children, a closed one not at all,
// and a template that attaches nothing keeps its content to itself.
TEST_P(WebBrowserContract, DeclarativeShadowRootsAreReadAsABrowserShowsThem) {
    Server.Page("/shadows", R"(<body>
<div><template shadowrootmode="open"><a href="/shadow">s</a></template><a href="/light">l</a></div>
<div><template shadowrootmode="closed"><a href="/closed">c</a></template><a href="/beside">b</a></div>
<section><template shadowroot="open"><a href="/older">o</a><span><template
  shadowrootmode="OPEN"><a href="/nested">n</a></template></span></template></section>
<div><template shadowrootmode="open"><a href="/first">1</a></template><template
  shadowrootmode="open"><a href="/second">2</a></template></div>
<a href="/x"><template shadowrootmode="open"><a href="/no-host">h</a></template></a>
<template shadowrootmode="sideways"><a href="/unknown-mode">u</a></template>
<template><a href="/template">t</a></template>
<a href="/last">z</a></body>)");
    Server.Start();
    Load("/shadows");
    // Eight links are expected: /shadow before /light, and /older and /nested from a shadowroot
    // attribute and an upper-case mode. /closed, /second, /no-host, /unknown-mode and /template
    // give nothing.
    EXPECT_EQ(LinkAddresses(Doc()),
              (std::vector<std::string>{Server.Url("/shadow"), Server.Url("/light"),
                                        Server.Url("/beside"), Server.Url("/older"),
                                        Server.Url("/nested"), Server.Url("/first"),
                                        Server.Url("/x"), Server.Url("/last")}));
}

// A frame's srcdoc is its document (whatever its src says), and its links
// resolve against the base URL of the page that holds the frame.
TEST_P(WebBrowserContract, SrcdocFramesResolveAgainstTheirPage) {
    // The base /base/ of the page applies to every srcdoc. The second frame has both src and
    // srcdoc, and srcdoc wins; its own base "own/" resolves against /base/.
    Server.Page("/dir/page", R"(<head><base href="/base/"></head><body><a href="top">top</a>
<iframe srcdoc="<a href='/absolute'>a</a><a href='relative?q=1'>r</a><iframe
  srcdoc=&quot;<a href='deeper'>d</a>&quot;></iframe>"></iframe>
<iframe src="/ignored" srcdoc="<base href='own/'><a href='x'>x</a>"></iframe></body>)");
    Server.Page("/ignored", "<a href='/from-src'>no</a>");
    Server.Start();
    Load("/dir/page");
    // Tags on the top document does not reach links inside frames.
    EXPECT_EQ(LinkAddresses(Doc()), std::vector<std::string>{Server.Url("/base/top")});
    const TNode frames = Doc().Frames();
    ASSERT_EQ(frames.Length(), 2);
    const TNode first = frames.Item(0);
    ASSERT_TRUE(first.IsDocument());
    // A srcdoc document has the address about:srcdoc.
    EXPECT_EQ(first.URL(), "about:srcdoc");
    EXPECT_EQ(LinkAddresses(first), (std::vector<std::string>{Server.Url("/absolute"),
                                                              Server.Url("/base/relative?q=1")}));
    ASSERT_EQ(first.Frames().Length(), 1);
    EXPECT_EQ(LinkAddresses(first.Frames().Item(0)),
              std::vector<std::string>{Server.Url("/base/deeper")});
    // "own/" against /base/ gives /base/own/, so x resolves to /base/own/x.
    EXPECT_EQ(LinkAddresses(frames.Item(1)), std::vector<std::string>{Server.Url("/base/own/x")});
}

/// How a page of the web tries to reach a local file.
struct THostileLocalLoad {
    const char* Path;
    /// The page, with SECRET standing for the local file's address; empty
    /// for a redirect to it.
    std::string Html;
    /// The tag of the element clicked after loading, if any.
    const char* Click;
    /// The load happens in a frame, not in the page.
    bool InFrame;
};

TEST_P(WebBrowserContract, PagesFromTheWebNeverOpenLocalFiles) {
    // The file's marker text is what must never show up in a loaded document.
    TempDir files;
    const std::string secretUrl =
        "file://" + files.Write("secret.html", "<title>Local</title><p>SECRET-7731</p>");
    TempDir logs;
    // Logs go to a temporary folder so the refusal lines can be counted; the folder is reset to ""
    // at the end.
    SetLogDir(logs.Path() + "/");
    const THostileLocalLoad cases[] = {
        {"/redirect", "", nullptr, false},
        {"/frameset", "<frameset cols='50%,50%'><frame src='/p'><frame src='SECRET'></frameset>",
         nullptr, true},
        {"/iframe", "<p>page</p><iframe src='SECRET'></iframe>", nullptr, true},
        {"/link", "<a href='SECRET'>local</a>", "A", false},
        {"/new-window", "<a target='_blank' href='SECRET'>local</a>", "A", false},
        {"/form", "<form action='SECRET'><input type=submit><input name=q value=1></form>", "INPUT",
         false},
        {"/form-post", "<form method=post action='SECRET'><button>Go</button></form>", "BUTTON",
         false},
    };
    Server.Page("/p", "<p>plain</p>");
    // The /redirect case has no Html of its own; this redirect to the file's address is its page.
    Server.Redirect("/redirect", secretUrl, 302);
    for (const auto& c : cases) {
        std::string body = c.Html;
        if (!body.empty())
            Server.Page(c.Path, body.replace(body.find("SECRET"), 6, secretUrl));
    }
    Server.Start();
    SetPageWaitSettings(2, 0, 30);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        QStringList texts;
        // Connected anew for each case and disconnected after it, so texts holds only that case's
        // messages.
        const auto connection =
            QObject::connect(Browser.get(), &TWebBrowser::StatusTextChange, Browser.get(),
                             [&texts](const QString& Text) { texts << Text; });
        Load(c.Path);
        if (c.Click) {
            // The first element with the case's tag is clicked: a link, a submit input or a
            // button.
            Doc().Tags(c.Click).Item(0).Click();
            WaitPageReady(*Browser, 1, -1);
            WaitIdle();
        }
        QObject::disconnect(connection);
        // No document and no frame may hold the file's marker.
        EXPECT_EQ(AllDocumentsText(Doc()).find("SECRET-7731"), std::string::npos);
        // The refusal is at the local file's address (a form sent by GET
        // adds its query); an engine that is not told where a redirect
        // leads refuses the redirect's own address.
        const QString at =
            QStringLiteral("(%1(\\?q=1)?|%2)")
                .arg(QRegularExpression::escape(QString::fromStdString(secretUrl)),
                     QRegularExpression::escape(QString::fromStdString(Server.Url("/redirect"))));
        // Built as "^Cannot open (file(\?q=1)?|redirect): .+$", with both addresses escaped so
        // their dots and slashes match literally.
        const QRegularExpression refused(QStringLiteral("^Cannot open %1: .+$").arg(at));
        EXPECT_GE(texts.indexOf(refused), 0) << texts.join(QLatin1Char('|')).toStdString();
        if (c.InFrame) {
            const TNode frames = Doc().Frames();
            // The last frame is the one pointed at the file: the second frame of the frameset, or
            // the only iframe.
            const TNode frame = frames.Item(frames.Length() - 1);
            EXPECT_EQ(frame.Title(), "Cannot open page");
        } else {
            // The whole location must be one of the refused addresses.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1$").arg(at))
                            .match(Browser->LocationURL())
                            .hasMatch())
                << Location();
            EXPECT_EQ(Doc().Title(), "Cannot open page");
            ASSERT_TRUE(Browser->LoadFailure().has_value());
            EXPECT_EQ(Browser->LoadFailure()->URL, Browser->LocationURL());
        }
    }
    // Every refusal has its line in the error log.
    const std::string log = ReadFileBytes(LogFileName(std::time(nullptr)));
    size_t lines = 0;
    // Counts every occurrence; searching from at + 1 steps past each match.
    for (size_t at = log.find("Refused to open "); at != std::string::npos;
         at = log.find("Refused to open ", at + 1))
        ++lines;
    // At least one line per case; a case may log more than one.
    EXPECT_GE(lines, std::size(cases)) << log;
    SetLogDir("");
}

TEST_P(WebBrowserContract, LinksOfAPageLeadWhereThePageMayLead) {
    TempDir files;
    const std::string secretUrl =
        "file://" + files.Write("secret.html", "<title>Local</title><p>SECRET-7731</p>");
    const std::string localPage = "file://" + files.Write("index.html", "<p>index</p>");
    TempDir logs;
    SetLogDir(logs.Path() + "/");
    Server.Page("/p", "<p>plain</p>");
    Server.Start();
    // A link found on a page of the web.
    Browser->NavigateFromPage(QString::fromStdString(secretUrl),
                              QString::fromStdString(Server.Url("/p")));
    // Refusing is still a navigation: it is busy at first and then ends with a failure whose
    // reason is LocalFileRefusal.
    EXPECT_TRUE(Browser->Busy());
    WaitIdle();
    EXPECT_EQ(Location(), secretUrl);
    EXPECT_EQ(BodyText().find("SECRET"), std::string::npos);
    ASSERT_TRUE(Browser->LoadFailure().has_value());
    EXPECT_EQ(Browser->LoadFailure()->Reason, TWebBrowser::LocalFileRefusal());
    // One found on a local page, and one that is not a local file at all.
    Browser->NavigateFromPage(QString::fromStdString(secretUrl), QString::fromStdString(localPage));
    WaitIdle();
    EXPECT_NE(BodyText().find("SECRET-7731"), std::string::npos);
    Browser->NavigateFromPage(QString::fromStdString(Server.Url("/p")),
                              QString::fromStdString(Server.Url("/p")));
    WaitIdle();
    EXPECT_EQ(BodyText(), "plain");
    // A good load clears the earlier failure.
    EXPECT_FALSE(Browser->LoadFailure().has_value());
    // Found on a page, only http: and https: (and file: from a local page)
    // are loaded: a view-source: wrapper shows the file as well, and other
    // schemes are no crawl's business.
    const struct {
        std::string Url;
        std::string Source;
        QString Reason;
    } refused[] = {
        {"view-source:" + secretUrl, Server.Url("/p"), TWebBrowser::LocalFileRefusal()},
        {"VIEW-SOURCE:" + secretUrl, Server.Url("/p"), TWebBrowser::LocalFileRefusal()},
        {"view-source:" + Server.Url("/p"), Server.Url("/p"),
         "A link found on a page may not open view-source: addresses"},
        {"view-source:" + secretUrl, localPage,
         "A link found on a page may not open view-source: addresses"},
        {"data:text/html,<p>x</p>", Server.Url("/p"),
         "A link found on a page may not open data: addresses"},
        {"ftp://127.0.0.1/x", localPage, "A link found on a page may not open ftp: addresses"},
    };
    for (const auto& c : refused) {
        Browser->NavigateFromPage(QString::fromStdString(c.Url), QString::fromStdString(c.Source));
        WaitIdle();
        EXPECT_EQ(BodyText().find("SECRET-7731"), std::string::npos) << c.Url;
        ASSERT_TRUE(Browser->LoadFailure().has_value()) << c.Url;
        EXPECT_EQ(Browser->LoadFailure()->Reason, c.Reason) << c.Url;
    }
    SetLogDir("");
}

TEST_P(WebBrowserContract, LocalPagesStillOpenLocalFiles) {
    TempDir files;
    const std::string secretUrl =
        "file://" + files.Write("secret.html", "<title>Local</title><p>SECRET-7731</p>");
    const std::string index = "file://" + files.Write("index.html", "<iframe src='secret.html'>"
                                                                    "</iframe><a href='" +
                                                                        secretUrl + "'>local</a>");
    SetPageWaitSettings(2, 0, 30);
    // Navigate, unlike NavigateFromPage, gives no page the link came from. The iframe's relative
    // "secret.html" resolves against the local index file.
    Browser->Navigate(QString::fromStdString(index));
    WaitIdle();
    EXPECT_FALSE(Browser->LoadFailure().has_value());
    EXPECT_NE(AllDocumentsText(Doc()).find("SECRET-7731"), std::string::npos);
    Doc().Tags("A").Item(0).Click();
    WaitPageReady(*Browser, 1, -1);
    WaitIdle();
    EXPECT_EQ(Location(), secretUrl);
    // A local page may also follow a link to a local file.
    EXPECT_NE(BodyText().find("SECRET-7731"), std::string::npos);
}

} // namespace linkvane::test

// The browser engine's own behaviour: pages built and changed by scripts,
// clicks on live elements, frames of other origins, the options dialog.
#include "browser/PageWaitSettings.h"
#include "browser/WebTools.h"
#include "gui/frmBrowserOptions.h"
#include "gui/webengine/TWebEngineBrowser.h"
#include "query/PageQuery.h"
#include "support/Exception.h"
#include "testlib/TestHttpServer.h"
#include "testlib/TestUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QWebEnginePage>
#include <QWidget>

#include <gtest/gtest.h>

#include "GuiTestUtil.h"

namespace linkvane {
namespace {

using test::Links;

/// Runs Script in the page's own world, as the page's scripts would, and
/// waits for it.
void RunPageScript(TWebEngineBrowser& Browser, const QString& Script) {
    bool done = false;
    Browser.Page()->runJavaScript(Script, 0, [&done](const QVariant&) { done = true; });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 5000)
        SpinMessages(1);
    ASSERT_TRUE(done);
}

class WebEngineBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetPageWaitSettings(0, 0, 30);
        m_engine.SetMainWB(&m_browser);
    }
    void TearDown() override { SetPageWaitSettings(200, 0, 90); }

    void Open(const std::string& Path) {
        m_browser.Navigate(QString::fromStdString(m_server.Url(Path)));
        ASSERT_TRUE(WaitPageReady(m_browser));
    }
    /// Queries until the page's links are Expected (scripts add them on a
    /// timer), for at most a few seconds.
    std::vector<std::string> LinksOnceThere(const std::vector<std::string>& Expected) {
        QElapsedTimer timer;
        timer.start();
        std::vector<std::string> links = Links(m_engine);
        while (links != Expected && timer.elapsed() < 5000) {
            WaitWithMessages(60, true);
            links = Links(m_engine);
        }
        return links;
    }

    test::TestHttpServer m_server;
    TWebEngineBrowser m_browser;
    TPageQuery m_engine;
};

TEST_F(WebEngineBrowserTest, FindsLinksThatScriptsAddAfterLoading) {
    m_server.Page("/page", R"(<body><a href="/static">static</a><div id="list"></div>
<script>
  document.getElementById('list').innerHTML = '<a href="/inline">inline</a>';
  addEventListener('load', () => setTimeout(() => {
    const a = document.createElement('a');
    a.href = '/later';
    a.textContent = 'later';
    document.body.appendChild(a);
  }, 200));
</script></body>)");
    m_server.Start();
    Open("/page");
    // The script that ran while the page loaded has left its link.
    const std::vector<std::string> loaded = Links(m_engine);
    ASSERT_GE(loaded.size(), 2u);
    EXPECT_EQ(loaded[0], m_server.Url("/static"));
    EXPECT_EQ(loaded[1], m_server.Url("/inline"));
    EXPECT_EQ(
        LinksOnceThere({m_server.Url("/static"), m_server.Url("/inline"), m_server.Url("/later")}),
        (std::vector<std::string>{m_server.Url("/static"), m_server.Url("/inline"),
                                  m_server.Url("/later")}));
}

TEST_F(WebEngineBrowserTest, ADocumentStaysPinnedUntilTheNextCollectionQuery) {
    m_server.Page("/page", R"(<table><tr><td><a href="/a">a</a></td><td>A</td></tr>
<tr><td><a href="/b">b</a></td><td>B</td></tr></table>)");
    m_server.Start();
    Open("/page");
    std::vector<int32_t> positions;
    const TNode links = m_engine.GetNodeCollection(".A", positions);
    ASSERT_EQ(positions.size(), 2u);
    const TNode pinned = m_browser.Document();
    // The page changes under the run: relative paths and the document keep
    // answering from the snapshot the collection came from.
    RunPageScript(m_browser, QStringLiteral("document.querySelector('table').remove()"));
    for (int32_t p : positions)
        EXPECT_TRUE(m_engine.GetRelativeNode(links.Item(p), "PARENTNODE('TR').TD[2]").IsElement());
    EXPECT_EQ(m_browser.Document(), pinned);
    // Reading the document asks nothing of the page: no event is served.
    bool served = false;
    QTimer::singleShot(0, &m_browser, [&served] { served = true; });
    EXPECT_EQ(m_browser.Document().All().Tags("A").Length(), 2);
    EXPECT_FALSE(served);
    // The next collection query sees the page as it is now.
    EXPECT_TRUE(Links(m_engine).empty());
    EXPECT_NE(m_browser.Document(), pinned);
}

TEST(WebEngineBrowserStart, TheConstructorDoesNotWaitForThePageProcess) {
    bool served = false;
    QTimer::singleShot(0, [&served] { served = true; });
    TWebEngineBrowser browser;
    EXPECT_FALSE(served);
    // A page asked for at once still loads.
    test::TestHttpServer server;
    server.Page("/p", "<a href='/x'>x</a>");
    server.Start();
    browser.Navigate(QString::fromStdString(server.Url("/p")));
    SetPageWaitSettings(0, 0, 30);
    EXPECT_TRUE(WaitPageReady(browser));
    SetPageWaitSettings(200, 0, 90);
    browser.RefreshDocument();
    EXPECT_EQ(browser.Document().All().Tags("A").Length(), 1);
}

TEST_F(WebEngineBrowserTest, ClickWithoutLiveElementAnswersZero) {
    m_server.Page("/page", R"(<p id="p">Price: 12 EUR<br></p><button id="b"
        onclick="document.title = 'clicked'">b</button>)");
    m_server.Start();
    Open("/page");

    // The query engine's own element (made by PATTERNSTRINGS) has no live
    // element behind it: ClickNode logs the error and answers 0.
    EXPECT_EQ(m_engine.ClickNode("P[1#].PATTERNSTRINGS('Price:*<')"), 0);

    // An element the page has removed since the snapshot was taken.
    const TNode button = m_engine.GetNodeByPath("BUTTON[1#]");
    ASSERT_TRUE(button.IsElement());
    RunPageScript(m_browser, QStringLiteral("document.getElementById('b').remove()"));
    EXPECT_THROW(button.Click(), Exception);

    // An element of a snapshot that a newer one has replaced.
    m_browser.RefreshDocument();
    EXPECT_THROW(button.Click(), Exception);
    EXPECT_NE(m_browser.Document().Title(), "clicked");
}

TEST_F(WebEngineBrowserTest, PatternStringsChangeTheSnapshotUntilThePageChanges) {
    m_server.Page("/page", R"(<p id="p">Price: 12 EUR<br></p>)");
    m_server.Start();
    Open("/page");
    const TNode match = m_engine.GetNodeByPath("P[1#].PATTERNSTRINGS('Price:*<')");
    ASSERT_TRUE(match.IsElement());
    // The live page has not changed (an inline style does not count): the
    // next query keeps the changed snapshot.
    RunPageScript(m_browser, QStringLiteral("document.getElementById('p').style.color = 'red'"));
    EXPECT_TRUE(m_engine.GetNodeByPath("DIV(PosText('PatternStrings')>0)[1#]").IsElement());

    RunPageScript(m_browser, QStringLiteral("document.getElementById('p').textContent = 'new'"));
    EXPECT_FALSE(m_engine.GetNodeByPath("DIV(PosText('PatternStrings')>0)[1#]").IsElement());
    EXPECT_EQ(m_engine.GetNodeByPath("P[1#]").InnerText(), "new");
}

TEST_F(WebEngineBrowserTest, PageThatStopsAnsweringIsClosedAndTheNextOneLoads) {
    m_server.Page("/hang", "<a href='/h'>h</a><script>addEventListener('load', () => "
                           "setTimeout(() => { for (;;) {} }, 100))</script>");
    m_server.Page("/next", "<a href='/n'>n</a>");
    m_server.Start();
    m_browser.SetScriptTimeout(500);
    // Stuck while it settles: the load fails, and says why.
    Open("/hang");
    ASSERT_TRUE(m_browser.LoadFailure().has_value());
    EXPECT_EQ(m_browser.LoadFailure()->Reason,
              QStringLiteral("The page stopped answering and was closed"));
    // Stuck once read: the next snapshot ends it.
    TWebBrowser::TSettings settings = m_browser.Settings();
    settings.SettleMs = 0;
    m_browser.ApplySettings(settings);
    Open("/hang");
    EXPECT_FALSE(m_browser.LoadFailure().has_value());
    WaitWithMessages(300, true);
    QElapsedTimer timer;
    timer.start();
    m_browser.RefreshDocument();
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(m_browser.StatusText(), QStringLiteral("The page stopped answering and was closed"));
    // The page of the same site that follows loads in a new process.
    Open("/next");
    EXPECT_EQ(Links(m_engine), (std::vector<std::string>{m_server.Url("/n")}));
}

TEST_F(WebEngineBrowserTest, APageOverItsMemoryIsReadAsFarAsItGoesOrItsProcessEnded) {
    constexpr int Count = 30000;
    m_server.Page("/dense", test::DenseLinks(Count));
    // Grows by 2 MB every 10 ms once loaded, without end.
    m_server.Page("/hog", "<a href=/h>h</a><script>const held = []; addEventListener('load', "
                          "() => setInterval(() => held.push(new Float64Array(1 << 18).fill(1)), "
                          "10));</script>");
    m_server.Start();
    TWebBrowser::TFetchOptions options;
    options.PageMemoryMB = 1;
    m_browser.SetFetchOptions(options);
    // The snapshot of a page of 30,000 links takes more than 1 MB: it is
    // read as far as that goes.
    Open("/dense");
    const size_t links = Links(m_engine).size();
    EXPECT_GT(links, 0u);
    EXPECT_LT(links, size_t(Count));
    ASSERT_TRUE(m_browser.CutOff().has_value());
    EXPECT_EQ(m_browser.CutOff()->Reason, QStringLiteral("Page cut off after 1 MB"));
    EXPECT_EQ(m_browser.CutOff()->URL.toStdString(), m_server.Url("/dense"));
    // A renderer that passes the page's memory and its own is ended, and
    // the page counts as not loaded.
    Open("/hog");
    EXPECT_FALSE(m_browser.LoadFailure().has_value());
    QSignalSpy ended(&m_browser, &TWebBrowser::DocumentComplete);
    ASSERT_TRUE(ended.wait(60000));
    ASSERT_TRUE(m_browser.LoadFailure().has_value());
    EXPECT_TRUE(m_browser.LoadFailure()->Reason.contains(
        QRegularExpression(QStringLiteral("^The page's process passed [0-9]+ MB and was ended$"))))
        << m_browser.LoadFailure()->Reason.toStdString();
}

TEST_F(WebEngineBrowserTest, FramesOfAnotherOriginAnswerNothing) {
    test::TestHttpServer other; // another port: another origin
    // Its connection is not kept open for the browser, which outlives it.
    other.Server().set_keep_alive_max_count(1);
    other.Page("/inner", "<a href='/secret'>secret</a>");
    other.Start();
    m_server.Page("/top", "<iframe src='" + other.Url("/inner") +
                              "'></iframe><iframe src='/same'></iframe>");
    m_server.Page("/same", "<a href='/mine'>mine</a>");
    m_server.Start();
    Open("/top");
    m_browser.RefreshDocument();
    const TNode frames = m_browser.Document().Frames();
    ASSERT_EQ(frames.Length(), 2);
    EXPECT_FALSE(VarHasValue(frames.Item(0)));
    ASSERT_TRUE(frames.Item(1).IsDocument());
    EXPECT_EQ(frames.Item(1).Tags("A").Item(0).Href(), m_server.Url("/mine"));
}

TEST_F(WebEngineBrowserTest, SnapshotHoldsTheLivePageWhereTheParserWouldDiffer) {
    // NOSCRIPT content is text in a page that runs scripts; a DIV that a
    // script put into a TABLE stays there (a parser would move it out);
    // clicks still reach the right live elements.
    m_server.Page("/page", R"(<!DOCTYPE html><body>
<noscript><a href="/noscript">no script</a></noscript>
<table id="t"><tr><td>cell</td></tr></table>
<script>
  const div = document.createElement('div');
  div.innerHTML = '<a href="/in-table">in table</a><button id="b">b</button>';
  document.getElementById('t').appendChild(div);
  document.getElementById('b').onclick = () => { document.title = 'clicked'; };
</script></body>)");
    m_server.Start();
    Open("/page");
    EXPECT_EQ(Links(m_engine), (std::vector<std::string>{m_server.Url("/in-table")}));
    m_browser.RefreshDocument();
    EXPECT_EQ(m_browser.Document().Tags("NOSCRIPT").Item(0).InnerText(),
              "<a href=\"/noscript\">no script</a>");
    EXPECT_EQ(m_engine.ClickNode("BUTTON[1#]"), 1);
    m_browser.RefreshDocument();
    EXPECT_EQ(m_browser.Document().Title(), "clicked");
}

TEST_F(WebEngineBrowserTest, SeesWhatABrowserThatRunsScriptsShows) {
    // Open shadow trees under their hosts, before the host's own children;
    // a closed one unseen; no text from a drawing's style sheet or from
    // NOSCRIPT, which a page that runs scripts does not render.
    m_server.Page("/page", R"(<body><a href="/before">before</a>
<x-card><a href="/light">light</a></x-card><x-secret></x-secret>
<a href="/drawn"><svg width="8" height="8"><style>.a { fill: red }</style></svg>drawn</a>
<a href="/scripted"><noscript><img src="/pixel.png"></noscript>scripted</a>
<script>
  customElements.define('x-card', class extends HTMLElement {
    constructor() {
      super();
      this.attachShadow({mode: 'open'}).innerHTML =
          '<style>a { color: red }</style><a href="/shadow">shadow</a><x-inner></x-inner><slot></slot>';
    }
  });
  customElements.define('x-inner', class extends HTMLElement {
    constructor() {
      super();
      this.attachShadow({mode: 'open'}).innerHTML = '<a href="/nested">nested</a>';
    }
  });
  customElements.define('x-secret', class extends HTMLElement {
    constructor() {
      super();
      this.attachShadow({mode: 'closed'}).innerHTML = '<a href="/closed">closed</a>';
    }
  });
</script><a href="/after">after</a></body>)");
    m_server.Start();
    Open("/page");
    std::vector<std::string> texts;
    std::vector<int32_t> positions;
    const TNode links = m_engine.GetNodeCollection(".A", positions);
    for (int32_t p : positions)
        texts.push_back(links.Item(p).Href().substr(m_server.Url("/").size()) + "=" +
                        links.Item(p).InnerText());
    EXPECT_EQ(texts, (std::vector<std::string>{"before=before", "shadow=shadow", "nested=nested",
                                               "light=light", "drawn=drawn", "scripted=scripted",
                                               "after=after"}));

    // Content a shadow tree gets later is seen by the next query, and its
    // links are clicked in the live page.
    RunPageScript(m_browser,
                  QStringLiteral("document.querySelector('x-card').shadowRoot.innerHTML += "
                                 "'<a href=\"/added\">added</a>';"));
    EXPECT_EQ(
        LinksOnceThere({m_server.Url("/before"), m_server.Url("/shadow"), m_server.Url("/nested"),
                        m_server.Url("/added"), m_server.Url("/light"), m_server.Url("/drawn"),
                        m_server.Url("/scripted"), m_server.Url("/after")})
            .size(),
        8u);
    EXPECT_EQ(m_engine.ClickNode("A[4#]"), 1);
    EXPECT_EQ(m_browser.LocationURL().toStdString(), m_server.Url("/added"));
}

TEST_F(WebEngineBrowserTest, LinksForAnotherWindowOpenHere) {
    m_server.Page("/page", "<a id='x' href='/other' target='_blank'>other</a>");
    m_server.Page("/other", "<title>other</title>");
    m_server.Start();
    Open("/page");
    EXPECT_EQ(m_engine.ClickNode("A[1#]"), 1);
    EXPECT_EQ(m_browser.LocationURL().toStdString(), m_server.Url("/other"));
    m_browser.RefreshDocument();
    EXPECT_EQ(m_browser.Document().Title(), "other");
}

TEST_F(WebEngineBrowserTest, SettingsApplyThroughTheWindowsDialog) {
    m_server.Page("/page", "<script>document.write('<a href=\"/js\">js</a>')</script>"
                           "<a href='/plain'>plain</a>");
    m_server.Start();
    Open("/page");
    EXPECT_TRUE(m_browser.Capabilities().RunsScripts);
    EXPECT_TRUE(m_browser.Capabilities().HasSettings);
    // The engine opens no dialog of its own.
    EXPECT_FALSE(m_browser.ExecCommand(3));

    SetBrowserSettingsDialog([](TWebBrowser& Browser) {
        TBrowserOptions_Frm dialog(Browser);
        dialog.exec();
    });
    bool seen = false;
    // The dialog is modal: answer it once it shows.
    QWidget window;
    QTimer::singleShot(200, &window, [&seen] {
        auto* dialog = qobject_cast<TBrowserOptions_Frm*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = dialog->JavaScript_Chk->isChecked() &&
               dialog->UserAgent_Edt->text().startsWith(QLatin1String("Mozilla/")) &&
               dialog->SettleMs_Edt->value() == 300 && dialog->SettleMaxMs_Edt->value() == 10000 &&
               dialog->RenderAhead_Edt->value() == 3;
        // A label with a key to underline shows a bare "&" without a buddy.
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            if (label->text().contains(QLatin1Char('&')) && !label->buddy())
                seen = false;
        dialog->JavaScript_Chk->setChecked(false);
        dialog->RenderAhead_Edt->setValue(0);
        dialog->SettleMs_Edt->setValue(0);
        dialog->SettleMaxMs_Edt->setValue(2500);
        dialog->OK_Btn->click();
    });
    ShowInternetOptions(m_browser);
    SetBrowserSettingsDialog({});
    EXPECT_TRUE(seen);
    EXPECT_FALSE(m_browser.Settings().JavaScript);
    EXPECT_EQ(m_browser.Settings().SettleMs, 0);
    EXPECT_EQ(m_browser.Settings().SettleMaxMs, 2500);
    EXPECT_EQ(m_browser.Settings().RenderAhead, 0);
    Open("/page");
    EXPECT_EQ(Links(m_engine), (std::vector<std::string>{m_server.Url("/plain")}));
}

} // namespace
} // namespace linkvane

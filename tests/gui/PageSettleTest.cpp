// The browser engine reads a page once it has settled: no request in flight
// and no change for the quiet period after the load (or a click), and at
// the latest at the bound.
#include "browser/PageWaitSettings.h"
#include "browser/WebTools.h"
#include "gui/webengine/TWebEngineBrowser.h"
#include "query/PageQuery.h"
#include "runner/uURLExtractor.h"
#include "testlib/TestHttpServer.h"
#include "testlib/TestUtil.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QWebEnginePage>

#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "GuiTestUtil.h"

namespace linkvane {
namespace {

using test::Links;

/// Adds a link to /<name> at the end of the body (page script).
const char* const AddLink = R"(<script>
  function addLink(name) {
    const a = document.createElement('a');
    a.href = '/' + name;
    a.textContent = name;
    document.body.appendChild(a);
  }
</script>)";

/// Answers Path with Body after Delay (a slow server).
void SlowPage(test::TestHttpServer& Server, const std::string& Path, const std::string& Body,
              std::chrono::milliseconds Delay, const std::string& Type = "text/plain") {
    Server.Server().Get(Path, [Body, Delay, Type](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(Delay);
        res.set_content(Body, Type);
    });
}

/// A page that fetches /list (answered after Delay) and shows a "Load
/// more" button whose click fetches /more and adds its links; the button
/// goes once there is nothing more.
std::string LoadMorePage() {
    return std::string("<body><button id='more'>Load more</button>") + AddLink + R"(<script>
  document.getElementById('more').addEventListener('click', () => {
    fetch('/more').then(r => r.text()).then(t => {
      t.split(' ').forEach(addLink);
      document.getElementById('more').remove();
    });
  });
  fetch('/list').then(r => r.text()).then(t => t.split(' ').forEach(addLink));
</script></body>)";
}

class PageSettleTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetPageWaitSettings(0, 0, 30);
        m_engine.SetMainWB(&m_browser);
        QObject::connect(m_browser.Page(), &QWebEnginePage::loadFinished, &m_browser,
                         [this] { m_loaded.start(); });
    }
    void TearDown() override { SetPageWaitSettings(200, 0, 90); }

    void Settle(int SettleMs, int SettleMaxMs) {
        TWebBrowser::TSettings settings = m_browser.Settings();
        settings.SettleMs = SettleMs;
        settings.SettleMaxMs = SettleMaxMs;
        m_browser.ApplySettings(settings);
    }
    /// Opens Path and waits for it as a run does; answers the milliseconds
    /// from the page's load event to the moment it was ready (the engine's
    /// clock starts a moment apart from this one: allow Slack).
    qint64 Open(const std::string& Path) {
        m_loaded.invalidate();
        m_browser.Navigate(QString::fromStdString(m_server.Url(Path)));
        EXPECT_TRUE(WaitPageReady(m_browser));
        EXPECT_FALSE(m_browser.Busy());
        return m_loaded.isValid() ? m_loaded.elapsed() : -1;
    }
    std::vector<std::string> Urls(const std::vector<std::string>& Paths) const {
        std::vector<std::string> out;
        for (const std::string& p : Paths)
            out.push_back(m_server.Url(p));
        return out;
    }

    test::TestHttpServer m_server;
    TWebEngineBrowser m_browser;
    TPageQuery m_engine;
    QElapsedTimer m_loaded;
    static constexpr int Slack = 20;
};

TEST_F(PageSettleTest, PagesAreReadOnceTheirScriptsHaveBuiltThem) {
    using std::chrono::milliseconds;
    struct TCase {
        const char* Path;
        std::string Body;
        std::vector<std::string> Links;
        /// Something is in flight after the load: the quiet period applies.
        bool Busy = true;
    };
    const std::vector<TCase> cases = {
        {"/plain", "<a href='/a'>a</a><a href='/b'>b</a>", {"/a", "/b"}, false},
        {"/timers",
         std::string("<body>") + AddLink + R"(<script>
  addEventListener('load', () => {
    for (const ms of [0, 50, 300, 1000])
      setTimeout(() => addLink('t' + ms), ms);
  });
</script></body>)",
         {"/t0", "/t50", "/t300", "/t1000"}},
        // A timer that is cleared is not waited for.
        {"/cleared",
         std::string("<body>") + AddLink + R"(<script>
  const late = setTimeout(() => addLink('never'), 900);
  setTimeout(() => { clearTimeout(late); addLink('kept'); }, 100);
</script></body>)",
         {"/kept"}},
        {"/fetch",
         std::string("<body>") + AddLink + R"(<script>
  fetch('/data?after=200').then(r => r.text()).then(t => addLink(t));
  fetch('/data?after=1000').then(r => r.text()).then(t => addLink(t));
</script></body>)",
         {"/f200", "/f1000"}},
        // A small application that renders its list from an XMLHttpRequest.
        {"/app",
         R"(<body><div id="app">Loading...</div><script>
  const xhr = new XMLHttpRequest();
  xhr.open('GET', '/items');
  xhr.onload = () => {
    document.getElementById('app').innerHTML =
        JSON.parse(xhr.responseText).map(i => '<a href="/item/' + i + '">' + i + '</a>').join('');
  };
  xhr.send();
</script></body>)",
         {"/item/1", "/item/2", "/item/3"}},
        // A script the page adds late, which adds a link when it has loaded.
        {"/late-script",
         std::string("<body>") + AddLink + R"(<script>
  addEventListener('load', () => {
    const s = document.createElement('script');
    s.src = '/late.js';
    document.head.appendChild(s);
  });
</script></body>)",
         {"/from-script"}},
        // An open EventSource does not hold the page once it has spoken
        // (which may be before the load or after).
        {"/events",
         std::string("<body><a href='/first'>first</a>") + AddLink + R"(<script>
  new EventSource('/stream').onmessage = e => addLink(e.data);
</script></body>)",
         {"/first", "/e1"},
         false},
    };
    for (const TCase& c : cases)
        m_server.Page(c.Path, c.Body);
    m_server.Server().Get("/data", [](const httplib::Request& req, httplib::Response& res) {
        const std::string after = req.get_param_value("after");
        std::this_thread::sleep_for(milliseconds(std::stoi(after)));
        res.set_content("f" + after, "text/plain");
    });
    SlowPage(m_server, "/items", "[1,2,3]", milliseconds(300), "application/json");
    SlowPage(m_server, "/late.js", "addLink('from-script')", milliseconds(400), "text/javascript");
    m_server.Server().Get("/stream", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/event-stream",
                                         [this](size_t offset, httplib::DataSink& sink) {
                                             if (offset == 0) {
                                                 const std::string event = "data: e1\n\n";
                                                 sink.write(event.data(), event.size());
                                                 return true;
                                             }
                                             while (!m_server.Stopping() && sink.is_writable())
                                                 std::this_thread::sleep_for(milliseconds(20));
                                             return false;
                                         });
    });
    m_server.Start();
    const int settleMs = m_browser.Settings().SettleMs;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        const qint64 ready = Open(c.Path);
        EXPECT_EQ(Links(m_engine), Urls(c.Links));
        // Never before one quiet period after the load when anything was
        // going on after it.
        if (c.Busy) {
            EXPECT_GE(ready, settleMs - Slack);
        }
        EXPECT_EQ(m_browser.StatusText(), QStringLiteral("Done"));
    }
}

TEST_F(PageSettleTest, APageThatNeverStopsChangingIsReadAtTheBound) {
    m_server.Page("/ticking", std::string("<body><a href='/a'>a</a><span id='clock'>0</span>") +
                                  AddLink + R"(<script>
  setTimeout(() => addLink('b'), 50);
  let n = 0;
  setInterval(() => { document.getElementById('clock').textContent = ++n; }, 100);
</script></body>)");
    m_server.Start();
    constexpr int bound = 1500;
    Settle(300, bound);
    const qint64 ready = Open("/ticking");
    EXPECT_GE(ready, bound - Slack);
    // Generous: the bound ends the wait, not MaxWaitSeconds.
    EXPECT_LT(ready, bound + 10000);
    EXPECT_EQ(m_browser.StatusText(),
              QStringLiteral("Done; the page was still changing after 1.5 s"));
    EXPECT_EQ(Links(m_engine), Urls({"/a", "/b"}));
}

// Pages that keep themselves "busy" in ways that add nothing: each must
// count as settled by its quiet period, never at the bound.
TEST_F(PageSettleTest, PagesBusyWithNothingToAddSettleWhenQuiet) {
    using std::chrono::milliseconds;
    const std::string links = "<a href='/a'>a</a>";
    const std::vector<std::pair<const char*, std::string>> cases = {
        // A script written as markup never runs, so never loads.
        {"/inert-script", links + R"(<div id='d'></div><script>
  document.getElementById('d').innerHTML = '<script src="/lib.js"></scr' + 'ipt>';
  document.body.insertAdjacentHTML('beforeend', '<script src="/lib.js"></scr' + 'ipt>');
</script>)"},
        // A frame without an address has loaded before anyone could listen.
        {"/blank-frame", links + R"(<script>
  document.body.appendChild(document.createElement('iframe'));
</script>)"},
        // A frame taken out before it loaded.
        {"/removed-frame", links + R"(<script>
  const f = document.createElement('iframe');
  f.src = '/slow-frame';
  document.body.appendChild(f);
  setTimeout(() => f.remove(), 50);
</script>)"},
        // Frames sent on to a local file: the engine refuses them, and
        // they fire no load.
        {"/frame-to-file", links + "<iframe src='/to-file'></iframe>"},
        {"/frame-to-file-source", links + "<iframe src='/to-file-source'></iframe>"},
        // A frame on a host that cannot be resolved gives no sign at all.
        {"/unresolvable-frame", links + "<iframe src='http://nowhere.invalid/'></iframe>"},
        // A polling loop of short timers.
        {"/polling", links + R"(<script>
  (function poll() { setTimeout(poll, 100); })();
</script>)"},
        // A long poll that is never answered.
        {"/long-poll", links + "<script>fetch('/poll');</script>"},
        // A request dropped by open() on its XMLHttpRequest ends no other way.
        {"/reopened", links + R"(<script>
  const x = new XMLHttpRequest();
  x.open('GET', '/poll');
  x.send();
  setTimeout(() => x.open('GET', '/lib.js'), 100);
</script>)"},
        // An animated drawing.
        {"/animation",
         links + R"(<svg width='10' height='10'><rect id='r' width='5' height='5'/></svg>
<script>
  let n = 0;
  (function frame() {
    document.getElementById('r').setAttribute('x', n++ % 5);
    requestAnimationFrame(frame);
  })();
</script>)"},
    };
    for (const auto& [path, body] : cases)
        m_server.Page(path, "<body>" + body + "</body>");
    SlowPage(m_server, "/lib.js", "", milliseconds(0), "text/javascript");
    SlowPage(m_server, "/slow-frame", "<p>frame</p>", milliseconds(1500), "text/html");
    m_server.NeverAnswering("/poll");
    m_server.Redirect("/to-file", "file:///etc/hostname", 302);
    m_server.Redirect("/to-file-source", "view-source:file:///etc/hostname", 302);
    m_server.Start();
    Settle(300, 20000);
    for (const auto& [path, body] : cases) {
        SCOPED_TRACE(path);
        Open(path);
        EXPECT_EQ(m_browser.StatusText(), QStringLiteral("Done"));
        EXPECT_EQ(Links(m_engine), Urls({"/a"}));
    }
}

TEST_F(PageSettleTest, TheLongestTimerWaitedForIsASetting) {
    m_server.Page("/late", std::string("<body>") + AddLink + R"(<script>
  setTimeout(() => addLink('after2s'), 2000);
  // A chain of short timers counts from its first.
  setTimeout(() => setTimeout(() => setTimeout(() => addLink('chain'), 900), 900), 900);
</script></body>)");
    m_server.Start();
    Open("/late");
    EXPECT_EQ(Links(m_engine), Urls({}));
    TWebBrowser::TSettings settings = m_browser.Settings();
    EXPECT_EQ(settings.SettleTimerMs, 1000);
    settings.SettleTimerMs = 3000;
    m_browser.ApplySettings(settings);
    Open("/late");
    EXPECT_EQ(Links(m_engine), Urls({"/after2s", "/chain"}));
    EXPECT_EQ(m_browser.StatusText(), QStringLiteral("Done"));
}

TEST_F(PageSettleTest, ThePageHasADesktopViewportAndIsScrolledUnlessSetNotTo) {
    // The menu a script picks by the page's width, and a list that loads
    // more once its end comes into view.
    m_server.Page("/page", std::string("<body>") + AddLink + R"(<script>
  addLink(matchMedia('(min-width: 1024px)').matches ? 'desktop-menu' : 'phone-menu');
  addLink('width-' + innerWidth + '-' + innerHeight);
</script><div style='height: 5000px'></div><div id='end'>end</div><script>
  new IntersectionObserver((entries, observer) => {
    if (!entries[0].isIntersecting)
      return;
    observer.disconnect();
    fetch('/more').then(r => r.text()).then(t => t.split(' ').forEach(addLink));
  }).observe(document.getElementById('end'));
</script></body>)");
    m_server.Page("/more", "lazy1 lazy2");
    m_server.Start();
    TWebBrowser::TSettings settings = m_browser.Settings();
    EXPECT_EQ(settings.Scroll, TScrollMode::Auto);
    EXPECT_EQ(settings.ViewportWidth, 1366);
    EXPECT_EQ(settings.ViewportHeight, 768);
    settings.Scroll = TScrollMode::Never;
    m_browser.ApplySettings(settings);
    Open("/page");
    EXPECT_EQ(Links(m_engine), Urls({"/desktop-menu", "/width-1366-768"}));

    settings.Scroll = TScrollMode::Auto;
    settings.ViewportWidth = 800;
    settings.ViewportHeight = 600;
    m_browser.ApplySettings(settings);
    Open("/page");
    EXPECT_EQ(Links(m_engine), Urls({"/phone-menu", "/width-800-600", "/lazy1", "/lazy2"}));
    EXPECT_EQ(m_browser.StatusText(), QStringLiteral("Done"));
    // Back at the top once through.
    EXPECT_EQ(m_browser.Page()->scrollPosition().y(), 0);
}

// Only a page that can react to scrolling is scrolled at the defaults; it
// is scrolled until a step at its end brings nothing new, and every link
// scrolling brings is read.
TEST_F(PageSettleTest, PagesThatReactToScrollingAreScrolledUntilNothingComes) {
    const std::string tall = "<div style='height: 3000px'>top</div>";
    struct TCase {
        const char* Path;
        std::string Body;
        std::vector<std::string> Links;
        bool Scrolled;
    };
    const std::vector<TCase> cases = {
        {"/short", "<a href='/a'>a</a>", {"/a"}, false},
        // Tall, but nothing on it can react.
        {"/static", tall + "<a href='/a'>a</a>", {"/a"}, false},
        // Sections that load their link when they come into view.
        {"/lazy-list",
         std::string("<body>") + AddLink + R"(
<section data-n='1' style='height: 1500px'>1</section>
<section data-n='2' style='height: 1500px'>2</section>
<section data-n='3' style='height: 1500px'>3</section>
<section data-n='4' style='height: 1500px'>4</section><script>
  const io = new IntersectionObserver(entries => {
    for (const e of entries) {
      if (!e.isIntersecting)
        continue;
      io.unobserve(e.target);
      fetch('/item?n=' + e.target.dataset.n).then(r => r.text()).then(addLink);
    }
  });
  document.querySelectorAll('section').forEach(s => io.observe(s));
</script></body>)",
         {"/item1", "/item2", "/item3", "/item4"},
         true},
        // An endless list that loads a batch each time the end of the page
        // is reached, three in all.
        {"/infinite",
         std::string("<body>") + AddLink + tall + R"(<div id='list'></div><script>
  let batches = 0;
  let loading = false;
  addEventListener('scroll', () => {
    const end = document.documentElement.scrollHeight;
    if (loading || batches >= 3 || scrollY + innerHeight < end - 100)
      return;
    loading = true;
    fetch('/batch?n=' + ++batches).then(r => r.text()).then(t => {
      const block = document.createElement('div');
      block.style.height = '2000px';
      document.getElementById('list').appendChild(block);
      t.split(' ').forEach(addLink);
      loading = false;
    });
  });
</script></body>)",
         {"/b1-1", "/b1-2", "/b2-1", "/b2-2", "/b3-1", "/b3-2"},
         true},
        // A link a scroll handler adds on the first scroll.
        {"/listener",
         std::string("<body>") + AddLink + tall + R"(<script>
  window.onscroll = () => {
    window.onscroll = null;
    addLink('on-scroll');
  };
</script></body>)",
         {"/on-scroll"},
         true},
    };
    for (const TCase& c : cases)
        m_server.Page(c.Path, c.Body);
    m_server.Server().Get("/item", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("item" + req.get_param_value("n"), "text/plain");
    });
    m_server.Server().Get("/batch", [](const httplib::Request& req, httplib::Response& res) {
        const std::string n = req.get_param_value("n");
        res.set_content("b" + n + "-1 b" + n + "-2", "text/plain");
    });
    m_server.Start();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        QSignalSpy scrolls(m_browser.Page(), &QWebEnginePage::scrollPositionChanged);
        Open(c.Path);
        EXPECT_EQ(Links(m_engine), Urls(c.Links));
        EXPECT_EQ(m_browser.StatusText(), QStringLiteral("Done"));
        EXPECT_EQ(!scrolls.isEmpty(), c.Scrolled);
        EXPECT_EQ(m_browser.Page()->scrollPosition().y(), 0);
    }
    // Every page taller than its window when so set; none when set not to.
    TWebBrowser::TSettings settings = m_browser.Settings();
    settings.Scroll = TScrollMode::Always;
    m_browser.ApplySettings(settings);
    for (const auto& [path, scrolled] : {std::pair{"/short", false}, std::pair{"/static", true}}) {
        SCOPED_TRACE(path);
        QSignalSpy scrolls(m_browser.Page(), &QWebEnginePage::scrollPositionChanged);
        Open(path);
        EXPECT_EQ(!scrolls.isEmpty(), scrolled);
    }
    settings.Scroll = TScrollMode::Never;
    m_browser.ApplySettings(settings);
    QSignalSpy scrolls(m_browser.Page(), &QWebEnginePage::scrollPositionChanged);
    Open("/infinite");
    EXPECT_TRUE(scrolls.isEmpty());
    EXPECT_EQ(Links(m_engine), Urls({}));
}

// A run's task may choose otherwise than the engine's settings, for that run.
TEST_F(PageSettleTest, ARunsScrollModeWinsForTheRun) {
    m_server.Page("/listener", std::string("<body>") + AddLink + R"(<div style='height: 3000px'>
</div><script>
  addEventListener('scroll', () => addLink('on-scroll'), {once: true});
</script></body>)");
    m_server.Start();
    TWebBrowser::TFetchOptions options;
    options.Scroll = TScrollMode::Never;
    m_browser.BeginRun(options);
    Open("/listener");
    EXPECT_EQ(Links(m_engine), Urls({}));
    m_browser.EndRun();
    Open("/listener");
    EXPECT_EQ(Links(m_engine), Urls({"/on-scroll"}));
}

// A page that nothing touches once it has loaded is read at once, however
// long the quiet period: neither its scripts that are done by then nor
// scripts of a type no browser runs (and so never fetches) hold it.
TEST_F(PageSettleTest, APageLeftAsItsLoadMadeItIsReadAtOnce) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"/plain", "<a href='/a'>a</a>"},
        {"/built", std::string("<body>") + AddLink + R"(<script>
  addLink('a');
  addEventListener('load', () => document.body.appendChild(document.createElement('hr')));
</script></body>)"},
        {"/typed", R"(<a href='/a'>a</a>
<script src='/never' language='JavaScript '></script>
<script src='/never' language='vbscript'></script>
<script src='/never' type='text/javascript; charset=utf-8'></script>
<script src='/never' type='text/javascript1.7'></script>
<script src='/never' type='text/javascript-template'></script>)"},
    };
    for (const auto& [path, body] : cases)
        m_server.Page(path, body);
    m_server.NeverAnswering("/never");
    m_server.Start();
    // A page held would be stopped after two seconds, and not be "Done".
    SetPageWaitSettings(0, 0, 0);
    Settle(600000, 600000);
    for (const auto& [path, body] : cases) {
        SCOPED_TRACE(path);
        Open(path);
        EXPECT_EQ(m_browser.StatusText(), QStringLiteral("Done"));
        EXPECT_EQ(Links(m_engine), Urls({"/a"}));
    }
}

// Scripts added after the load are waited for when they are of a type a
// browser runs, and never when they are not.
TEST_F(PageSettleTest, AddedScriptsAreWaitedForOnlyWhenTheyRun) {
    using std::chrono::milliseconds;
    // Each attribute list, and whether such a script runs.
    const std::vector<std::pair<std::string, bool>> scripts = {
        {"type='text/javascript'", true},
        {"type=' TEXT/JavaScript '", true},
        {"type='application/x-javascript'", true},
        {"type='text/jscript'", true},
        {"type=''", true},
        {"language=''", true},
        {"language='javascript1.5'", true},
        {"type='module'", true},
        {"type='text/javascript' language='vbscript'", true},
        {"language='JavaScript '", false},
        {"language='vbscript'", false},
        {"type='text/javascript; charset=utf-8'", false},
        {"type='text/javascript1.7'", false},
        {"type='text/javascript-template'", false},
        {"type='text/x-template' language='javascript'", false},
    };
    for (size_t i = 0; i < scripts.size(); ++i)
        m_server.Page("/p" + std::to_string(i), std::string("<body>") + AddLink + R"(<script>
  addEventListener('load', () => {
    const holder = document.createElement('div');
    holder.innerHTML = "<script )" + scripts[i].first +
                                                    R"( src='/late.js'></scr" + "ipt>";
    const copy = document.createElement('script');
    for (const a of holder.firstChild.attributes)
      copy.setAttribute(a.name, a.value);
    document.head.appendChild(copy);
  });
</script></body>)");
    SlowPage(m_server, "/late.js", "addLink('late')", milliseconds(400), "text/javascript");
    m_server.Start();
    SetPageWaitSettings(0, 0, 5);
    Settle(300, 60000);
    for (size_t i = 0; i < scripts.size(); ++i) {
        SCOPED_TRACE(scripts[i].first);
        Open("/p" + std::to_string(i));
        EXPECT_EQ(m_browser.StatusText(), QStringLiteral("Done"));
        EXPECT_EQ(Links(m_engine), scripts[i].second ? Urls({"/late"}) : Urls({}));
    }
}

TEST_F(PageSettleTest, NoQuietPeriodReadsThePageOnceLoaded) {
    m_server.Page("/late", std::string("<body><a href='/a'>a</a>") + AddLink + R"(<script>
  addEventListener('load', () => setTimeout(() => addLink('late'), 1000));
</script></body>)");
    m_server.Start();
    Settle(0, 10000);
    Open("/late");
    EXPECT_EQ(Links(m_engine), Urls({"/a"}));
}

TEST_F(PageSettleTest, StopANewNavigationAndTheEndOfThePageProcessEndTheSettling) {
    m_server.Page("/ticking", R"(<a href='/a'>a</a><script>
  setInterval(() => { document.body.dataset.n = Date.now(); }, 50);
</script>)");
    m_server.Page("/plain", "<a href='/p'>p</a>");
    m_server.Start();
    Settle(300, 60000);
    m_browser.Navigate(QString::fromStdString(m_server.Url("/ticking")));
    QElapsedTimer timer;
    timer.start();
    while (!m_loaded.isValid() && timer.elapsed() < 10000)
        SpinMessages(5);
    ASSERT_TRUE(m_loaded.isValid());
    WaitWithMessages(100, true);
    EXPECT_TRUE(m_browser.Busy());
    m_browser.Stop();
    EXPECT_FALSE(m_browser.Busy());
    EXPECT_EQ(m_browser.ReadyState(), TWebBrowser::ReadyStateComplete);
    EXPECT_EQ(Links(m_engine), Urls({"/a"}));

    m_loaded.invalidate();
    m_browser.Navigate(QString::fromStdString(m_server.Url("/ticking")));
    timer.restart();
    while (!m_loaded.isValid() && timer.elapsed() < 10000)
        SpinMessages(5);
    EXPECT_TRUE(m_browser.Busy());
    Open("/plain");
    EXPECT_EQ(m_browser.StatusText(), QStringLiteral("Done"));
    EXPECT_EQ(Links(m_engine), Urls({"/p"}));

    // The end of the page's process ends it too.
    m_loaded.invalidate();
    m_browser.Navigate(QString::fromStdString(m_server.Url("/ticking")));
    timer.restart();
    while (!m_loaded.isValid() && timer.elapsed() < 10000)
        SpinMessages(5);
    ASSERT_TRUE(m_browser.Busy());
    const qint64 pid = m_browser.Page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    timer.restart();
    while (m_browser.Busy() && timer.elapsed() < 10000)
        SpinMessages(5);
    EXPECT_FALSE(m_browser.Busy());
    EXPECT_EQ(m_browser.StatusText(), QStringLiteral("The page's process ended"));
    Open("/plain");
    EXPECT_EQ(Links(m_engine), Urls({"/p"}));
}

TEST_F(PageSettleTest, AClickThatFetchesIsWaitedForUntilThePageSettles) {
    using std::chrono::milliseconds;
    m_server.Page("/page", LoadMorePage());
    SlowPage(m_server, "/list", "one two", milliseconds(200));
    // Later than the second the click's page wait waits anyway.
    SlowPage(m_server, "/more", "three four", milliseconds(1500));
    m_server.Start();
    Open("/page");
    EXPECT_EQ(Links(m_engine), Urls({"/one", "/two"}));
    EXPECT_EQ(m_engine.ClickNode("BUTTON[1#]"), 1);
    EXPECT_FALSE(m_browser.Busy());
    EXPECT_EQ(Links(m_engine), Urls({"/one", "/two", "/three", "/four"}));
}

TEST_F(PageSettleTest, RunsAndQueriesFindWhatScriptsAdd) {
    using std::chrono::milliseconds;
    m_server.Page("/page", LoadMorePage());
    SlowPage(m_server, "/list", "one two", milliseconds(1000));
    SlowPage(m_server, "/more", "three four", milliseconds(1500));
    m_server.Start();
    test::TempDir dir;
    const std::string task =
        test::WriteListTask(dir, {m_server.Url("/page")}, {{"NextPageNodePath", "BUTTON[1#]"}});
    // In this process: the first page, then the page after the click.
    {
        TURLExtractor runner;
        ASSERT_TRUE(runner.Task().LoadParam(task));
        runner.SetWebBrowser(&m_browser);
        EXPECT_EQ(runner.Execute(), 2 + 4);
    }
    const QString cli = QString::fromStdString(test::BinDir() + "/linkvane-cli");
    QProcess run;
    run.start(cli, {QStringLiteral("run"), QStringLiteral("--engine=browser"),
                    QStringLiteral("--settle-ms"), QStringLiteral("250"), QStringLiteral("--quiet"),
                    QString::fromStdString(task)});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    EXPECT_EQ(run.readAllStandardOutput().toStdString(), "Task Finished! Got 6 Records.\n");
    EXPECT_NE(test::ReadFileBytes(dir.File("out.txt")).find(m_server.Url("/four")),
              std::string::npos);

    QProcess query;
    query.start(cli, {QStringLiteral("query"), QStringLiteral("--engine"),
                      QStringLiteral("browser"), QStringLiteral("--settle-max-ms=20000"),
                      QString::fromStdString(m_server.Url("/page")), QStringLiteral(".A")});
    ASSERT_TRUE(query.waitForFinished(60000));
    EXPECT_EQ(query.exitCode(), 0) << query.readAllStandardError().toStdString();
    EXPECT_EQ(query.readAllStandardOutput().toStdString(),
              "0\t" + m_server.Url("/one") + "\tone\n1\t" + m_server.Url("/two") + "\ttwo\n");
}

} // namespace
} // namespace linkvane

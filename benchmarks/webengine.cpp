// The browser engine (Qt WebEngine), off screen. Targets: a snapshot of the
// 1.4 MB, 10,000-link page (the page script that serializes the live page,
// the transfer, the parse into our document model) at most 150 ms
// (BM_SnapshotOf10000LinkPage); a list run over 50 small local pages with
// MinRepeatTimes 0, scrolled through as the command line does, one page at a
// time at most the quiet period (each page is read once it has settled) +
// 60 ms per page on average (ms_per_page of BM_ListRunOf50SmallPages, for
// the quiet periods given), and with the default quiet period and pages
// rendered ahead (ahead: 3, the default) at most 5.15 s for the 50 pages
// (run_s), half the time of a crawler driving Chromium four pages at a time
// (10.3 s measured when the target was set; compare_puppeteer.sh measures
// the command line against it side by side). The pages are files (http: 0)
// or served on loopback HTTP (http: 1). Times are wall-clock: the pages live
// in Chromium's own processes.
//
// BM_PagesOverLoopback runs one list over pages served on loopback HTTP with
// each engine side by side: the static engine, the browser engine as the
// command line runs it, and the browser engine read the moment a page has
// loaded (--settle-ms 0), whose time the settling browser engine should
// stay within 1.3 times of (ms_per_page, ms_max). The pages are small ones
// that keep themselves busy as real pages do (script-built lists, polling
// timers, frames on hosts that cannot be resolved, long polls, animations,
// lazy lists); with LINKVANE_BENCH_PAGES set to a folder, its *.html files
// (saved real pages) are served instead.
#include "BenchPages.h"

#include "browser/PageWaitSettings.h"
#include "browser/WebTools.h"
#include "gui/webengine/BrowserEngine.h"
#include "gui/webengine/TWebEngineBrowser.h"
#include "runner/uURLExtractor.h"

#include <QApplication>
#include <QUrl>
#include <QWebEnginePage>
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <unistd.h>

namespace linkvane {
namespace {

namespace fs = std::filesystem;

/// A folder of files, removed at the end.
struct TBenchDir {
    fs::path Dir;
    explicit TBenchDir(const std::string& Name) {
        Dir = fs::temp_directory_path() /
              ("linkvane-bench-" + Name + "-" + std::to_string(::getpid()));
        fs::create_directories(Dir);
    }
    ~TBenchDir() {
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    std::string Write(const std::string& Name, const std::string& Bytes) const {
        std::ofstream(Dir / Name, std::ios::binary) << Bytes;
        return (Dir / Name).string();
    }
};

/// Runs Script in the page's own world and waits for it.
void RunInPage(TWebEngineBrowser& Browser, const QString& Script) {
    bool done = false;
    Browser.Page()->runJavaScript(Script, 0, [&done](const QVariant&) { done = true; });
    while (!done)
        SpinMessages(1);
}

void BM_SnapshotOf10000LinkPage(benchmark::State& state) {
    TBenchDir dir("snapshot");
    const std::string file = dir.Write("page.html", bench::TenThousandLinkPage());
    SetPageWaitSettings(0, 0, 60);
    TWebEngineBrowser browser;
    browser.Navigate(QUrl::fromLocalFile(QString::fromStdString(file)).toString());
    WaitPageReady(browser);
    int links = 0;
    int n = 0;
    for (auto _ : state) {
        // A change of the live page, so that the refresh takes a new snapshot.
        state.PauseTiming();
        RunInPage(browser, QStringLiteral("document.body.setAttribute('data-n', '%1')").arg(++n));
        WaitWithMessages(10, true);
        state.ResumeTiming();
        browser.RefreshDocument();
        state.PauseTiming();
        links = browser.Document().Tags("A").Length();
        if (browser.Document().Body().GetRawAttribute("data-n") != std::to_string(n))
            state.SkipWithError("The snapshot does not show the changed page");
        state.ResumeTiming();
    }
    state.counters["links"] = links;
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(bench::TenThousandLinkPage().size()));
}
BENCHMARK(BM_SnapshotOf10000LinkPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListRunOf50SmallPages(benchmark::State& state) {
    constexpr int pages = 50;
    const bool http = state.range(2) != 0;
    TBenchDir dir("list");
    std::string body = "<html><body><h1>Small page</h1><ul>";
    for (int i = 0; i < 20; ++i)
        body +=
            "<li><a href=\"/a/" + std::to_string(i) + "\">Link " + std::to_string(i) + "</a></li>";
    body += "</ul></body></html>";
    httplib::Server server;
    std::thread serving;
    std::string list;
    if (http) {
        server.Get(R"(/p\d+\.html)", [&body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "text/html; charset=utf-8");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        serving = std::thread([&server] { server.listen_after_bind(); });
        for (int i = 0; i < pages; ++i)
            list +=
                "http://127.0.0.1:" + std::to_string(port) + "/p" + std::to_string(i) + ".html\r\n";
    } else {
        for (int i = 0; i < pages; ++i)
            list += "file://" + dir.Write("p" + std::to_string(i) + ".html", body) + "\r\n";
    }
    dir.Write("list.txt", list);
    const std::string task = dir.Write(
        "task.lvt", "[Input]\r\nURLMidListFileName=list.txt\r\n[Output]\r\nLayoutType=3\r\n"
                    "OutputTextFileName=out.txt\r\n[Options]\r\nMinRepeatTimes=0\r\n");
    TWebEngineBrowser browser;
    TWebBrowser::TSettings settings = browser.Settings();
    settings.SettleMs = static_cast<int>(state.range(0));
    settings.RenderAhead = static_cast<int>(state.range(1));
    // As the command line runs it.
    settings.ScrollThrough = true;
    browser.ApplySettings(settings);
    TURLExtractor runner;
    runner.Task().LoadParam(task);
    runner.SetWebBrowser(&browser);
    double totalMs = 0;
    int records = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        records = runner.Execute();
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        state.PauseTiming();
        fs::remove(dir.Dir / "out.txt");
        state.ResumeTiming();
    }
    if (http) {
        server.stop();
        serving.join();
    }
    if (records != pages * 20)
        state.SkipWithError("The run did not store every link");
    state.counters["ms_per_page"] = totalMs / static_cast<double>(state.iterations() * pages);
    state.counters["run_s"] = totalMs / 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ListRunOf50SmallPages)
    ->ArgNames({"settle_ms", "ahead", "http"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Args({0, 0, 0})
    ->Args({TWebBrowser::TSettings{}.SettleMs, 0, 0})
    ->Args({TWebBrowser::TSettings{}.SettleMs, TWebBrowser::TSettings{}.RenderAhead, 0})
    ->Args({TWebBrowser::TSettings{}.SettleMs, 4, 0})
    ->Args({TWebBrowser::TSettings{}.SettleMs, 8, 0})
    ->Args({TWebBrowser::TSettings{}.SettleMs, 0, 1})
    ->Args({TWebBrowser::TSettings{}.SettleMs, TWebBrowser::TSettings{}.RenderAhead, 1});

/// Pages that keep themselves busy as real pages do, each with two links.
std::map<std::string, std::string> BusyPages() {
    const std::string links = "<a href='/a'>a</a><a href='/b'>b</a>";
    std::map<std::string, std::string> pages = {
        {"plain", links},
        {"built", R"(<ul id='l'></ul><script>
  fetch('/data').then(r => r.text()).then(t => {
    document.getElementById('l').innerHTML = t;
  });
</script>)"},
        {"inert-script", links + R"(<div id='d'></div><script>
  document.getElementById('d').innerHTML = '<script src="/lib.js"></scr' + 'ipt>';
</script>)"},
        {"blank-frame",
         links + "<script>document.body.appendChild(document.createElement('iframe'));</script>"},
        {"unresolvable-frame", links + "<iframe src='http://nowhere.invalid/'></iframe>"},
        {"polling", links + "<script>(function poll() { setTimeout(poll, 200); })();</script>"},
        {"long-poll", links + "<script>fetch('/poll');</script>"},
        {"animation", links + R"(<svg width='9' height='9'><rect id='r' width='5' height='5'/></svg>
<script>
  let n = 0;
  (function f() { document.getElementById('r').setAttribute('x', n++ % 5); requestAnimationFrame(f); })();
</script>)"},
        {"lazy-list", links + R"(<div style='height: 4000px'></div><div id='end'></div><script>
  new IntersectionObserver((e, o) => {
    if (!e[0].isIntersecting) return;
    o.disconnect();
    document.getElementById('end').innerHTML = '<a href="/lazy">lazy</a>';
  }).observe(document.getElementById('end'));
</script>)"},
    };
    for (auto& [name, body] : pages)
        body = "<!DOCTYPE html><html><body>" + body + "</body></html>";
    return pages;
}

/// The pages served: BusyPages, or the *.html files of LINKVANE_BENCH_PAGES.
std::map<std::string, std::string> ServedPages() {
    const char* folder = std::getenv("LINKVANE_BENCH_PAGES");
    if (!folder || !*folder)
        return BusyPages();
    std::map<std::string, std::string> pages;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".html")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        pages[entry.path().stem().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return pages;
}

/// Engines side by side: 0 the static engine, 1 the browser engine as the
/// command line runs it, 2 the browser engine read once loaded.
void BM_PagesOverLoopback(benchmark::State& state) {
    const std::map<std::string, std::string> pages = ServedPages();
    httplib::Server server;
    std::atomic<bool> stopping{false};
    for (const auto& [name, body] : pages)
        server.Get("/" + name + ".html",
                   [body = body](const httplib::Request&, httplib::Response& res) {
                       res.set_content(body, "text/html; charset=utf-8");
                   });
    server.Get("/data", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        res.set_content("<li><a href='/x'>x</a></li>", "text/html");
    });
    server.Get("/lib.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("", "text/javascript");
    });
    server.Get("/poll", [&stopping](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 3000 && !stopping; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.status = 204;
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });

    std::unique_ptr<TWebBrowser> browser;
    const int engine = static_cast<int>(state.range(0));
    if (engine == 0) {
        browser = CreateWebBrowser(QStringLiteral("static"));
    } else {
        auto webEngine = std::make_unique<TWebEngineBrowser>();
        TWebBrowser::TSettings settings = webEngine->Settings();
        settings.ScrollThrough = engine == 1;
        if (engine == 2)
            settings.SettleMs = 0;
        webEngine->ApplySettings(settings);
        browser = std::move(webEngine);
    }
    SetPageWaitSettings(0, 0, 30);
    std::vector<double> times;
    int links = 0;
    for (auto _ : state) {
        for (const auto& [name, body] : pages) {
            const auto start = std::chrono::steady_clock::now();
            browser->Navigate(QStringLiteral("http://127.0.0.1:%1/%2.html")
                                  .arg(port)
                                  .arg(QString::fromStdString(name)));
            WaitPageReady(*browser);
            browser->RefreshDocument();
            links += browser->Document().Tags("A").Length();
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
    }
    stopping = true;
    browser.reset();
    server.stop();
    serving.join();
    std::sort(times.begin(), times.end());
    double total = 0;
    for (double t : times)
        total += t;
    state.counters["ms_per_page"] = total / static_cast<double>(times.size());
    state.counters["ms_median"] = times[times.size() / 2];
    state.counters["ms_p90"] = times[std::min(times.size() - 1, times.size() * 9 / 10)];
    state.counters["ms_max"] = times.back();
    state.counters["links"] = static_cast<double>(links) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PagesOverLoopback)
    ->ArgName("engine")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2);

} // namespace
} // namespace linkvane

int main(int argc, char** argv) {
    linkvane::PrepareBrowserEngine(true);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

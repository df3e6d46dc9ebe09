// A list run of 300 pages of 20-60 KB served over loopback HTTP with 100 ms
// latency per answer: the task's speed keys absent (the defaults), fetching
// ahead off, and fetching 16 ahead. Reports the time of the run and the
// process's peak resident size after it.
#include "BenchApp.h"

#include "browser/TStaticWebBrowser.h"
#include "runner/uURLExtractor.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

namespace linkvane {
namespace {

namespace fs = std::filesystem;

constexpr int kPages = 300;

/// Page N: 30-100 links to other pages (some with a fragment), filler text
/// up to 20-60 KB; the same for every run.
std::string SitePage(int N) {
    // Seeded from N alone, so page N is the same in every run and process; for example, N = 2
    // gives seed 2 * 7919 + 19 = 15857.
    std::mt19937 rng(static_cast<unsigned>(N) * 7919u + 19u);
    // Every pick draws from the one generator, so the order of the calls fixes each page's
    // content; reordering them changes every page.
    const auto pick = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Page " +
                       std::to_string(N) + "</title></head><body><ul>";
    for (int k = 0, links = pick(30, 100); k < links; ++k) {
        // Targets stay within 0..kPages-1, the pages the site serves.
        std::string href = "/p" + std::to_string(pick(0, kPages - 1)) + ".html";
        // A one-in-five chance of adding a fragment.
        if (pick(0, 4) == 0)
            href += "#sec" + std::to_string(pick(1, 5));
        page += "<li><a href=\"" + href + "\">link " + std::to_string(k) + "</a></li>";
    }
    page += "</ul>";
    // The target size is 20 to 60 KiB; whole paragraphs are appended, so a page can pass it by
    // less than one paragraph.
    const size_t size = static_cast<size_t>(pick(20, 60)) * 1024;
    while (page.size() < size)
        page += "<p>alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi "
                "omicron pi rho sigma tau upsilon phi chi psi omega</p>\n";
    return page + "</body></html>";
}

/// The loopback site, answering each request after Latency.
class TSlowSite {
public:
    explicit TSlowSite(std::chrono::milliseconds Latency) {
        for (int i = 0; i < kPages; ++i)
            m_pages.push_back(SitePage(i));
        // A pool of 40 threads lets up to 40 requests wait out their latency at once, so fetching
        // 16 ahead is not serialised by the server.
        m_server.new_task_queue = [] { return new httplib::ThreadPool(40); };
        m_server.Get(R"(/p(\d+)\.html)",
                     [this, Latency](const httplib::Request& req, httplib::Response& res) {
                         // The sleep holds a pool thread for the whole latency.
                         std::this_thread::sleep_for(Latency);
                         const int n = std::stoi(req.matches[1]);
                         // Numbers that match the route but lie outside the site answer 404.
                         if (n >= 0 && n < kPages)
                             res.set_content(m_pages[static_cast<size_t>(n)], "text/html");
                         else
                             res.status = 404;
                     });
        // Any free loopback port; Url builds addresses from it.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Waits until the server is listening, so the runner's first request is not refused.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TSlowSite() {
        // stop makes listen_after_bind return; without it, join would never finish.
        m_server.stop();
        m_thread.join();
    }
    std::string Url(int N) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/p" + std::to_string(N) + ".html";
    }

private:
    std::vector<std::string> m_pages;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

/// Arg: the task's PrefetchCount; -1 leaves the speed keys out.
void BM_ListRun300PagesAt100ms(benchmark::State& state) {
    const int prefetch = static_cast<int>(state.range(0));
    TSlowSite site(std::chrono::milliseconds(100));
    const fs::path dir =
        fs::temp_directory_path() / ("linkvane-bench-fetch-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        // The braces close both streams, so the files are complete before LoadParam reads them.
        std::ofstream list(dir / "list.txt", std::ios::binary);
        for (int i = 0; i < kPages; ++i)
            list << site.Url(i) << "\r\n";
        std::ofstream task(dir / "task.lvt", std::ios::binary);
        task << "[Input]\r\nURLMidListFileName=list.txt\r\n[Extract]\r\nLinkCollectionNodePath=.A"
                "\r\n[Output]\r\nLayoutType=6\r\nOutputTextFileName=out.txt\r\n[Options]\r\n"
                "MinRepeatTimes=0\r\n";
        // With -1, no speed key is written and the task keeps its defaults.
        if (prefetch >= 0)
            task << "PrefetchCount=" << prefetch << "\r\n";
    }
    TStaticWebBrowser browser;
    TURLExtractor runner;
    runner.Task().LoadParam((dir / "task.lvt").string());
    runner.SetWebBrowser(&browser);
    int records = 0;
    for (auto _ : state) {
        records = runner.Execute();
        state.PauseTiming();
        // Removing the result file is left out of the timing.
        fs::remove(dir / "out.txt");
        state.ResumeTiming();
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["records"] = records;
    // ru_maxrss is in KiB on Linux; it is the peak of the whole process, so it includes the site's
    // pages and any earlier arguments run in this process.
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::error_code ec;
    fs::remove_all(dir, ec);
}
// Real time, because the run mostly waits on the network, which processor time would miss; the
// setup makes the Qt application object first.
BENCHMARK(BM_ListRun300PagesAt100ms)
    ->Setup(bench::CoreApplication)
    ->Arg(-1)
    ->Arg(0)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace linkvane

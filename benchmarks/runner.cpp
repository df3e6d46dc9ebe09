// The task runner over local pages: a list run of many small pages, and the
// writing of one page's 10,000 links into the result file.
#include "BenchApp.h"
#include "BenchPages.h"
#include "BenchTask.h"

#include "browser/TStaticWebBrowser.h"
#include "runner/uURLExtractor.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace linkvane {
namespace {

namespace fs = std::filesystem;
using bench::TBenchTask;

void BM_ListRunOfSmallPages(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    TBenchTask task(pages, bench::SmallLinkPage());
    TStaticWebBrowser browser;
    TURLExtractor runner;
    runner.Task().LoadParam(task.Task());
    runner.SetWebBrowser(&browser);
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(runner.Execute());
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        state.PauseTiming();
        fs::remove(task.Output());
        state.ResumeTiming();
    }
    state.counters["ms_per_page"] = totalMs / static_cast<double>(state.iterations() * pages);
}
BENCHMARK(BM_ListRunOfSmallPages)
    ->Setup(bench::CoreApplication)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// ExtractPage of the 10,000-link page already shown: the query, the filters,
/// the duplicate test and writing 10,000 lines (the load is outside the timing).
void BM_ExtractAndWrite10000Links(benchmark::State& state) {
    TBenchTask task(0, "");
    TStaticWebBrowser browser;
    TURLExtractor runner;
    runner.Task().LoadParam(task.Task());
    runner.SetWebBrowser(&browser);
    browser.LoadHtml(QByteArray::fromStdString(bench::TenThousandLinkPage()),
                     QStringLiteral("http://www.example.com/list/index.html"));
    runner.PrepareRun();
    int stored = 0;
    for (auto _ : state) {
        stored = runner.ExtractPage(0, 0);
        state.PauseTiming();
        std::ofstream(task.Output(), std::ios::trunc);
        state.ResumeTiming();
    }
    state.counters["links"] = stored;
}
BENCHMARK(BM_ExtractAndWrite10000Links)
    ->Setup(bench::CoreApplication)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace linkvane

// Where a link's bytes go: dense-link pages (<a href=/l/N>x</a>, 1 and 2
// million links) parsed under the default page budget (1024 MB less the
// body), with counters per link: the document once the parser's tree is
// gone (target at most 500 bytes) and the peak of tree and document
// together. The process's peak (VmHWM) is the figure to hold against
// myhtml_bare_parse on the same page (benchmarks/page_memory.sh); run one
// benchmark per process for it.
#include "browser/Dom.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace linkvane;

std::string DenseLinks(int64_t Count) {
    std::string page = "<html><body>";
    page.reserve(static_cast<size_t>(Count) * 22);
    for (int64_t i = 0; i < Count; ++i)
        page += "<a href=/l/" + std::to_string(i) + ">x</a>";
    return page;
}

/// The process's peak resident memory, in MiB.
double PeakMiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::atol(line + 6);
    std::fclose(status);
    return double(kb) / 1024;
}

void BM_DenseLinkPage(benchmark::State& state) {
    const std::string page = DenseLinks(state.range(0));
    const size_t budget = size_t(1024) * 1024 * 1024 - page.size();
    TParseReport report;
    int32_t links = 0;
    for (auto _ : state) {
        TDocumentOptions options;
        options.URL = "http://h/";
        options.HttpCharset = "utf-8"; // as the loopback server labels it
        options.MemoryBytes = budget;
        options.Report = &report;
        TNode doc = ParseHtmlDocument(page, options);
        links = doc.Tags("A").Length();
    }
    state.counters["links"] = links;
    state.counters["cut"] = report.Cut != TParseReport::TCut::None;
    state.counters["doc_B_per_link"] = double(report.DocumentBytes) / links;
    state.counters["peak_B_per_link"] = double(report.PeakBytes) / links;
    state.counters["process_peak_MiB"] = PeakMiB();
}
BENCHMARK(BM_DenseLinkPage)->Arg(1'000'000)->Arg(2'000'000)->Unit(benchmark::kMillisecond);

} // namespace

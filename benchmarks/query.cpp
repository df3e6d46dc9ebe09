// The query engine on the shared 1.4 MB page with 10,000 links in table rows.
//
//   bench_query                      run the benchmarks
//   bench_query --write-page=FILE    write the page (for benchmarks/compare_bare_parse.sh)
//   bench_query --write-million-page=FILE
//                                    write the 50 MB page with 1,000,000 links
//
// Each benchmark loads a fresh document outside the timed part, so the
// figures are the time beyond the parse.
#include "BenchPages.h"
#include "browser/TStaticWebBrowser.h"
#include "query/LinkElement.h"
#include "query/PageQuery.h"
#include "query/uCoreDataExtractor.h"
#include "workbench/PathProposal.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace linkvane {
namespace {

const std::string& Page() {
    return bench::TenThousandLinkPage();
}

using TPageSource = const std::string& (*)();

struct TLoadedPage {
    TStaticWebBrowser Browser;
    TPageQuery Engine;
    TPageSource Source;

    explicit TLoadedPage(TPageSource PageSource = Page) : Source(PageSource) {
        Engine.SetMainWB(&Browser);
    }
    void Load() {
        Browser.LoadHtml(QByteArray::fromStdString(Source()),
                         QStringLiteral("http://shop.example.com/catalogue/index.html"));
        // Lets the engine drop the previous page now, as part of the load,
        // not inside the first query that follows.
        Engine.SetMainWB(&Browser);
    }
};

void ParsePage(benchmark::State& state, TPageSource Source) {
    TLoadedPage page(Source);
    for (auto _ : state) {
        page.Load();
        benchmark::DoNotOptimize(page.Browser.Document());
    }
    state.counters["bytes"] = static_cast<double>(Source().size());
}

void BM_Parse(benchmark::State& state) {
    ParsePage(state, Page);
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

/// The 50 MB page with 1,000,000 links: compare with BM_MyHtmlBareParse of
/// bench_document on the same page.
void BM_ParseMillionLinks(benchmark::State& state) {
    ParsePage(state, bench::MillionLinkPage);
}
BENCHMARK(BM_ParseMillionLinks)->Unit(benchmark::kMillisecond);

/// Path answered (`.A`, or its CSS twin `css:a`) and every link read as the
/// link extraction reads it.
void ReadAllLinks(benchmark::State& state, TPageSource Source, const char* Path = ".A") {
    TLoadedPage page(Source);
    size_t items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        page.Load();
        state.ResumeTiming();
        std::vector<int32_t> positions;
        const TNode links = page.Engine.GetNodeCollection(Path, positions);
        std::string url;
        std::string text;
        for (int32_t p : positions) {
            ReadLinkElement(links.Item(p), url, text);
            benchmark::DoNotOptimize(url);
            benchmark::DoNotOptimize(text);
        }
        items = positions.size();
    }
    state.counters["items"] = static_cast<double>(items);
}

void BM_AllLinksRead(benchmark::State& state) {
    ReadAllLinks(state, Page);
}
BENCHMARK(BM_AllLinksRead)->Unit(benchmark::kMillisecond);

void BM_AllLinksReadMillionLinks(benchmark::State& state) {
    ReadAllLinks(state, bench::MillionLinkPage);
}
BENCHMARK(BM_AllLinksReadMillionLinks)->Unit(benchmark::kMillisecond);

/// The same with the CSS selector: compare with BM_AllLinksReadMillionLinks.
void BM_AllLinksReadMillionLinksCss(benchmark::State& state) {
    ReadAllLinks(state, bench::MillionLinkPage, "css:a");
}
BENCHMARK(BM_AllLinksReadMillionLinksCss)->Unit(benchmark::kMillisecond);

/// A selector with combinators, a pseudo-class and an attribute test: a
/// pass over the page per combinator.
void BM_CssCombinatorsMillionLinks(benchmark::State& state) {
    ReadAllLinks(state, bench::MillionLinkPage, "css:ul.index > li a[href]");
}
BENCHMARK(BM_CssCombinatorsMillionLinks)->Unit(benchmark::kMillisecond);

void BM_LinksByText(benchmark::State& state) {
    TLoadedPage page;
    size_t items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        page.Load();
        state.ResumeTiming();
        std::vector<int32_t> positions;
        benchmark::DoNotOptimize(page.Engine.GetNodeCollection("A(PosText('7')>0)", positions));
        items = positions.size();
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_LinksByText)->Unit(benchmark::kMillisecond);

/// Relative from each item of Collection, as a run reads each link.
void RelativeFromEach(benchmark::State& state, const char* Collection, const char* Relative) {
    TLoadedPage page;
    size_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        page.Load();
        std::vector<int32_t> positions;
        const TNode items = page.Engine.GetNodeCollection(Collection, positions);
        state.ResumeTiming();
        found = 0;
        for (int32_t p : positions)
            found += VarHasValue(page.Engine.GetRelativeNode(items.Item(p), Relative));
    }
    state.counters["found"] = static_cast<double>(found);
}

void BM_RelativeCellOfEveryLink(benchmark::State& state) {
    RelativeFromEach(state, ".A", "PARENTNODE('TR').TD[2]");
}
BENCHMARK(BM_RelativeCellOfEveryLink)->Unit(benchmark::kMillisecond);

/// The link of every row found below the row with :scope, as a relative
/// path does for each collected element.
void BM_CssRelativeFromEveryRow(benchmark::State& state) {
    RelativeFromEach(state, "css:tr:has(a)", "css::scope > td a");
}
BENCHMARK(BM_CssRelativeFromEveryRow)->Unit(benchmark::kMillisecond);

/// Paths for a link picked in the middle of the table: the exact path and
/// the general one, each evaluated on the whole page (the window does this
/// once per pick).
void BM_ProposePathsForPickedLink(benchmark::State& state) {
    TLoadedPage page;
    page.Load();
    std::vector<int32_t> positions;
    const TNode picked = page.Engine.GetNodeCollection(".A", positions).Item(5000);
    size_t general = 0;
    for (auto _ : state) {
        const auto proposals = ProposeNodePaths(page.Engine, picked);
        general = proposals.size() == 2 ? static_cast<size_t>(proposals[1].Count) : 0;
    }
    state.counters["general"] = static_cast<double>(general);
}
BENCHMARK(BM_ProposePathsForPickedLink)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace linkvane

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const bool big = std::strncmp(argv[i], "--write-page=", 13) == 0;
        const bool million = std::strncmp(argv[i], "--write-million-page=", 21) == 0;
        if (big || million) {
            QFile f(QString::fromLocal8Bit(argv[i] + (big ? 13 : 21)));
            const std::string& page = big ? linkvane::Page() : linkvane::bench::MillionLinkPage();
            if (!f.open(QIODevice::WriteOnly) ||
                f.write(page.data(), static_cast<qint64>(page.size())) !=
                    static_cast<qint64>(page.size()))
                return 1;
            return 0;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

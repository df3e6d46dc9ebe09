// Text search over a 1 MB page: the case-insensitive forward search against
// the C library's memmem on the same data, and the star pattern matcher with
// three segments. Targets: SearchForwardNoCase at least as fast as memmem,
// MatchStarPattern at least 300 MB/s. Positions count characters and case is
// folded by Unicode rules; on ASCII text that costs nothing, and the pages in
// German and Russian show what it costs elsewhere. Wildcard masks, as the
// link filter uses them, are compiled and matched against addresses.
#include "support/FastStringUtils.h"
#include "support/FastStrings.h"
#include "support/Mask.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace linkvane;

constexpr size_t PageSize = 1 << 20;

/// About 1 MB of HTML-like text of mixed case with one "NextPage>>" link at
/// its very end, so every search runs over the whole page.
const std::string& Page() {
    static const std::string page = [] {
        std::mt19937 rng(42);
        const char* words[] = {"the",   "Next",   "page",   "of",   "Results", "href",
                               "class", "item",   "Search", "link", "<a",      "</a>",
                               "<div",  "</div>", "=\"x\"", "next", "Page",    "archive"};
        std::string s;
        s.reserve(PageSize + 64);
        while (s.size() < PageSize - 40) {
            s += words[std::uniform_int_distribution<size_t>(0, std::size(words) - 1)(rng)];
            s += rng() % 7 == 0 ? '\n' : ' ';
        }
        s += "<a href=\"/p2\">NextPage>></a>";
        return s;
    }();
    return page;
}

/// The case-insensitive forward search of Pattern over the whole of Text,
/// which must find it (or, with Found false, must not).
void SearchNoCase(benchmark::State& state, const std::string& text, const std::string& pattern,
                  bool found) {
    int32_t pos = 0;
    for (auto _ : state) {
        pos = SearchForwardNoCase(text, pattern, static_cast<int32_t>(text.size()),
                                  static_cast<int32_t>(pattern.size()), 1);
        benchmark::DoNotOptimize(pos);
    }
    if ((pos != 0) != found) {
        state.SkipWithError(found ? "pattern not found" : "pattern found");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

void BM_SearchForwardNoCase(benchmark::State& state) {
    SearchNoCase(state, Page(), "nextpage>>", true);
}
BENCHMARK(BM_SearchForwardNoCase);

/// A pattern made of the page's most frequent bytes, found nowhere: many
/// windows start and end like it.
void BM_SearchForwardNoCaseFrequentBytes(benchmark::State& state) {
    SearchNoCase(state, Page(), "the thethe", false);
}
BENCHMARK(BM_SearchForwardNoCaseFrequentBytes);

void BM_MemmemFrequentBytes(benchmark::State& state) {
    const std::string& text = Page();
    const std::string pattern = "the thethe";
    const void* found = nullptr;
    for (auto _ : state) {
        found = memmem(text.data(), text.size(), pattern.data(), pattern.size());
        benchmark::DoNotOptimize(found);
    }
    if (found != nullptr) {
        state.SkipWithError("pattern found");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_MemmemFrequentBytes);

void BM_SearchForward(benchmark::State& state) {
    const std::string& text = Page();
    const std::string pattern = "NextPage>>";
    int32_t pos = 0;
    for (auto _ : state) {
        pos = SearchForward(text, pattern, static_cast<int32_t>(text.size()),
                            static_cast<int32_t>(pattern.size()), 1);
        benchmark::DoNotOptimize(pos);
    }
    if (pos == 0) {
        state.SkipWithError("pattern not found");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SearchForward);

/// The reference: memmem is case-sensitive, so it gets the pattern in the
/// case it has in the text.
void BM_Memmem(benchmark::State& state) {
    const std::string& text = Page();
    const std::string pattern = "NextPage>>";
    const void* found = nullptr;
    for (auto _ : state) {
        found = memmem(text.data(), text.size(), pattern.data(), pattern.size());
        benchmark::DoNotOptimize(found);
    }
    if (found == nullptr) {
        state.SkipWithError("pattern not found");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Memmem);

/// Three segments, case-insensitive as the query engine calls it; the middle
/// one occurs only at the end of the page.
void BM_MatchStarPattern3(benchmark::State& state) {
    const std::string& text = Page();
    const std::string pattern = "<a href=*nextpage>>*</a>";
    bool found = false;
    for (auto _ : state) {
        int32_t first = 0;
        int32_t last = 0;
        found = MatchStarPattern(text, pattern, static_cast<int32_t>(text.size()), 1, false, first,
                                 last);
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(last);
    }
    if (!found) {
        state.SkipWithError("pattern not found");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_MatchStarPattern3);

/// About 1 MB of text in another script, with the pattern written in the
/// other case at its very end.
std::string ForeignPage(const std::vector<const char*>& words, const std::string& last) {
    std::mt19937 rng(42);
    std::string s;
    s.reserve(PageSize + 64);
    while (s.size() < PageSize - 40) {
        s += words[std::uniform_int_distribution<size_t>(0, words.size() - 1)(rng)];
        s += rng() % 7 == 0 ? '\n' : ' ';
    }
    s += "<a href=\"/p2\">" + last + "</a>";
    return s;
}

const std::string& GermanPage() {
    static const std::string page =
        ForeignPage({"der", "Seite", "\u00fcber", "Gr\u00f6\u00dfe", "<a", "</a>", "<div", "</div>",
                     "f\u00fcr", "Stra\u00dfe", "zur\u00fcck", "M\u00e4rz", "class", "=\"x\""},
                    "WEITER \u00bb");
    return page;
}

const std::string& RussianPage() {
    static const std::string page =
        ForeignPage({"\u0441\u0442\u0440\u0430\u043d\u0438\u0446\u0430", "\u0434\u0430",
                     "\u0434\u043e\u043c", "\u0434\u0430\u043b\u044c", "<a", "</a>",
                     "\u041d\u0430\u0437\u0430\u0434", "\u0434\u0432\u0430"},
                    "\u0414\u0410\u041b\u0415\u0415 \u00bb");
    return page;
}

/// An ASCII pattern on a page of umlauts: the byte search, counting the
/// characters before the match.
void BM_SearchForwardNoCaseGerman(benchmark::State& state) {
    SearchNoCase(state, GermanPage(), "weiter \u00bb", true);
}
BENCHMARK(BM_SearchForwardNoCaseGerman);

/// A Cyrillic pattern on a Cyrillic page: characters compared by folding.
void BM_SearchForwardNoCaseRussian(benchmark::State& state) {
    SearchNoCase(state, RussianPage(), "\u0434\u0430\u043b\u0435\u0435 \u00bb", true);
}
BENCHMARK(BM_SearchForwardNoCaseRussian);

/// The masks of a link filter: a site's pages, pictures, sets and skips.
const std::vector<std::string>& FilterMasks() {
    static const std::vector<std::string> masks = {
        "http*://*.example.com/*/page?id=*", "*.jp[e]g", "*/[a-z][!0-9]*.htm?",
        "*://shop.example.*/item-?\?-*",     "*[!/]",    "http://?????.example.org/*"};
    return masks;
}

void BM_MaskCompile(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& mask : FilterMasks()) {
            TMask compiled(mask);
            benchmark::DoNotOptimize(compiled);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(FilterMasks().size()));
}
BENCHMARK(BM_MaskCompile);

/// Every mask against 10,000 addresses of mixed shape.
void BM_MaskMatch(benchmark::State& state) {
    std::vector<TMask> masks;
    for (const std::string& mask : FilterMasks()) {
        masks.emplace_back(mask);
    }
    std::vector<std::string> urls;
    std::mt19937 rng(42);
    const char* hosts[] = {"www.example.com", "shop.example.de", "img.example.org", "other.net"};
    const char* paths[] = {"/news/page?id=", "/pics/a", "/item-12-", "/doc/x", "/archive/2024/"};
    const char* ends[] = {".jpeg", ".jpg", ".html", ".htm", "/", "42"};
    for (int i = 0; i < 10000; ++i) {
        urls.push_back(std::string(rng() % 2 ? "https://" : "http://") + hosts[rng() % 4] +
                       paths[rng() % 5] + std::to_string(rng() % 1000) + ends[rng() % 6]);
    }
    size_t matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (const std::string& url : urls) {
            for (const TMask& mask : masks) {
                matched += mask.Matches(url) ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(matched);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(urls.size() * masks.size()));
}
BENCHMARK(BM_MaskMatch);

} // namespace

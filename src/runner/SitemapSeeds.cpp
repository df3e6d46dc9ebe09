// The entries a run takes from the task's sitemaps: sources, reading, filters.
#include "runner/SitemapSeeds.h"

#include "browser/TlsTrust.h"
#include "browser/fetch/FetchTools.h"
#include "runner/LinkFilter.h"
#include "runner/LoadedTask.h"
#include "runner/RunBrowser.h"
#include "support/IntegerText.h"
#include "support/TextTrim.h"

#include <algorithm>
#include <unordered_set>

namespace linkvane {
namespace {

/// The longest one sitemap file may take when the task's page wait sets no bound.
constexpr int kDefaultTimeoutMs = 60000;

/// The pages of Reader that pass Filter, canonical when it makes them so,
/// each once.
std::vector<TSitemapEntry> AdmittedPages(const TSitemapReader& Reader, const TLinkFilter& Filter,
                                         int& Dropped) {
    std::vector<TSitemapEntry> pages;
    std::unordered_set<std::string> seen;
    // Dropped is set, not added to, so a value the caller held before does not carry over.
    Dropped = 0;
    for (const TSitemapEntry& page : Reader.Pages()) {
        // Pages are put in canonical form before both the test and the duplicate check. Three
        // pages where one is rejected and two share a canonical address give one entry and Dropped
        // 1, since duplicates are not counted as dropped.
        TSitemapEntry entry{Filter.Canonical(page.URL), page.LastModified};
        if (Filter.CheckURL(entry.URL) != TLinkVerdict::Accepted) {
            ++Dropped;
        } else if (seen.insert(entry.URL).second) {
            pages.push_back(std::move(entry));
        }
    }
    return pages;
}

} // namespace

QList<TSitemapSource> SitemapSources(const std::string& SitemapURL, const std::string& SeedURL,
                                     std::vector<std::string>& Problems) {
    QList<TSitemapSource> sources;
    // Commas and every byte up to the space, such as tabs and line breaks, separate words. The
    // unsigned cast keeps bytes of 128 and up, as in UTF-8 text, from counting as separators.
    const auto separator = [](char c) { return c == ',' || static_cast<unsigned char>(c) <= ' '; };
    for (const std::string& word : SplitWords(SitemapURL, separator)) {
        if (SameTextAscii(word, "robots")) {
            const QUrl seed(QString::fromStdString(TrimText(SeedURL)));
            if (!IsHttpUrl(seed) || seed.host().isEmpty()) {
                Problems.push_back("SitemapURL robots: no start page on the web (InitURL) names "
                                   "the host whose robots.txt to read");
                continue;
            }
            sources.append({seed.resolved(QUrl(QStringLiteral("/robots.txt"))), true});
            continue;
        }
        const QUrl url(QString::fromStdString(word));
        if (!IsHttpUrl(url) || url.host().isEmpty()) {
            // A bad word is reported and skipped; the words around it still become sources.
            Problems.push_back("SitemapURL " + word + ": not an http(s) address");
            continue;
        }
        sources.append({url, false});
    }
    return sources;
}

std::vector<TSitemapEntry> ReadSitemapSeeds(const TLoadedTask& Task, const TLinkFilter& Filter,
                                            const std::string& SeedURL,
                                            const std::function<bool()>& GoOn,
                                            const std::function<void(const std::string&)>& Warn) {
    const TTaskParams& params = Task.TaskParams();
    std::vector<std::string> problems;
    const QList<TSitemapSource> sources =
        SitemapSources(params.InputParam.SitemapURL, SeedURL, problems);
    for (const std::string& problem : problems)
        Warn(problem);
    // The parse problems were already warned, so a SitemapURL with no usable word ends here
    // without any fetch.
    if (sources.isEmpty())
        return {};
    ApplyTlsTrust(Task.ExpandTaskPath(params.RunOptions.CAFileName));
    // MaxWaitSeconds 30 gives 30000 ms per file; 0 or less falls back to 60000.
    const int timeoutMs =
        params.MaxWaitSeconds > 0 ? params.MaxWaitSeconds * 1000 : kDefaultTimeoutMs;
    TSitemapReader reader(FetchOptionsOf(params.RunOptions), timeoutMs);
    reader.Start(sources);
    // The loop does no waiting itself. It depends on GoOn to serve events so the fetches advance,
    // and a false answer aborts them and keeps what had arrived.
    while (!reader.Done()) {
        if (!GoOn()) {
            reader.Abort();
            break;
        }
    }
    for (const std::string& problem : reader.Problems())
        Warn(problem);
    int dropped = 0;
    std::vector<TSitemapEntry> pages = AdmittedPages(reader, Filter, dropped);
    std::string read = "Read " +
                       CountedText(static_cast<int64_t>(pages.size()), "address", "addresses") +
                       " from " + CountedText(reader.FilesRead(), "sitemap", "sitemaps");
    // The summary goes to Warn even when no address remains; the bracketed note appears only when
    // the filter rejected some.
    if (dropped > 0)
        read += " (" + GroupedNumber(dropped) + " more left out by the URL mask or keywords)";
    Warn(read);
    return pages;
}

} // namespace linkvane

// How a run fetches its pages: the one options record from the task's keys to the fetcher.
#pragma once

#include "browser/ScrollMode.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

namespace linkvane {

class THostTurns;

/// How a run fetches pages: ahead of the entries, and politely. The engines
/// take it as the runner fills it from the task; Clamped is the one place
/// where values a fetcher cannot use are brought into range.
struct TFetchOptions {
    /// Coming entries fetched ahead; 0: one page at a time.
    int32_t PrefetchCount = 0;
    /// Fetches ahead at once to one host.
    int32_t PrefetchPerHost = 4;
    /// Bytes of fetched responses not yet used, in MB.
    int32_t PrefetchMemoryMB = 64;
    /// Memory one page may take, in MB: the bytes of its body and of its
    /// frames' bodies, and the documents made of them. When it is spent the
    /// page is kept as far as it came and reported as cut off.
    int32_t PageMemoryMB = 1024;
    /// Least time between two requests to one host, in milliseconds.
    int32_t HostDelayMs = 0;
    /// Where the workers of a shared queue book their turns with a host, so
    /// that HostDelayMs holds across them; none: it holds in this process.
    std::shared_ptr<THostTurns> HostTurns;
    /// robots.txt of each host is read once per run; addresses it
    /// disallows are not loaded (an error document stands for them).
    bool RespectRobotsTxt = false;
    /// The User-Agent of the run's requests, whose product token
    /// robots.txt is matched with; empty: BrowserUserAgent().
    QByteArray UserAgent;
    /// How often the run tries a load that failed in a way that may
    /// pass once more, and the wait before the first retry (see
    /// RetryWaitMs): an engine that fetches ahead retries ahead on the
    /// same schedule.
    int32_t RetryCount = 0;
    int32_t RetryDelayMs = 1000;
    /// Which pages the browser engine scrolls before they count as
    /// settled; none: as the engine's settings say.
    std::optional<TScrollMode> Scroll;

    /// The bytes of PageMemoryMB: the whole page's bound.
    int64_t PageMemoryBytes() const { return int64_t(std::max(1, PageMemoryMB)) * 1024 * 1024; }
    /// The body bytes a page and its frames may bring together: a quarter
    /// of the page's memory, so that the documents made of them fit beside.
    int64_t PageBodyBytes() const { return PageMemoryBytes() / 4; }

    /// The options with counts, bounds and delays a fetcher can work with:
    /// none below 0, and at least one fetch at once per host.
    TFetchOptions Clamped() const {
        TFetchOptions clamped = *this;
        clamped.PrefetchCount = std::max(0, PrefetchCount);
        clamped.PrefetchPerHost = std::max(1, PrefetchPerHost);
        clamped.PrefetchMemoryMB = std::max(0, PrefetchMemoryMB);
        clamped.PageMemoryMB = std::max(1, PageMemoryMB);
        clamped.HostDelayMs = std::max(0, HostDelayMs);
        clamped.RetryCount = std::max(0, RetryCount);
        return clamped;
    }
};

} // namespace linkvane

// The task's parameter records: input, extraction, output and options.
#pragma once

#include "task/TaskTypes.h"

#include <cstdint>
#include <string>

namespace linkvane {

/// Where the entries come from. InputType is held 0-based (file value - 1).
struct TURLInputParam {
    std::string TaskName;
    TInputType InputType = TInputType::UrlList;
    std::string PostTargetURL;
    std::string URLPrefix;
    std::string URLMidListFileName;
    bool URLMidIsUnicode = false;
    std::string URLSuffix;
    std::string DBConnectionFileName;
    std::string URLSQL;
    std::string InitURL;
    /// Sitemaps whose pages are entries too: addresses separated by blanks
    /// or commas; "robots" stands for the Sitemap lines of the robots.txt of
    /// the start page's host.
    std::string SitemapURL;

    bool operator==(const TURLInputParam&) const = default;
};

/// How links are taken from a page.
struct TURLExtractParam {
    std::string LinkCollectionNodePath;
    std::string LinkRelativeNodePath;
    std::string NextPageNodeKeyword;
    std::string NextPageNodePath;
    std::string LinkURL_Pattern;
    std::string LinkURL_Keywords_Include;
    std::string LinkURL_Keywords_Exclude;
    std::string LinkText_Keywords_Include;
    std::string LinkText_Keywords_Exclude;
    int32_t LinkText_Length_Min = 0;
    int32_t LinkText_Length_Max = 100;
    std::string ExtraDataRelativeNodePath;

    bool operator==(const TURLExtractParam&) const = default;
};

/// Where results go. OutputType and LayoutType are held 0-based.
struct TURLOutputParam {
    TOutputType OutputType = TOutputType::TextFiles;
    TLayoutType LayoutType = TLayoutType::LinkURL;
    std::string DBConnectionFileName;
    std::string TableSQL;
    std::string OutputTextFileName;
    std::string URLDataPattern;

    bool operator==(const TURLOutputParam&) const = default;
};

/// How a run fetches pages and shares a crawl queue with other workers. A
/// task file holds these keys only where they differ from their defaults, so
/// files without them load and save unchanged.
struct TRunOptions {
    int32_t PrefetchCount = 16;    ///< coming entries fetched ahead; 0 = one page at a time
    int32_t PrefetchPerHost = 8;   ///< fetches ahead at once per host
    int32_t PrefetchMemoryMB = 64; ///< memory held by fetched responses not yet used
    int32_t HostDelayMs = 0;       ///< least time between two requests to one host
    bool RespectRobotsTxt = false;
    bool ClaimRows = true;           ///< claim link-table rows when the table can hold claims
    int32_t ClaimLeaseSeconds = 600; ///< after this a claim of another worker may be taken over
    std::string WorkerName;          ///< empty: host name and process id
    /// A PEM file of certificate authorities that HTTPS servers may also be
    /// signed by (a relative name counts from the task file's folder).
    std::string CAFileName;
    /// The User-Agent the static engine sends, and whose product token
    /// robots.txt is matched with; empty: the program's own.
    std::string UserAgent;
    /// Further tries of an entry whose page failed in a way that may pass
    /// (a refused or reset connection, a name that did not resolve, nothing
    /// before the time-out, HTTP 408, 429, 500, 502, 503, 504).
    int32_t RetryCount = 0;
    /// The wait before the first retry; each further one waits twice as
    /// long, at most a minute (a server's Retry-After wins, up to 5 minutes).
    int32_t RetryDelayMs = 1000;
    /// Where the entries that could not be loaded are appended, one line
    /// each as the list file holds it, so that the file works as a list
    /// again (a relative name counts from the task file's folder); empty:
    /// nowhere.
    std::string FailedListFileName;
    /// Where the entries whose page was cut off (stored as far as it came)
    /// are appended, one line each as the list file holds it; empty:
    /// nowhere. They are never in the failed list, which holds only the
    /// entries of which nothing was stored.
    std::string CutListFileName;
    /// Memory one page may take: its body, its frames' bodies and the
    /// documents made of them together.
    int32_t PageMemoryMB = 1024;
    /// Which pages the browser engine scrolls before they count as settled:
    /// "always", "auto" or "never"; empty: as the engine's settings say.
    std::string Scroll;
    /// Nothing is stored from a page that answered with an HTTP error
    /// status (4xx, 5xx): a server's error page is no page of the site.
    bool SkipErrorPages = false;
    /// After the link table's rows are all visited, the processed rows
    /// fetched more than this many hours ago are fetched again, asking the
    /// server whether they changed; 0: never.
    int32_t RevisitAfterHours = 0;
    /// Every address stored, and every sitemap entry, in canonical form (see
    /// CanonicalURL), and a link table holds each address once.
    bool CanonicalURLs = false;
    /// The query parameters canonical addresses lose besides the tracking
    /// ones: comma-separated names, "*" at the end matching any rest.
    std::string CanonicalDropParams;

    bool operator==(const TRunOptions&) const = default;
};

/// A whole task as it moves between a task file and the runner. The starting
/// values are those of a runner that has loaded nothing (not the defaults for
/// keys missing from a file).
struct TTaskParams {
    TURLInputParam InputParam;
    TURLExtractParam ExtractParam;
    TURLOutputParam OutputParam;
    int32_t MaxWaitSeconds = 0;
    int32_t MinWaitSeconds = 0;
    int32_t MinRepeatTimes = 0;
    TRunOptions RunOptions;

    bool operator==(const TTaskParams&) const = default;
};

} // namespace linkvane

// Sitemaps: reading their files (XML, gzip, text) and fetching them, indexes and robots.txt
// included.
#pragma once

#include "browser/fetch/FetchOptions.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace linkvane {

/// The sitemap protocol's bounds of one file: addresses, and bytes once
/// uncompressed.
inline constexpr int SitemapMaxAddresses = 50000;
inline constexpr qsizetype SitemapMaxBytes = qsizetype(50) * 1024 * 1024;
/// Levels of indexes below the sitemap first named that are followed.
inline constexpr int SitemapMaxDepth = 3;
/// Sitemap files one reading fetches at the most, and addresses it keeps:
/// an index of indexes could otherwise name billions.
inline constexpr int SitemapMaxFiles = 1000;
inline constexpr int SitemapMaxTotalAddresses = 1000000;

/// One page a sitemap names.
struct TSitemapEntry {
    std::string URL;
    /// Its lastmod as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT");
    /// empty when it has none (or none that is a date).
    std::string LastModified;
};

/// What one sitemap file holds, as far as it could be read.
struct TSitemapFile {
    std::vector<TSitemapEntry> Pages;  ///< of a urlset or a text sitemap
    std::vector<std::string> Sitemaps; ///< of a sitemap index
    /// Why the file is no sitemap or not a whole one (bad XML, a DTD, an
    /// HTML page); what was read before stands. Empty when none.
    std::string Error;
    /// The bound the file was cut at; empty when it was read whole.
    std::string Cut;
    /// Addresses left out: not http(s), or no address at all.
    int Skipped = 0;
};

struct TSitemapBounds {
    int MaxAddresses = SitemapMaxAddresses;
    qsizetype MaxBytes = SitemapMaxBytes;
};

/// Reads the bytes of a sitemap file: a gzip stream (by its magic bytes) is
/// inflated first, never past MaxBytes; then an XML urlset or sitemapindex
/// (elements known by their local names, so any namespace or none will do;
/// a DTD is refused, so no entity is ever expanded), or, for a file that
/// does not begin with "<", a text sitemap with one address a line. Only
/// absolute http(s) addresses count, written as browsers write them. At most
/// MaxAddresses addresses are kept; the rest is cut, and so is XML past
/// MaxBytes.
TSitemapFile ParseSitemap(const QByteArray& Body, const TSitemapBounds& Bounds = {});

/// Inflates the gzip stream In (several members one after another too)
/// into Out, at most MaxOut bytes: Cut tells that more would have followed.
/// False, with Error, for a stream that is no gzip or breaks off.
bool GunzipBounded(const QByteArray& In, qsizetype MaxOut, QByteArray& Out, bool& Cut,
                   std::string& Error);

/// A W3C datetime as sitemaps write lastmod ("2024-05-01",
/// "2024-05-01T10:00:00+02:00", "2024-05") as an HTTP date in GMT
/// ("Wed, 01 May 2024 08:00:00 GMT"); empty for text that is none.
std::string HttpDateOfW3C(std::string_view Text);

/// Where a reading of sitemaps starts.
struct TSitemapSource {
    QUrl Url;
    /// Url is a robots.txt: its "Sitemap:" lines are the sitemaps.
    bool RobotsTxt = false;
};

/// Fetches sitemaps through Qt Network with a run's manners (User-Agent,
/// robots.txt, host delay; the process's proxy and certificate
/// authorities), one request at a time, and follows their indexes
/// (SitemapMaxDepth levels, each file once). The pages of a sitemap must lie
/// on its own host (scheme, host and port), as the protocol says, or on
/// the host whose robots.txt named it (or named the index it came from);
/// the others are left out and counted. Every failure (unreachable, an HTTP
/// error status, refused by robots.txt, no sitemap, bad XML) and every
/// bound reached is a problem, with the address and the reason, and the
/// reading goes on with the rest.
class TSitemapReader final : public QObject {
    Q_OBJECT
public:
    /// TimeoutMs: the longest one file may take (0: no bound of its own).
    TSitemapReader(const TFetchOptions& Options, int TimeoutMs, const TSitemapBounds& Bounds = {});
    ~TSitemapReader() override;

    /// Begins the reading; Finished follows on the event loop.
    void Start(const QList<TSitemapSource>& Sources);
    /// Ends the reading at once with what was read.
    void Abort();
    bool Done() const;

    /// The pages read, in the order of their files.
    const std::vector<TSitemapEntry>& Pages() const;
    /// One line a problem: "Sitemap ADDRESS: reason".
    const std::vector<std::string>& Problems() const;
    /// The sitemap files read (whole or in part).
    int FilesRead() const;

Q_SIGNALS:
    void Finished();

private:
    struct TState;
    void Next();
    void Send(quint64 Id);
    void OnFinished(quint64 Id);
    void TakeFile(const QByteArray& Body);
    void TakeRobotsTxt(const QByteArray& Body);
    void Problem(const QUrl& Url, const std::string& Reason);

    std::unique_ptr<TState> m;
};

} // namespace linkvane

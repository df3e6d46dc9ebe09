// Sitemaps: their files read (XML urlset and index, gzip, text), and fetched with their indexes.
#include "browser/fetch/Sitemap.h"

#include "browser/BrowserUrl.h"
#include "browser/fetch/FetchTools.h"
#include "browser/fetch/PoliteGate.h"
#include "browser/fetch/RobotsTxt.h"
#include "support/IntegerText.h"
#include "support/TextTrim.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimeZone>
#include <QTimer>
#include <QXmlStreamReader>

#include <zlib.h>

#include <algorithm>
#include <deque>
#include <set>

namespace linkvane {
namespace {

// Output grows by at most this many bytes per inflate call, and by less near the bound.
constexpr qsizetype kInflateBlock = 64 * 1024;

/// Url as browsers write it when it is an absolute http(s) address; empty
/// otherwise.
std::string HttpAddress(std::string_view Text) {
    // Relative addresses, opaque ones such as mailto:, and other schemes give an empty result,
    // which the callers count as skipped.
    TUrlParts parts;
    if (!ParseAbsoluteURL(TrimTextView(Text), parts) || parts.Opaque ||
        (parts.Scheme != "http" && parts.Scheme != "https") || parts.Host.empty())
        return {};
    return NormalizeURL(TrimTextView(Text));
}

// A whole number of MiB reads as MB (16 MiB gives 16 MB); any other size is written in bytes.
std::string MegabytesText(qsizetype Bytes) {
    return Bytes % (1024 * 1024) == 0 ? std::to_string(Bytes / (1024 * 1024)) + " MB"
                                      : GroupedNumber(Bytes) + " bytes";
}

/// Adds an address to File unless its bound is reached (then File is cut).
bool AddAddress(TSitemapFile& File, const std::string& Url, const std::string& LastMod, bool Index,
                int MaxAddresses) {
    // Pages and child sitemaps count together against MaxAddresses; the false result stops the
    // reading of the file, so the addresses past the bound are neither kept nor counted as
    // skipped.
    const size_t held = File.Pages.size() + File.Sitemaps.size();
    if (held >= static_cast<size_t>(MaxAddresses)) {
        File.Cut = "it names more than " + GroupedNumber(MaxAddresses) + " addresses; the first " +
                   GroupedNumber(MaxAddresses) + " were read";
        return false;
    }
    if (Index)
        File.Sitemaps.push_back(Url);
    else
        File.Pages.push_back({Url, HttpDateOfW3C(LastMod)});
    return true;
}

// Each non-blank line is one address. A body with only blank lines gives neither pages nor an
// error; lines that are all rejected give the error below.
void ParseTextSitemap(const QByteArray& Body, const TSitemapBounds& Bounds, TSitemapFile& File) {
    bool anyLine = false;
    for (const std::string& line :
         SplitTextLines(std::string_view(Body.constData(), Body.size()))) {
        const std::string_view text = TrimTextView(line);
        if (text.empty())
            continue;
        anyLine = true;
        const std::string url = HttpAddress(text);
        if (url.empty()) {
            ++File.Skipped;
            continue;
        }
        // At the bound the reading stops before the not-a-sitemap check.
        if (!AddAddress(File, url, {}, false, Bounds.MaxAddresses))
            return;
    }
    if (anyLine && File.Pages.empty())
        File.Error = "not a sitemap: no line of it is an http(s) address";
}

/// Reads the XML sitemap in Xml from its root element on.
class TXmlSitemap {
public:
    // Bounds and File are held by reference and must outlive the reader; entries go straight into
    // File.
    TXmlSitemap(const QByteArray& Xml, const TSitemapBounds& Bounds, TSitemapFile& File)
        : m_xml(Xml), m_bounds(Bounds), m_file(File) {}

    /// False when the reading ended early (an error, a bound).
    bool Read() {
        // Only start and end tags matter; text, comments and processing instructions fall through
        // the default case.
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::DTD:
                // Entities declared there could multiply the text a
                // thousandfold; sitemaps have no use for them.
                m_file.Error = m_xml.dtdName().compare(u"html", Qt::CaseInsensitive) == 0
                                   ? "not a sitemap: an HTML page"
                                   : "not a sitemap: it holds a DTD";
                return false;
            case QXmlStreamReader::StartElement:
                if (!Start())
                    return false;
                break;
            case QXmlStreamReader::EndElement:
                if (!End())
                    return false;
                break;
            default:
                break;
            }
        }
        // The error is tested after the loop, because atEnd also turns true once the reader fails;
        // a premature end is reported here too, and ParseSitemap may clear it.
        if (m_xml.hasError()) {
            m_file.Error = "bad XML in line " + std::to_string(m_xml.lineNumber()) + ": " +
                           m_xml.errorString().toStdString();
            return false;
        }
        return true;
    }
    bool PrematureEnd() const {
        return m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError;
    }

private:
    // The first element fixes the root and its namespace, and only those two root names are
    // accepted.
    bool Start() {
        const QStringView name = m_xml.name();
        if (m_root.isEmpty()) {
            m_root = name.toString();
            m_namespace = m_xml.namespaceUri().toString();
            if (m_root == u"urlset" || m_root == u"sitemapindex")
                return true;
            m_file.Error = "not a sitemap: its root element is <" + m_root.toStdString() + ">";
            return false;
        }
        // Extensions (images, news) have elements of the same names in
        // namespaces of their own.
        if (m_xml.namespaceUri() != m_namespace) {
            return true;
        }
        // An item opens on url or on sitemap under either root; whether it names a page or a child
        // sitemap follows from the root alone. readElementText reads loc and lastmod through their
        // end tags, joining the text of nested elements, so End never sees them.
        if (name == u"url" || name == u"sitemap") {
            m_inItem = true;
            m_loc.clear();
            m_lastMod.clear();
        } else if (m_inItem && name == u"loc") {
            m_loc = m_xml.readElementText(QXmlStreamReader::IncludeChildElements).toStdString();
        } else if (m_inItem && name == u"lastmod") {
            m_lastMod = m_xml.readElementText(QXmlStreamReader::IncludeChildElements).toStdString();
        }
        return true;
    }

    // Only the close of an item in the root's namespace adds its entry; a missing loc, or one that
    // is not http(s), counts as skipped, and lastmod stays empty when it was absent.
    bool End() {
        const QStringView name = m_xml.name();
        if (!m_inItem || (name != u"url" && name != u"sitemap") ||
            m_xml.namespaceUri() != m_namespace)
            return true;
        m_inItem = false;
        const std::string url = HttpAddress(m_loc);
        if (url.empty()) {
            ++m_file.Skipped;
            return true;
        }
        return AddAddress(m_file, url, m_lastMod, m_root == u"sitemapindex", m_bounds.MaxAddresses);
    }

    QXmlStreamReader m_xml;
    const TSitemapBounds& m_bounds;
    TSitemapFile& m_file;
    QString m_root;
    QString m_namespace;
    bool m_inItem = false;
    std::string m_loc;
    std::string m_lastMod;
};

// The first byte above space decides: '<' means XML, anything else means text. Whitespace and
// control bytes are passed over, so an empty or blank body counts as text.
bool LooksLikeXml(const QByteArray& Body) {
    for (const char c : Body) {
        if (c == '<')
            return true;
        if (static_cast<unsigned char>(c) > ' ')
            return false;
    }
    return false;
}

// Indexed by dayOfWeek() - 1 and month() - 1, since Qt counts both from 1 with Monday first.
const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Good for 0 to 99: 7 gives 07.
std::string TwoDigits(int Value) {
    return std::string(1, char('0' + Value / 10)) + char('0' + Value % 10);
}

} // namespace

// Out keeps what was inflated even on failure. Cut is set only when output went on past MaxOut;
// the result is true at the stream's end or at a cut, and false otherwise, with Error set.
bool GunzipBounded(const QByteArray& In, qsizetype MaxOut, QByteArray& Out, bool& Cut,
                   std::string& Error) {
    Out.clear();
    Cut = false;
    z_stream zs{};
    // 16 + MAX_WBITS: a gzip header and trailer, nothing else.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
        Error = "cannot inflate";
        return false;
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(In.constData()));
    zs.avail_in = static_cast<uInt>(In.size());
    int rc = Z_OK;
    while (true) {
        // Example, with MaxOut of 100 KiB and each call filling its room: the first call gets 64
        // KiB, the second 36 KiB, and the third finds none and probes.
        const qsizetype room = std::min(kInflateBlock, MaxOut - Out.size());
        if (room <= 0) {
            // A byte more would pass the bound: the stream is cut here.
            char probe = 0;
            zs.next_out = reinterpret_cast<Bytef*>(&probe);
            zs.avail_out = 1;
            rc = inflate(&zs, Z_NO_FLUSH);
            // A byte written into the probe means the stream goes on; a stream that ends exactly
            // at the bound returns Z_STREAM_END with the byte unused, and it is not cut.
            Cut = zs.avail_out == 0;
            break;
        }
        const qsizetype before = Out.size();
        Out.resize(before + room);
        zs.next_out = reinterpret_cast<Bytef*>(Out.data() + before);
        zs.avail_out = static_cast<uInt>(room);
        rc = inflate(&zs, Z_NO_FLUSH);
        // Out shrinks back to what inflate really wrote.
        Out.resize(before + room - zs.avail_out);
        if (rc == Z_STREAM_END && zs.avail_in > 0) {
            // Another member follows (files joined with cat).
            inflateReset(&zs);
            continue;
        }
        if (rc != Z_OK)
            break;
    }
    inflateEnd(&zs);
    if (Cut || rc == Z_STREAM_END)
        return true;
    Error = rc == Z_BUF_ERROR ? "the gzip stream breaks off" : "not a gzip stream";
    return false;
}

// Gives an HTTP date (day name, two-digit day, month name, year, time, GMT), or empty for text
// that Qt cannot read as an ISO date.
std::string HttpDateOfW3C(std::string_view Text) {
    QString text = QString::fromUtf8(TrimTextView(Text).data(),
                                     static_cast<qsizetype>(TrimTextView(Text).size()));
    // The year alone, or year and month, stand for their first day.
    if (text.size() == 4)
        text += QStringLiteral("-01-01");
    else if (text.size() == 7)
        text += QStringLiteral("-01");
    QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid())
        return {};
    // A date alone, or a time without a zone, is taken as UTC; a time with an offset is converted
    // to UTC.
    if (text.size() == 10 || when.timeSpec() == Qt::LocalTime)
        when.setTimeZone(QTimeZone::utc());
    when = when.toUTC();
    const QDate day = when.date();
    const QTime time = when.time();
    return std::string(kDays[day.dayOfWeek() - 1]) + ", " + TwoDigits(day.day()) + " " +
           kMonths[day.month() - 1] + " " + std::to_string(day.year()) + " " +
           TwoDigits(time.hour()) + ":" + TwoDigits(time.minute()) + ":" +
           TwoDigits(time.second()) + " GMT";
}

// A body that opens with these two bytes is inflated to at most Bounds.MaxBytes; a break in the
// gzip stream is kept as the error, but what came before it is still parsed.
TSitemapFile ParseSitemap(const QByteArray& Body, const TSitemapBounds& Bounds) {
    TSitemapFile file;
    QByteArray inflated;
    const QByteArray* bytes = &Body;
    if (Body.startsWith("\x1f\x8b")) {
        bool cut = false;
        std::string error;
        if (!GunzipBounded(Body, Bounds.MaxBytes, inflated, cut, error)) {
            file.Error = error;
            // What came before the break is read all the same.
        }
        if (cut)
            file.Cut = "it is larger than " + MegabytesText(Bounds.MaxBytes) +
                       " uncompressed; the first " + MegabytesText(Bounds.MaxBytes) + " were read";
        bytes = &inflated;
    }
    // Inflation never gives more than the bound, so this cut applies only to bodies that were not
    // inflated.
    QByteArray text = bytes->left(Bounds.MaxBytes);
    if (bytes->size() > Bounds.MaxBytes)
        file.Cut = "it is larger than " + MegabytesText(Bounds.MaxBytes) + "; the first " +
                   MegabytesText(Bounds.MaxBytes) + " were read";
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    if (!LooksLikeXml(text)) {
        ParseTextSitemap(text, Bounds, file);
        return file;
    }
    // When the gzip stream broke and the XML reading fails, the gzip reason replaces the XML one;
    // when the file was cut at a bound, its premature end is cleared, the cut being reported
    // already.
    const std::string broken = file.Error;
    TXmlSitemap xml(text, Bounds, file);
    // A file cut at a bound ends before its closing tags.
    if (!xml.Read() && !broken.empty())
        file.Error = broken;
    else if (!file.Cut.empty() && xml.PrematureEnd())
        file.Error.clear();
    return file;
}

// --- fetching ---------------------------------------------------------------

struct TSitemapReader::TState {
    // Depth counts the indexes above a file, 0 for a source or for a sitemap named by a
    // robots.txt; RobotsTxt marks a robots.txt whose Sitemap lines are read instead of a sitemap.
    struct TJob {
        QUrl Url;
        int Depth = 0;
        bool RobotsTxt = false;
        /// The host whose robots.txt named the sitemap (or its index).
        QString RobotsHost;
    };

    TState(const TFetchOptions& Options_, int TimeoutMs_, const TSitemapBounds& Bounds_)
        : Options(Options_.Clamped()), TimeoutMs(TimeoutMs_), Bounds(Bounds_) {}

    TFetchOptions Options;
    int TimeoutMs;
    TSitemapBounds Bounds;
    QNetworkAccessManager Network;
    TPoliteGate Gate{Network};
    std::deque<TJob> Queue;
    // Addresses without fragment already taken from the queue, so a file named twice, or an index
    // naming itself, is read once.
    std::set<QString> Seen;
    // Current is the job being fetched or waiting for its host's robots.txt; Id grows with each
    // attempt, so callbacks of an earlier one are ignored.
    TJob Current;
    quint64 Id = 0;
    // Reply is set only while a request runs; BodyCut marks a body stopped at Bounds.MaxBytes.
    QNetworkReply* Reply = nullptr;
    QByteArray Body;
    bool BodyCut = false;
    std::vector<TSitemapEntry> Pages;
    std::vector<std::string> Problems;
    int Files = 0;
    // Set once, by Abort; afterwards Next and Send do nothing.
    bool Done = false;
};

TSitemapReader::TSitemapReader(const TFetchOptions& Options, int TimeoutMs,
                               const TSitemapBounds& Bounds)
    : m(std::make_unique<TState>(Options, TimeoutMs, Bounds)) {
    // A job that got Wait has no Reply and keeps its id; it is put back first and taken out of
    // Seen, else Next would take it as already read.
    connect(&m->Gate, &TPoliteGate::RulesReady, this, [this](const QList<quint64>& Waiting) {
        // The robots.txt of the file waiting is in: it asks again.
        if (!m->Reply && Waiting.contains(m->Id)) {
            m->Queue.push_front(m->Current);
            m->Seen.erase(WithoutFragment(m->Current.Url));
            Next();
        }
    });
}

TSitemapReader::~TSitemapReader() {
    Abort();
}

void TSitemapReader::Start(const QList<TSitemapSource>& Sources) {
    m->Gate.BeginRun();
    m->Gate.SetRules(m->Options, 1);
    for (const TSitemapSource& source : Sources) {
        m->Queue.push_back({source.Url, 0, source.RobotsTxt, {}});
    }
    // Next runs from the event loop, so Finished is never emitted before Start returns.
    QTimer::singleShot(0, this, [this] { Next(); });
}

// Next calls this on an empty queue, so a run that ends normally ends here too; Done keeps EndRun
// to one call.
void TSitemapReader::Abort() {
    if (m->Reply) {
        DropReply(m->Reply, this);
    }
    m->Queue.clear();
    if (!m->Done) {
        m->Done = true;
        m->Gate.EndRun();
    }
}

bool TSitemapReader::Done() const {
    return m->Done;
}

const std::vector<TSitemapEntry>& TSitemapReader::Pages() const {
    return m->Pages;
}

const std::vector<std::string>& TSitemapReader::Problems() const {
    return m->Problems;
}

int TSitemapReader::FilesRead() const {
    return m->Files;
}

void TSitemapReader::Problem(const QUrl& Url, const std::string& Reason) {
    m->Problems.push_back("Sitemap " + Url.toString().toStdString() + ": " + Reason);
}

void TSitemapReader::Next() {
    // The loop goes on past skipped and refused jobs, and stops once a request is sent or waiting,
    // or the run is done.
    while (!m->Done && !m->Reply) {
        if (m->Queue.empty()) {
            Abort();
            Q_EMIT Finished();
            return;
        }
        TState::TJob job = std::move(m->Queue.front());
        m->Queue.pop_front();
        if (!m->Seen.insert(WithoutFragment(job.Url)).second) {
            continue; // an index names it twice, or names itself
        }
        if (!IsHttpUrl(job.Url)) {
            Problem(job.Url, "not an http(s) address");
            continue;
        }
        // Only sitemap files count here, since TakeFile counts them; a robots.txt is not counted.
        if (m->Files >= SitemapMaxFiles) {
            Problem(job.Url, "not read: " + GroupedNumber(SitemapMaxFiles) +
                                 " sitemap files were read already");
            continue;
        }
        m->Current = job;
        const quint64 id = ++m->Id;
        QString refusal;
        // A robots.txt, or any file when robots.txt is not respected, waits only for its host's
        // slot; other files go through Pass, whose refusal is reported with its reason.
        if (job.RobotsTxt || !m->Options.RespectRobotsTxt) {
            m->Gate.SendWhenFree(job.Url, [this, id] { Send(id); });
            return;
        }
        switch (m->Gate.Pass(
            job.Url, id, [this, id] { Send(id); }, refusal)) {
        case TPoliteGate::TWay::Go:
        case TPoliteGate::TWay::Wait:
            return; // Send follows, or RulesReady asks again
        case TPoliteGate::TWay::Refuse:
            Problem(job.Url, refusal.toStdString());
            break;
        }
    }
}

void TSitemapReader::Send(quint64 Id) {
    // A Send for an earlier attempt, or one after Abort, is dropped.
    if (m->Done || Id != m->Id) {
        return;
    }
    QNetworkRequest request = NewFetchRequest(m->Current.Url, {}, m->Options.UserAgent);
    request.setMaximumRedirectsAllowed(MaxRedirectHops);
    if (m->TimeoutMs > 0) {
        request.setTransferTimeout(m->TimeoutMs);
    }
    // The body is bounded as it is read (Bounds.MaxBytes), compressed or not.
    request.setDecompressedSafetyCheckThreshold(-1);
    m->Body.clear();
    m->BodyCut = false;
    QNetworkReply* reply = m->Network.get(request);
    m->Reply = reply;
    reply->setReadBufferSize(ReplyBufferBytes);
    m->Gate.NoteRequestSent(reply);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        // A positive result of AppendReady marks the body as cut; BodyCut keeps the abort to one
        // call.
        if (AppendReady(*reply, m->Body, m->Bounds.MaxBytes) > 0 && !m->BodyCut) {
            m->BodyCut = true;
            // What lies beyond the bound is not waited for.
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, Id] { OnFinished(Id); });
}

void TSitemapReader::OnFinished(quint64 Id) {
    QNetworkReply* reply = m->Reply;
    if (!reply || Id != m->Id) {
        return;
    }
    // Reply is cleared first, so that Next below can send the next request.
    m->Reply = nullptr;
    reply->deleteLater();
    if (!m->BodyCut) {
        AppendReady(*reply, m->Body, m->Bounds.MaxBytes);
    }
    const int status = HttpStatus(reply);
    // A body cut at the bound ends in an aborted reply but keeps its 2xx status, so it is still
    // parsed; only a failure with no status at all reports Qt's error text, and any other status
    // outside 2xx is reported with its reason phrase.
    if (!m->BodyCut && reply->error() != QNetworkReply::NoError && status == 0) {
        Problem(m->Current.Url, reply->errorString().toStdString());
    } else if (status < 200 || status > 299) {
        Problem(m->Current.Url, "HTTP " + std::to_string(status) + " " +
                                    reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute)
                                        .toString()
                                        .toStdString());
    } else if (m->Current.RobotsTxt) {
        TakeRobotsTxt(m->Body);
    } else {
        TakeFile(m->Body);
    }
    m->Body.clear();
    Next();
}

void TSitemapReader::TakeRobotsTxt(const QByteArray& Body) {
    const TState::TJob& job = m->Current;
    // Sitemap lines are resolved against the robots.txt address, so a relative one lands on its
    // host; each is queued at depth 0, carrying that host, whose pages it may then list.
    const std::string base = job.Url.toString(QUrl::FullyEncoded).toStdString();
    const std::vector<std::string> named =
        RobotsSitemaps(std::string_view(Body.constData(), static_cast<size_t>(Body.size())));
    if (named.empty()) {
        Problem(job.Url, "it names no sitemap");
    }
    for (const std::string& sitemap : named) {
        m->Queue.push_back(
            {QUrl(QString::fromStdString(ResolveURL(base, sitemap))), 0, false, HostKey(job.Url)});
    }
}

void TSitemapReader::TakeFile(const QByteArray& Body) {
    const TState::TJob job = m->Current;
    // The file counts toward SitemapMaxFiles even when it turns out unreadable.
    ++m->Files;
    TSitemapFile file = ParseSitemap(Body, m->Bounds);
    // A body stopped while downloading is reported as cut, unless the parser already gave a cut
    // reason.
    if (m->BodyCut && file.Cut.empty()) {
        file.Cut = "it is larger than " + MegabytesText(m->Bounds.MaxBytes) + "; the first " +
                   MegabytesText(m->Bounds.MaxBytes) + " were read";
    }
    if (!file.Error.empty())
        Problem(job.Url, file.Error);
    if (!file.Cut.empty())
        Problem(job.Url, "cut: " + file.Cut);
    if (file.Skipped > 0)
        Problem(job.Url, CountedText(file.Skipped, "entry is", "entries are") +
                             " no http(s) address; left out");
    const QString own = HostKey(job.Url);
    // An address is kept only on the sitemap's own host, or on the host whose robots.txt named it
    // through any depth of indexes.
    const auto onAllowedHost = [&](const std::string& Url) {
        const QString host = HostKey(QUrl(QString::fromStdString(Url)));
        return host == own || host == job.RobotsHost;
    };
    int foreign = 0;
    for (TSitemapEntry& page : file.Pages) {
        if (!onAllowedHost(page.URL)) {
            ++foreign;
        } else if (m->Pages.size() < static_cast<size_t>(SitemapMaxTotalAddresses)) {
            m->Pages.push_back(std::move(page));
        } else {
            Problem(job.Url, "the reading keeps " + GroupedNumber(SitemapMaxTotalAddresses) +
                                 " addresses at the most; the rest were left out");
            m->Queue.clear();
            break;
        }
    }
    int deeper = 0;
    // Child sitemaps carry RobotsHost on; a file at SitemapMaxDepth still gives its pages but
    // queues no child, and each of them is counted as deeper.
    for (const std::string& child : file.Sitemaps) {
        if (!onAllowedHost(child))
            ++foreign;
        else if (job.Depth >= SitemapMaxDepth)
            ++deeper;
        else
            m->Queue.push_back(
                {QUrl(QString::fromStdString(child)), job.Depth + 1, false, job.RobotsHost});
    }
    if (foreign > 0)
        Problem(job.Url, CountedText(foreign, "address on another host was",
                                     "addresses on other hosts were") +
                             " left out (a sitemap names pages of its own host)");
    if (deeper > 0)
        Problem(job.Url, CountedText(deeper, "sitemap lies", "sitemaps lie") + " more than " +
                             std::to_string(SitemapMaxDepth) + " indexes deep; not read");
}

} // namespace linkvane

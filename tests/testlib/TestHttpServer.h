#pragma once

// A loopback HTTP server for tests, over cpp-httplib.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace linkvane::test {

/// One request as the server saw it.
struct TRecordedRequest {
    std::string Method;
    std::string Path; ///< with the query ("/x?a=1")
    httplib::Headers Headers;
    std::string Body;
    /// When the server began to handle it (before any latency).
    std::chrono::steady_clock::time_point Received;
    std::string Header(const std::string& Name) const;
};

/// An HTTP server on 127.0.0.1 with a free port. Add routes (through
/// Server() or the shortcuts), then Start(); it serves in a background
/// thread until Stop() or destruction. Every request is recorded.
///
///     TestHttpServer server;
///     server.Page("/a", "<a href='/b'>b</a>");
///     server.Start();
///     browser.Navigate(QString::fromStdString(server.Url("/a")));
class TestHttpServer {
public:
    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    /// The underlying server, for routes of any kind.
    httplib::Server& Server() { return m_server; }

    /// Serves Body at Path (GET) with the given content type.
    void Page(const std::string& Path, const std::string& Body,
              const std::string& ContentType = "text/html; charset=utf-8");
    /// Serves Body at Path (GET) with "{site}" in it standing for Url("")
    /// (known only once the server runs); Gzipped: the body goes gzipped,
    /// as a .gz file does (no Content-Encoding).
    void SitePage(const std::string& Path, const std::string& Body, const std::string& ContentType,
                  bool Gzipped = false);
    /// Serves /c1 ... /cN: each page links to two others, and to fragment
    /// variants of them (a small site to crawl).
    void CrawlSite(int Pages);
    /// Answers Path (GET) with the error Status and Body as its page.
    void ErrorPage(const std::string& Path, int Status, const std::string& Body);
    /// An address at Path on a loopback port where nothing listens (a
    /// server's, just stopped): loading it is refused.
    static std::string RefusedUrl(const std::string& Path = "/");
    /// Answers Path with a redirect (status 301, 302, 303, 307 or 308) to Location.
    void Redirect(const std::string& Path, const std::string& Location, int Status = 302);
    /// Sends the head of a page at Path and then holds the connection open
    /// until the client goes away or the server stops: a page that never
    /// finishes loading.
    void NeverEnding(const std::string& Path, const std::string& FirstChunk);
    /// Sends a page at Path whose body is Piece over and over, as fast as
    /// the client reads it, until the client goes away or the server stops.
    void Endless(const std::string& Path, const std::string& Piece);
    /// Pages that would take a reader's memory: /dense, Links dense links
    /// (see DenseLinks); /endless, dense links without end; /frames, Frames
    /// frames of /endless.
    void HostilePages(int Links, int Frames);
    /// Takes the request at Path and never answers it (until the server
    /// stops, or a minute has passed).
    void NeverAnswering(const std::string& Path);
    /// Sends the status line and headers of a page at Path, then nothing more
    /// while the connection lasts.
    void HeadersOnly(const std::string& Path);

    /// Lets the server gzip text responses for clients that accept it (off
    /// by default, so bodies arrive as the handlers wrote them and streamed
    /// chunks are not held back by the compressor).
    void SetCompression(bool On) { m_compression = On; }
    /// Holds every request this long before its handler answers it, as a
    /// distant server would.
    void SetLatency(std::chrono::milliseconds Latency) { m_latencyMs = Latency.count(); }
    /// The most requests the server was handling at one time.
    int MostAtOnce() const { return m_mostAtOnce; }

    /// Binds to a free port on 127.0.0.1 and starts serving; returns when
    /// the server accepts connections.
    void Start();
    /// Stops serving (handlers holding connections see Stopping()).
    void Stop();
    bool Stopping() const { return m_stopping; }

    int Port() const { return m_port; }
    /// "http://127.0.0.1:<port>" + Path.
    std::string Url(const std::string& Path = "/") const;

    std::vector<TRecordedRequest> Requests() const;
    /// The last request whose path (without query) is Path; empty Method when none.
    TRecordedRequest LastRequest(const std::string& Path) const;
    void ClearRequests();

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_compression{false};
    std::atomic<int64_t> m_latencyMs{0};
    std::atomic<int> m_atOnce{0};
    std::atomic<int> m_mostAtOnce{0};
    mutable std::mutex m_mutex;
    std::vector<TRecordedRequest> m_requests;
};

} // namespace linkvane::test

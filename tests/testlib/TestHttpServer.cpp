/*
 * Implements the loopback test server over httplib. The constructor installs three hooks that run
 * on a connection's thread for each request. The pre-routing hook stamps the arrival time, counts
 * requests in flight, strips Accept-Encoding unless compression is on, and applies the latency.
 * The post-routing hook appends the request to the mutex-guarded list, and the logger ends the
 * in-flight count. Handlers that hold a connection poll m_stopping, which Stop sets before it
 * stops the server and joins its thread.
 */
#include "testlib/TestHttpServer.h"

#include "testlib/TestUtil.h"

#include <chrono>
#include <stdexcept>

namespace linkvane::test {
namespace {

/// When the request the thread is handling arrived (a server thread
/// handles one request at a time).
thread_local std::chrono::steady_clock::time_point t_received;

} // namespace

std::string TRecordedRequest::Header(const std::string& Name) const {
    auto it = Headers.find(Name);
    return it == Headers.end() ? std::string() : it->second;
}

TestHttpServer::TestHttpServer() {
    // A thread per open connection: browsers keep theirs open, a few per
    // profile, and the browser engine has a profile per page it renders
    // ahead.
    m_server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // The server compresses whenever the client accepts it; hiding the
    // client's Accept-Encoding is the only switch it has.
    m_server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        // Stored in the thread-local so the post-routing hook, on the same thread, can copy it; it
        // is taken before the latency sleep.
        t_received = std::chrono::steady_clock::now();
        const int now = ++m_atOnce;
        // Raises the peak only while now exceeds it: on failure compare_exchange_weak reloads
        // most, so a peak of 3 with now at 4 becomes 4, but a rival's 5 ends the loop.
        for (int most = m_mostAtOnce; now > most && !m_mostAtOnce.compare_exchange_weak(most, now);)
            ;
        if (!m_compression)
            const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
        if (const int64_t latency = m_latencyMs; latency > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(latency));
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Recorded once its handler is done but before the answer is sent: a
    // client that has its answer finds the request recorded.
    m_server.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        TRecordedRequest r;
        r.Method = req.method;
        r.Path = req.target;
        r.Headers = req.headers;
        r.Body = req.body;
        r.Received = t_received;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(std::move(r));
    });
    // Runs after each response and undoes the pre-routing hook's increment.
    m_server.set_logger([this](const httplib::Request&, const httplib::Response&) { --m_atOnce; });
}

TestHttpServer::~TestHttpServer() {
    Stop();
}

void TestHttpServer::Page(const std::string& Path, const std::string& Body,
                          const std::string& ContentType) {
    m_server.Get(Path, [Body, ContentType](const httplib::Request&, httplib::Response& res) {
        res.set_content(Body, ContentType.c_str());
    });
}

void TestHttpServer::SitePage(const std::string& Path, const std::string& Body,
                              const std::string& ContentType, bool Gzipped) {
    m_server.Get(Path, [this, Body, ContentType, Gzipped](const httplib::Request&,
                                                          httplib::Response& res) {
        std::string text = Body;
        const std::string site = Url("");
        // Six is the length of "{site}". Resuming after the inserted address scans only the rest
        // of the body.
        for (size_t at = 0; (at = text.find("{site}", at)) != std::string::npos; at += site.size())
            text.replace(at, 6, site);
        // No Content-Encoding is set, so the client receives the gzip bytes as the body.
        res.set_content(Gzipped ? GzipText(text) : text, ContentType.c_str());
    });
}

void TestHttpServer::CrawlSite(int Pages) {
    for (int i = 1; i <= Pages; ++i) {
        std::string body;
        // Page i links to i % Pages + 1 and (i + 2) % Pages + 1. With five pages, /c1 links to /c2
        // and /c4, and /c5 links to /c1 and /c3; with one page, both links lead back to /c1.
        for (int k : {i % Pages + 1, (i + 2) % Pages + 1})
            body += "<a href='/c" + std::to_string(k) + "'>c" + std::to_string(k) +
                    "</a><a href='/c" + std::to_string(k) + "#s" + std::to_string(i) + "'>s</a>";
        Page("/c" + std::to_string(i), "<html><body>" + body + "</body></html>");
    }
}

void TestHttpServer::ErrorPage(const std::string& Path, int Status, const std::string& Body) {
    m_server.Get(Path, [Status, Body](const httplib::Request&, httplib::Response& res) {
        res.status = Status;
        res.set_content(Body, "text/html");
    });
}

std::string TestHttpServer::RefusedUrl(const std::string& Path) {
    TestHttpServer closed;
    // Starting takes a free port. The server stops when it goes out of scope at the return, after
    // Url has been built.
    closed.Start();
    return closed.Url(Path);
}

void TestHttpServer::Redirect(const std::string& Path, const std::string& Location, int Status) {
    auto handler = [Location, Status](const httplib::Request&, httplib::Response& res) {
        res.status = Status;
        res.set_header("Location", Location);
    };
    m_server.Get(Path, handler);
    // Registered for POST too, so a submitted form is redirected as well.
    m_server.Post(Path, handler);
}

void TestHttpServer::NeverEnding(const std::string& Path, const std::string& FirstChunk) {
    m_server.Get(Path, [this, FirstChunk](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "text/html; charset=utf-8", [this, FirstChunk](size_t offset, httplib::DataSink& sink) {
                // The first call sends FirstChunk and asks to be called again. The next call
                // checks every 10 ms until the server stops or the client can't be written to,
                // then ends the stream.
                if (offset == 0) {
                    sink.write(FirstChunk.data(), FirstChunk.size());
                    return true;
                }
                while (!m_stopping && sink.is_writable())
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return false;
            });
    });
}

void TestHttpServer::Endless(const std::string& Path, const std::string& Piece) {
    m_server.Get(Path, [this, Piece](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "text/html; charset=utf-8", [this, Piece](size_t, httplib::DataSink& sink) {
                return !m_stopping && sink.write(Piece.data(), Piece.size());
            });
    });
}

void TestHttpServer::HostilePages(int Links, int Frames) {
    Page("/dense", "<html><body>" + DenseLinks(Links));
    Endless("/endless", DenseLinks(2000));
    std::string frames = "<html><body><a href=/top>top</a>";
    // Each frame gets its own query, so the frames are distinct requests to /endless.
    for (int i = 0; i < Frames; ++i)
        frames += "<iframe src=/endless?" + std::to_string(i) + "></iframe>";
    Page("/frames", frames);
}

void TestHttpServer::NeverAnswering(const std::string& Path) {
    m_server.Get(Path, [this](const httplib::Request&, httplib::Response& res) {
        // 6000 waits of 10 ms make one minute; checking m_stopping each time lets Stop end the
        // wait early.
        for (int i = 0; i < 6000 && !m_stopping; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.status = 204;
    });
}

void TestHttpServer::HeadersOnly(const std::string& Path) {
    m_server.Get(Path, [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "text/html; charset=utf-8", [this](size_t, httplib::DataSink& sink) {
                while (!m_stopping && sink.is_writable())
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return false;
            });
    });
}

void TestHttpServer::Start() {
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("The test HTTP server cannot bind to 127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // Waits at most 500 times 2 ms, one second, for the listener, and returns without error if it
    // is still not running.
    for (int i = 0; i < 500 && !m_server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void TestHttpServer::Stop() {
    // Set before stopping, so handlers that hold connections return and the worker threads can
    // end.
    m_stopping = true;
    // Without a started thread there is nothing to stop, so calling Stop before Start, or twice,
    // only sets the flag.
    if (m_thread.joinable()) {
        m_server.stop();
        m_thread.join();
    }
}

std::string TestHttpServer::Url(const std::string& Path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + Path;
}

std::vector<TRecordedRequest> TestHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

TRecordedRequest TestHttpServer::LastRequest(const std::string& Path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it)
        if (it->Path.substr(0, it->Path.find('?')) == Path)
            return *it;
    return {};
}

void TestHttpServer::ClearRequests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

} // namespace linkvane::test

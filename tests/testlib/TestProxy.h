// A loopback HTTP proxy for tests: plain requests forwarded, CONNECT tunnels for HTTPS.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace linkvane::test {

/// An HTTP proxy on 127.0.0.1 with a free port, serving in threads of its
/// own until destroyed: a request in absolute form ("GET http://host/x") is
/// passed on to its server, CONNECT host:port opens a tunnel. Every host
/// name stands for this machine, so that a test's servers are reached by
/// names that only the proxy knows (a client never sends a loopback address
/// through a proxy). Every request is recorded as "METHOD TARGET".
class TTestProxy {
public:
    TTestProxy();
    ~TTestProxy();
    TTestProxy(const TTestProxy&) = delete;
    TTestProxy& operator=(const TTestProxy&) = delete;

    /// "http://127.0.0.1:<port>".
    std::string Url() const;
    std::vector<std::string> Requests() const;

private:
    void Serve();
    void Handle(int Client);

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_handlers;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

} // namespace linkvane::test

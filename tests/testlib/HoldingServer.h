#pragma once

// A loopback HTTP server whose answer to one armed path is held until the
// test releases it, so that a test acts while a run waits for exactly that
// page (kills it, starts another run beside it).

#include "testlib/TestHttpServer.h"

#include <condition_variable>
#include <mutex>
#include <string>

namespace linkvane::test {

class THoldingServer {
public:
    THoldingServer() = default;
    ~THoldingServer() { Release(); }
    THoldingServer(const THoldingServer&) = delete;
    THoldingServer& operator=(const THoldingServer&) = delete;

    /// Serves Body inside a page's html and body at Path (before Start).
    void Serve(const std::string& Path, const std::string& Body);
    void Start() { m_server.Start(); }
    std::string Url(const std::string& Path) const { return m_server.Url(Path); }
    /// Holds the next request for Path.
    void Arm(const std::string& Path);
    /// Waits until the armed request arrived; false after 30 seconds.
    bool WaitForArrival();
    /// Whether the armed request arrived (without waiting).
    bool Arrived() {
        std::lock_guard lock(m_mutex);
        return m_arrived;
    }
    /// Lets the held request be answered (and every later one, until the
    /// next Arm).
    void Release();

private:
    TestHttpServer m_server;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_armed;
    bool m_arrived = false;
    /// Counts the releases: a held request waits for the next one, so
    /// arming again right after a release cannot hold it anew.
    int m_releases = 0;
};

} // namespace linkvane::test

// A loopback HTTP server that holds its answer to one armed path.
#include "testlib/HoldingServer.h"

#include <chrono>

namespace linkvane::test {

using namespace std::chrono_literals;

void THoldingServer::Serve(const std::string& Path, const std::string& Body) {
    m_server.Server().Get(
        Path, [this, Path, Body](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(m_mutex);
            // The first matching request clears m_armed, so at most one request is held for each
            // Arm.
            if (Path == m_armed) {
                m_armed.clear();
                m_arrived = true;
                m_changed.notify_all();
                // The held request waits for a release made after it arrived; after 60 seconds
                // without one it is answered anyway.
                const int ticket = m_releases;
                m_changed.wait_for(lock, 60s, [&] { return m_releases > ticket; });
            }
            res.set_content("<html><body>" + Body + "</body></html>", "text/html");
        });
}

void THoldingServer::Arm(const std::string& Path) {
    std::lock_guard lock(m_mutex);
    // Resets m_arrived, so WaitForArrival waits for the new path.
    m_armed = Path;
    m_arrived = false;
}

bool THoldingServer::WaitForArrival() {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, 30s, [&] { return m_arrived; });
}

void THoldingServer::Release() {
    std::lock_guard lock(m_mutex);
    ++m_releases;
    // Clearing the armed path lets later requests be answered at once until the next Arm.
    m_armed.clear();
    m_changed.notify_all();
}

} // namespace linkvane::test

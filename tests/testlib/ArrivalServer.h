#pragma once

// A loopback HTTP server that records when each request reached this host,
// as the kernel stamped its bytes on arrival: the spacing a client kept is
// measured however late the server's own thread gets to run (on a loaded
// machine that can be tens of milliseconds, which a server that reads the
// clock when it handles a request adds to its figures).

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace linkvane::test {

class TArrivalServer {
public:
    struct TArrival {
        std::string Path; ///< with the query
        /// When its first bytes arrived (the system clock; compare arrivals
        /// with each other only).
        std::chrono::system_clock::time_point Arrived;
    };

    /// Answers every GET with Page (HTML), keeping connections open.
    explicit TArrivalServer(std::string Page);
    ~TArrivalServer();
    TArrivalServer(const TArrivalServer&) = delete;
    TArrivalServer& operator=(const TArrivalServer&) = delete;

    /// "http://127.0.0.1:<port>" + Path.
    std::string Url(const std::string& Path) const;
    std::vector<TArrival> Arrivals() const;
    void Clear();

private:
    void Serve();

    std::string m_page;
    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<TArrival> m_arrivals;
};

} // namespace linkvane::test

#include "testlib/ArrivalServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <map>
#include <stdexcept>

namespace linkvane::test {

TArrivalServer::TArrivalServer(std::string Page) : m_page(std::move(Page)) {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is zero from value-initialization, so bind lets the kernel choose a free port, and
    // getsockname reads the chosen port back into address.
    if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(m_listen, 64) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe(m_stop) != 0)
        throw std::runtime_error("The arrival server cannot listen on 127.0.0.1");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

TArrivalServer::~TArrivalServer() {
    const char stop = 1;
    // Without this byte Serve's poll would never wake and join would block for ever, so a failed
    // write ends the process instead.
    if (write(m_stop[1], &stop, 1) != 1)
        std::terminate();
    m_thread.join();
    close(m_listen);
    close(m_stop[0]);
    close(m_stop[1]);
}

std::string TArrivalServer::Url(const std::string& Path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + Path;
}

std::vector<TArrivalServer::TArrival> TArrivalServer::Arrivals() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrivals;
}

void TArrivalServer::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_arrivals.clear();
}

void TArrivalServer::Serve() {
    struct TConnection {
        std::string Pending;
        std::chrono::system_clock::time_point Arrived;
    };
    // Keyed by descriptor: the bytes of a request not yet complete, and the kernel time at which
    // that request's first bytes arrived.
    std::map<int, TConnection> connections;
    // Built once; the Content-Length header lets a client reuse the connection for its next
    // request.
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                               "Content-Length: " +
                               std::to_string(m_page.size()) + "\r\n\r\n" + m_page;
    while (true) {
        // Rebuilt on each pass because connections change: index 0 is the stop pipe, index 1 the
        // listener, and indices from 2 onward are open connections in map order.
        std::vector<pollfd> fds{{m_stop[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (const auto& [fd, connection] : connections)
            fds.push_back({fd, POLLIN, 0});
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        // The stop request is handled before any connection, so shutdown does not wait for pending
        // requests to be answered.
        if (fds[0].revents)
            break;
        if (fds[1].revents) {
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            const int on = 1;
            // SO_TIMESTAMPNS makes each recvmsg carry the kernel receive time as a control
            // message; a connection on which it cannot be set is not tracked.
            if (fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0)
                connections[fd] = {};
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            const int fd = fds[i].fd;
            TConnection& connection = connections[fd];
            char data[4096];
            char control[CMSG_SPACE(sizeof(timespec))];
            iovec io{data, sizeof data};
            msghdr message{};
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(fd, &message, 0);
            // Zero means the peer closed the connection and a negative value means an error;
            // either way the descriptor is closed and forgotten.
            if (n <= 0) {
                close(fd);
                connections.erase(fd);
                continue;
            }
            // The stamp is taken only when no partial request is buffered, so the later segments
            // of one request keep the time of its first bytes.
            if (connection.Pending.empty()) {
                for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS)
                        continue;
                    timespec stamp;
                    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                    // The timespec becomes a time since the epoch: tv_sec 10 and tv_nsec 500000000
                    // give 10.5 seconds.
                    connection.Arrived = std::chrono::system_clock::time_point(
                        std::chrono::duration_cast<std::chrono::system_clock::duration>(
                            std::chrono::seconds(stamp.tv_sec) +
                            std::chrono::nanoseconds(stamp.tv_nsec)));
                }
            }
            connection.Pending.append(data, static_cast<size_t>(n));
            // Requests without a body (GET): each ends with an empty line.
            for (size_t end; (end = connection.Pending.find("\r\n\r\n")) != std::string::npos;) {
                // The path lies between the first and second spaces of the request line: "GET
                // /a?b=1 HTTP/1.1" gives start 4 and the path "/a?b=1".
                const size_t start = connection.Pending.find(' ') + 1;
                const std::string path =
                    connection.Pending.substr(start, connection.Pending.find(' ', start) - start);
                // Only the handled header block is erased, so requests pipelined in one read are
                // each handled by the next pass of this loop.
                connection.Pending.erase(0, end + 4);
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_arrivals.push_back({path, connection.Arrived});
                }
                // MSG_NOSIGNAL prevents SIGPIPE when the peer has gone; a short or failed send
                // stops handling this connection's buffered requests for this pass.
                if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(answer.size()))
                    break;
            }
        }
    }
    // On stop, the connections that are still open are closed here; the listener and the pipe are
    // closed by the destructor.
    for (const auto& [fd, connection] : connections)
        close(fd);
}

} // namespace linkvane::test

// A loopback HTTP proxy for tests: plain requests forwarded, CONNECT tunnels for HTTPS.
#include "testlib/TestProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <strings.h>

namespace linkvane::test {
namespace {

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a write to a closed peer
// into an error instead of a SIGPIPE.
bool SendAll(int Socket, const char* Data, size_t Size) {
    while (Size > 0) {
        const ssize_t n = send(Socket, Data, Size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        Data += n;
        Size -= static_cast<size_t>(n);
    }
    return true;
}

/// A connection to Port on the loopback, whatever host was asked for; -1
/// when refused.
int ConnectTo(int Port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(Port));
    // Always the loopback address, so the host named in a request is never looked up.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(s);
        return -1;
    }
    return s;
}

/// Passes bytes both ways until either side closes.
void Relay(int A, int B) {
    pollfd fds[2] = {{A, POLLIN, 0}, {B, POLLIN, 0}};
    char buffer[16384];
    for (;;) {
        // Ends after 30 seconds with no traffic either way, or on a poll error.
        if (poll(fds, 2, 30000) <= 0)
            return;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0)
                continue;
            const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0 || !SendAll(fds[1 - i].fd, buffer, static_cast<size_t>(n)))
                return;
        }
    }
}

/// Splits "host:port" (the port 80 when missing).
void HostAndPort(const std::string& Authority, std::string& Host, int& Port) {
    // Splits at the last colon: "host:8443" gives port 8443. Without a colon, the whole text is
    // the host; std::stoi throws on a port that isn't a number.
    const size_t colon = Authority.rfind(':');
    Host = Authority.substr(0, colon);
    Port = colon == std::string::npos ? 80 : std::stoi(Authority.substr(colon + 1));
}

} // namespace

TTestProxy::TTestProxy() {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The zeroed address has port 0, so bind takes a free port, which getsockname then reads back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_listener, 64) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        throw std::runtime_error("the test proxy cannot listen");
    m_port = ntohs(addr.sin_port);
    // Started only after listen, so Url answers a port that already accepts connections.
    m_acceptor = std::thread([this] { Serve(); });
}

TTestProxy::~TTestProxy() {
    m_stopping = true;
    // Shutting the listener down makes the blocking accept fail, so Serve returns and the join
    // below ends.
    shutdown(m_listener, SHUT_RDWR);
    close(m_listener);
    m_acceptor.join();
    // Only the acceptor thread appends to m_handlers, so the vector is read only after that thread
    // is joined. A handler still relaying may hold this up until its 30-second poll timeout.
    for (std::thread& handler : m_handlers)
        handler.join();
}

std::string TTestProxy::Url() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<std::string> TTestProxy::Requests() const {
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

void TTestProxy::Serve() {
    while (!m_stopping) {
        const int client = accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        m_handlers.emplace_back([this, client] {
            Handle(client);
            close(client);
        });
    }
}

void TTestProxy::Handle(int Client) {
    std::string head;
    char c;
    // Reads one byte at a time so nothing past the blank line is consumed; any body or tunnel
    // bytes stay in the socket for Relay.
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (recv(Client, &c, 1, 0) != 1)
            return;
        head += c;
    }
    const size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const size_t space1 = line.find(' ');
    const size_t space2 = line.find(' ', space1 + 1);
    const std::string method = line.substr(0, space1);
    const std::string target = line.substr(space1 + 1, space2 - space1 - 1);
    {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back(method + " " + target);
    }
    std::string host;
    int port = 0;
    if (method == "CONNECT") {
        HostAndPort(target, host, port);
        // Only the target's port is used, because ConnectTo always goes to the loopback.
        const int server = ConnectTo(port);
        const std::string answer = server < 0 ? "HTTP/1.1 502 Bad Gateway\r\n\r\n"
                                              : "HTTP/1.1 200 Connection established\r\n\r\n";
        if (SendAll(Client, answer.data(), answer.size()) && server >= 0)
            Relay(Client, server);
        if (server >= 0)
            close(server);
        return;
    }
    // "http://host:port/path": the server gets the path, and closes the
    // connection after its answer, so that each request comes anew.
    const size_t authorityAt = target.find("://") + 3;
    const size_t pathAt = target.find('/', authorityAt);
    HostAndPort(target.substr(authorityAt, pathAt - authorityAt), host, port);
    std::string request = method + " " +
                          (pathAt == std::string::npos ? "/" : target.substr(pathAt)) +
                          line.substr(space2) + "\r\nConnection: close";
    // Walks the header lines after the request line. Stopping two bytes short of the end skips the
    // empty line that closes the head.
    for (size_t at = lineEnd + 2; at < head.size() - 2;) {
        const size_t end = head.find("\r\n", at);
        const std::string header = head.substr(at, end - at);
        const std::string name = header.substr(0, header.find(':'));
        // Comparing only the first 10 or 16 characters matches a prefix, so any header name
        // beginning with Connection or Proxy-Connection is dropped, in any letter case.
        if (strncasecmp(name.c_str(), "Connection", 10) != 0 &&
            strncasecmp(name.c_str(), "Proxy-Connection", 16) != 0)
            request += "\r\n" + header;
        at = end + 2;
    }
    request += "\r\n\r\n";
    const int server = ConnectTo(port);
    if (server < 0) {
        const std::string answer = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
        SendAll(Client, answer.data(), answer.size());
        return;
    }
    // After the request, Relay also carries any body still waiting in the client socket.
    if (SendAll(server, request.data(), request.size()))
        Relay(Client, server);
    close(server);
}

} // namespace linkvane::test

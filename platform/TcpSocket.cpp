/*
 * Listens for TCP clients and exchanges bytes with them, using poll to bound the waits.
 * TcpListener::open binds a socket, accept turns a waiting client into a TcpConnection, and each
 * object closes its own descriptor when destroyed. receive waits once and then reads what is
 * there. send loops until every byte is taken; with a limit from limitSends it sends without
 * blocking and leaves the waiting to waitForRoom, which looks at the deadline and the cancel flag
 * before each slice.
 */
#include "platform/TcpSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace nimbrel {

namespace {

// How often a send waiting for room looks at its cancel flag.
constexpr int CancelSliceMs = 10;

using Clock = std::chrono::steady_clock;

// Waits, in short slices when `cancel` is given so that it is seen soon,
// until the peer's buffers have room; false once `deadline` (when `timed`)
// has passed or `cancel` holds.
bool waitForRoom(int fd, bool timed, Clock::time_point deadline, const std::atomic<bool>* cancel) {
    if (cancel && cancel->load(std::memory_order_acquire)) return false;
    int sliceMs = CancelSliceMs;
    if (timed) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        // The time left caps the slice: with 25 ms left and a cancel flag the waits are about 10,
        // 10 and 5 ms, while without a flag one wait can cover it all.
        sliceMs = int(std::min<long long>(left, cancel ? CancelSliceMs : INT32_MAX));
    }
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, sliceMs);
    // The result of poll isn't examined: true only means "try again", and the caller's next send
    // finds out whether there is room or the connection has failed.
    return true;
}

bool readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int n;
    do n = ::poll(&p, 1, timeoutMs);
    while (n < 0 && errno == EINTR);
    return n > 0;
}

}  // namespace

TcpConnection::~TcpConnection() { ::close(fd); }

long TcpConnection::receive(uint8_t* buffer, size_t capacity, int timeoutMs) {
    if (!readable(fd, timeoutMs)) return 0;
    ssize_t n;
    do n = ::recv(fd, buffer, capacity, 0);
    while (n < 0 && errno == EINTR);
    // recv gives 0 when the peer has closed; that becomes -1 because 0 already means a timeout
    // here. The capacity must therefore be above zero.
    return n > 0 ? long(n) : -1;
}

void TcpConnection::limitSends(int timeoutMs, const std::atomic<bool>* cancel) {
    sendTimeoutMs = timeoutMs;
    // Only the pointer is kept, so the flag must outlive every later send or be replaced by
    // another call.
    sendCancel = cancel;
}

bool TcpConnection::send(const std::string& bytes) {
    const bool timed = sendTimeoutMs >= 0;
    const bool limited = timed || sendCancel;
    // One deadline covers the whole text, however many pieces it goes out in. Without a time limit
    // the value is not used.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(sendTimeoutMs, 0));
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer an ordinary error instead of a SIGPIPE. MSG_DONTWAIT
        // keeps a limited send from blocking in the kernel, where neither limit would be seen.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | (limited ? MSG_DONTWAIT : 0));
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        if (!waitForRoom(fd, timed, deadline, sendCancel)) return false;
    }
    return true;
}

std::unique_ptr<TcpListener> TcpListener::open(const std::string& host, uint16_t port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string name = host.empty() ? "127.0.0.1" : host;
    if (int e = ::getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found); e != 0) {
        error = "can't find the address " + name + ": " + ::gai_strerror(e);
        return nullptr;
    }
    int fd = -1;
    error = "can't listen on " + name + ":" + std::to_string(port);
    // A name may resolve to several addresses; the first that can be bound and listened on wins.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 1) != 0) {
            error += std::string(": ") + std::strerror(errno);
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) return nullptr;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    // Read back from the socket because port 0 lets the system choose; the field is in network
    // byte order, hence ntohs below.
    uint16_t actual = bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                                  : reinterpret_cast<sockaddr_in&>(bound).sin_port;
    error.clear();
    return std::unique_ptr<TcpListener>(new TcpListener(fd, name, ntohs(actual)));
}

TcpListener::~TcpListener() { ::close(fd); }

std::string TcpListener::where() const { return host + ":" + std::to_string(boundPort); }

std::unique_ptr<TcpConnection> TcpListener::accept(int timeoutMs) {
    if (!readable(fd, timeoutMs)) return nullptr;
    int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return nullptr;
    // Small packets go out at once instead of being held back to be merged with later ones.
    int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return std::make_unique<TcpConnection>(client);
}

bool parseHostAndPort(const std::string& text, std::string& host, uint16_t& port) {
    // "localhost:1234" splits at the last colon; a bare "1234" leaves the host empty, which open
    // takes as loopback, while ":1234" is refused.
    size_t colon = text.rfind(':');
    std::string digits = colon == std::string::npos ? text : text.substr(colon + 1);
    host = colon == std::string::npos ? "" : text.substr(0, colon);
    if (colon != std::string::npos && host.empty()) return false;
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // At most five decimal digits reach this point, so stoul cannot throw; 65536 to 99999 are
    // refused next.
    unsigned long value = std::stoul(digits);
    if (value > 65535) return false;
    port = uint16_t(value);
    return true;
}

}  // namespace nimbrel

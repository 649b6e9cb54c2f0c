#pragma once
// A small TCP listener and its connections over POSIX sockets: one client
// at a time, waits bounded by a timeout so that the owner can stop them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace nimbrel {

class TcpConnection {
public:
    explicit TcpConnection(int fd) : fd(fd) {}
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Up to `capacity` bytes once some arrive within `timeoutMs`: the count,
    // 0 when none came in time, -1 when the peer closed or the socket failed.
    long receive(uint8_t* buffer, size_t capacity, int timeoutMs);
    // The whole text; false when the peer is gone, or when a limit set
    // below ends the send first.
    bool send(const std::string& bytes);
    // From now on a send gives up once `timeoutMs` pass before the peer has
    // taken every byte (a client that stops reading), or once `cancel`
    // (when given) holds true, so that its owner can always stop it.
    void limitSends(int timeoutMs, const std::atomic<bool>* cancel);

private:
    int fd;
    int sendTimeoutMs = -1;  // -1: no limit
    const std::atomic<bool>* sendCancel = nullptr;
};

class TcpListener {
public:
    // Listens on `host` (empty: the loopback address only) at `port` (0: one
    // the system picks). nullptr with `error` set when it cannot.
    static std::unique_ptr<TcpListener> open(const std::string& host, uint16_t port, std::string& error);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // The port it listens on and the address, as "HOST:PORT".
    uint16_t port() const { return boundPort; }
    std::string where() const;
    // A client that connects within `timeoutMs`, or nullptr.
    std::unique_ptr<TcpConnection> accept(int timeoutMs);

private:
    TcpListener(int fd, std::string host, uint16_t port) : fd(fd), host(std::move(host)), boundPort(port) {}
    int fd;
    std::string host;
    uint16_t boundPort;
};

// "PORT" or "HOST:PORT" (port 0..65535); false when malformed.
bool parseHostAndPort(const std::string& text, std::string& host, uint16_t& port);

}  // namespace nimbrel

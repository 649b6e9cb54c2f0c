/*
 * Opens a TCP connection to a local port with Nagle's delay switched off, and gives a null
 * pointer, with the socket closed, when it cannot connect.
 */
#include "tests/support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nimbrel::test {

std::unique_ptr<TcpConnection> connectLoopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return nullptr;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return nullptr;
    }
    int on = 1;  // every packet at once, as GDB sends them
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The descriptor passes to the connection; nothing here closes it.
    return std::make_unique<TcpConnection>(fd);
}

}  // namespace nimbrel::test

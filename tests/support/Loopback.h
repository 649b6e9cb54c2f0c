#pragma once
// A client connection to a port on the loopback address, as the tests of
// the servers make it.

#include <cstdint>
#include <memory>

#include "platform/TcpSocket.h"

namespace nimbrel::test {

// Connected without delaying small writes; nullptr when nothing listens there.
std::unique_ptr<TcpConnection> connectLoopback(uint16_t port);

}  // namespace nimbrel::test

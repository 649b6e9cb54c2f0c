// Sends over a loopback connection: whole when the peer reads, given up
// when the peer stops reading and a limit is set, and cancelled at once by
// the owner.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/TcpSocket.h"
#include "tests/support/Loopback.h"

namespace nimbrel::test {
namespace {

// A listener and the two ends of one connection to it.
struct Pair {
    Pair() {
        std::string error;
        listener = TcpListener::open("", 0, error);
        EXPECT_TRUE(listener) << error;
        if (!listener) return;
        client = connectLoopback(listener->port());
        server = listener->accept(5000);
    }
    std::unique_ptr<TcpListener> listener;
    std::unique_ptr<TcpConnection> client, server;
};

// Sends chunks until one fails; how many went, at most `most`.
int sendUntilRefused(TcpConnection& c, int most) {
    const std::string chunk(1 << 16, 'x');
    for (int n = 0; n < most; ++n)
        if (!c.send(chunk)) return n;
    return most;
}

TEST(TcpConnection, ASendGivesUpWhenThePeerStopsReading) {
    Pair p;
    ASSERT_TRUE(p.client && p.server);
    p.server->limitSends(200, nullptr);
    // Loopback buffers hold a few megabytes; 64 MB cannot fit.
    EXPECT_LT(sendUntilRefused(*p.server, 1024), 1024) << "a send into full buffers returned";
}

TEST(TcpConnection, ACancelEndsASendThatWaitsWithoutLimit) {
    Pair p;
    ASSERT_TRUE(p.client && p.server);
    std::atomic<bool> cancel{false};
    p.server->limitSends(-1, &cancel);
    std::thread owner([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancel.store(true, std::memory_order_release);
    });
    EXPECT_LT(sendUntilRefused(*p.server, 1024), 1024);
    owner.join();
}

TEST(TcpConnection, ALimitedSendArrivesWholeAtAPeerThatReads) {
    Pair p;
    ASSERT_TRUE(p.client && p.server);
    std::atomic<bool> cancel{false};
    p.server->limitSends(5000, &cancel);
    const std::string text = [] {
        std::string t;
        for (int i = 0; i < (8 << 20) / 16; ++i) t += "0123456789abcdef";
        return t;
    }();
    std::string received;
    std::thread reader([&] {
        uint8_t buffer[65536];
        while (received.size() < text.size()) {
            long n = p.client->receive(buffer, sizeof buffer, 5000);
            if (n <= 0) break;
            received.append(reinterpret_cast<char*>(buffer), size_t(n));
        }
    });
    EXPECT_TRUE(p.server->send(text));
    reader.join();
    EXPECT_TRUE(received == text) << received.size() << " of " << text.size() << " bytes";
}

}  // namespace
}  // namespace nimbrel::test

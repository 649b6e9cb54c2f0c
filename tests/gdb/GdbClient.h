#pragma once
// A client of the GDB server for the tests: it frames packets as GDB does
// and reads the replies, acknowledging each, over a loopback connection.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "gdb/GdbPacket.h"
#include "platform/TcpSocket.h"
#include "tests/support/Loopback.h"

namespace nimbrel::test {

inline constexpr int ReplyTimeoutMs = 5000;

// A packet as GDB frames it: the payload as given (escaped already where it
// carries binary data), never run-length encoded.
inline std::string frame(const std::string& payload) {
    std::string sum = gdb::hexNumber(gdb::checksum(payload));
    return "$" + payload + "#" + (sum.size() == 1 ? "0" : "") + sum;
}

// A client speaking the protocol as GDB does, acknowledging every reply.
class Client {
public:
    explicit Client(uint16_t port) : connection(connectLoopback(port)) { connected = connection != nullptr; }

    void sendRaw(const std::string& bytes) { connection->send(bytes); }
    // The next input from the server; a Packet's payload run-length decoded.
    gdb::Input next() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReplyTimeoutMs);
        while (pending.empty() && std::chrono::steady_clock::now() < deadline) {
            uint8_t buffer[4096];
            long n = connection->receive(buffer, sizeof buffer, 10);
            if (n < 0) return {gdb::InputKind::Nak, "closed"};
            reader.feed(std::string_view(reinterpret_cast<char*>(buffer), size_t(n)), pending);
        }
        if (pending.empty()) return {gdb::InputKind::Nak, "timeout"};
        gdb::Input in = std::move(pending.front());
        pending.erase(pending.begin());
        if (in.kind == gdb::InputKind::Packet) in.payload = gdb::runLengthDecode(in.payload).value_or("<bad run>");
        return in;
    }
    // Sends a packet and returns the reply's payload, acknowledged; console
    // output ("O" packets) is collected on the way.
    std::string ask(const std::string& payload) {
        sendRaw(frame(payload));
        if (acks) {
            gdb::Input ack = next();
            if (ack.kind != gdb::InputKind::Ack) return "<no ack: " + ack.payload + ">";
        }
        return reply();
    }
    std::string reply() {
        for (;;) {
            gdb::Input in = next();
            if (in.kind != gdb::InputKind::Packet) return "<" + in.payload + ">";
            if (acks) sendRaw("+");
            if (in.payload.size() > 1 && in.payload[0] == 'O' && in.payload != "OK") {
                std::string text;
                gdb::decodeHexBytes(in.payload.substr(1), text);
                console += text;
                continue;
            }
            return in.payload;
        }
    }

    bool connected = false;
    bool acks = true;
    std::string console;

private:
    std::unique_ptr<TcpConnection> connection;
    gdb::PacketReader reader;
    std::vector<gdb::Input> pending;
};

}  // namespace nimbrel::test

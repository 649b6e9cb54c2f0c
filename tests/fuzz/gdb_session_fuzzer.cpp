// Sequences of packets from a GDB client against a machine of three
// processors on host threads, through the server's public face: a loopback
// connection. The input is split at newlines; each piece goes out as one
// packet with its checksum (so that the session acts on it), but a piece
// that is the single byte 0x03 goes out bare, as the interrupt. The client
// waits a moment for each reply, so that packets, runs and stops
// interleave. Once the client has gone every processor must be left still
// and every point it set removed; a client that detached or killed the
// machine ends the server, and the next input gets a new one.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "gdb/GdbPacket.h"
#include "gdb/GdbServer.h"
#include "machine/Machine.h"
#include "platform/HostServices.h"
#include "platform/TcpSocket.h"
#include "platform/TraceLog.h"
#include "tests/support/Loopback.h"

using namespace nimbrel;

namespace {

constexpr int Processors = 3;
constexpr int ReplyWaitMs = 2;
constexpr size_t MostPackets = 48;
constexpr int SessionEndMs = 10000;  // far more than the server needs to see a client go

// No output, no host files: the emulated programs the packets write may
// call anything.
class SilentHost : public HostServices {
public:
    void debugOutput(std::string_view) override {}
    void standardOutput(std::string_view) override {}
    void messageBox(std::string_view) override {}
    int64_t readFile(const std::string&, uint8_t*, size_t) override { return -1; }
    bool writeFile(const std::string&, const uint8_t*, size_t) override { return false; }
    std::optional<uint64_t> fileSize(const std::string&) override { return std::nullopt; }
    FileKind fileKind(const std::string&) override { return FileKind::Other; }
};

struct Served {
    SilentHost host;
    TraceLog machineLog;
    TraceLog serverLog;  // the server's own lines only: connected, and how each client ended
    std::unique_ptr<Machine> machine;
    std::unique_ptr<GdbServer> server;
};

Served& served() {
    static Served* s = [] {
        auto* made = new Served;
        MachineConfig config;
        config.mainMemoryKB = 256;
        config.screenMemoryKB = 480;
        config.highRomKB = 4;
        config.processorCount = Processors;
        config.charDataPath = "";
        std::string error;
        made->machine = Machine::build(config, made->host, made->machineLog, Threading::HostThreads, error);
        if (!made->machine) {
            std::fprintf(stderr, "machine not built: %s\n", error.c_str());
            std::abort();
        }
        return made;
    }();
    if (!s->server || s->server->finished()) {
        s->server.reset();
        std::string error;
        s->server = GdbServer::start(*s->machine, s->serverLog, "", 0, error);
        if (!s->server) {
            std::fprintf(stderr, "server not started: %s\n", error.c_str());
            std::abort();
        }
    }
    return *s;
}

void drain(TcpConnection& c) {
    uint8_t buffer[65536];
    while (c.receive(buffer, sizeof buffer, ReplyWaitMs) > 0) {}
}

bool sessionEnded(const TraceLog& log, uint64_t before) {
    if (log.acceptedCount() < before + 2) return false;
    std::vector<std::string> texts = log.texts();
    return texts.back() == "GDB client disconnected" || texts.back() == "GDB client detached";
}

bool still(RunState s) {
    return s == RunState::Paused || s == RunState::Halted || s == RunState::AtBreakpoint || s == RunState::Stopped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Served& s = served();
    Machine& m = *s.machine;
    m.resetMachine();  // zeroed registers at the next continue; memory as the last input left it
    std::fill(m.bytes(), m.bytes() + m.memorySize(), 0);
    uint64_t before = s.serverLog.acceptedCount();
    {
        std::unique_ptr<TcpConnection> client = test::connectLoopback(s.server->port());
        if (!client) std::abort();
        client->limitSends(SessionEndMs, nullptr);
        std::string_view input(reinterpret_cast<const char*>(data), size);
        for (size_t packets = 0; !input.empty() && packets < MostPackets; ++packets) {
            std::string_view piece = input.substr(0, input.find('\n'));
            input.remove_prefix(std::min(input.size(), piece.size() + 1));
            if (piece == "\x03")
                client->send(std::string(piece));
            else
                client->send("$" + std::string(piece) + "#" + gdb::hexNumber(0x100u | gdb::checksum(piece)).substr(1));
            drain(*client);
        }
        client->send("\x03");
        drain(*client);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SessionEndMs);
    while (!sessionEnded(s.serverLog, before)) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "the server did not see the client go\n");
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int n = 1; n <= m.processorCount(); ++n) {
        if (!still(m.processor(n).runState.load(std::memory_order_acquire))) {
            std::fprintf(stderr, "processor %d left %s\n", n, runStateName(m.processor(n).runState.load()));
            std::abort();
        }
        if (!m.debugTarget().breakpoints(n).empty()) {
            std::fprintf(stderr, "processor %d keeps a breakpoint of the client that went\n", n);
            std::abort();
        }
    }
    return 0;
}

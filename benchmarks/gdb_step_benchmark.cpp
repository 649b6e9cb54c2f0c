// GDB's single steps of one processor of 64 while the others run, over the
// loopback: `s` (the others stay paused) and `vCont;s:1;c` (what GDB sends
// for stepi when the others are to run meanwhile). One iteration = one step
// asked and its stop reply received.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gdb/GdbPacket.h"
#include "gdb/GdbServer.h"
#include "machine/Machine.h"
#include "platform/TcpSocket.h"
#include "platform/TraceLog.h"
#include "tests/support/Loopback.h"
#include "tests/support/QuietHost.h"

namespace nimbrel {
namespace {

using namespace gdb;

// Measures the round trip of a debugger's step request through the real server and a local socket.
// The benchmark builds a machine with its own threads, loads a loop image, points every processor
// at it, then starts the server and connects a client. Acknowledgements are switched off before
// anything else is asked, since the client never sends any.
constexpr uint32_t LoopAddress = 0x8000;

// A client without acknowledgements: each packet sent, its reply read.
class Client {
public:
    explicit Client(uint16_t port) : connection(test::connectLoopback(port)) {}
    bool connected() const { return connection != nullptr; }
    std::string ask(const std::string& payload) {
        connection->send(framePacket(payload));
        while (packets.empty()) {
            uint8_t buffer[4096];
            long n = connection->receive(buffer, sizeof buffer, 5000);
            if (n <= 0) return "<none>";
            std::vector<Input> inputs;
            reader.feed(std::string_view(reinterpret_cast<char*>(buffer), size_t(n)), inputs);
            for (Input& in : inputs)
                if (in.kind == InputKind::Packet) packets.push_back(in.payload);
        }
        std::string reply = packets.front();
        packets.erase(packets.begin());
        return reply;
    }

private:
    std::unique_ptr<TcpConnection> connection;
    PacketReader reader;
    std::vector<std::string> packets;
};

void BM_GdbStepOneOf64(benchmark::State& state, const char* packet) {
    // Locals are destroyed in reverse order: the client closes before the server goes, and the
    // server before the machine it refers to.
    QuietHost host;
    TraceLog traceLog;
    MachineConfig config;
    config.processorCount = 64;
    std::string error;
    std::unique_ptr<Machine> machine = Machine::build(config, host, traceLog, Threading::HostThreads, error);
    if (!machine) {
        state.SkipWithError(("machine not built: " + error).c_str());
        return;
    }
    std::string path = std::string(NIMBREL_ARM_DIR) + "/bench_loop_branch.bin";
    if (host.readFile(path, machine->bytes() + LoopAddress, machine->memorySize() - LoopAddress) < 0) {
        state.SkipWithError("no loop image");
        return;
    }
    DebugTarget& target = machine->debugTarget();
    // Processors count from 1, and R15 reads 8 ahead of the instruction to execute, so 0x8008
    // starts each at 0x8000.
    for (int n = 1; n <= 64; ++n) target.setR15(n, LoopAddress + 8);
    std::unique_ptr<GdbServer> server = GdbServer::start(*machine, traceLog, "", 0, error);
    if (!server) {
        state.SkipWithError(error.c_str());
        return;
    }
    Client client(server->port());
    // The connection test must come first, as ask() dereferences the connection.
    if (!client.connected() || client.ask("QStartNoAckMode") != "OK") {
        state.SkipWithError("no GDB session");
        return;
    }
    // Plain `s` names no thread, so processor 1 is selected here; `vCont;s:1;c` names it itself.
    client.ask("Hc1");
    for (auto _ : state)
        if (client.ask(packet).rfind("T05thread:1;", 0) != 0) {
            state.SkipWithError("no step reply");
            break;
        }
    state.counters["steps/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    client.ask("D");
}
BENCHMARK_CAPTURE(BM_GdbStepOneOf64, s, "s")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_GdbStepOneOf64, vCont_s1_c, "vCont;s:1;c")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace nimbrel

BENCHMARK_MAIN();

#pragma once
// A GDB remote-protocol server over the Machine: every processor is a
// thread (ids 1..N, named "processor N"), all-stop (when one stops, all are
// paused), breakpoints and watchpoints through the processors' shared sets.
// One client at a time on its own host thread; a client that goes away
// leaves the machine paused and the server listening again. A client owns
// the machine: attaching holds it still, and while the client waits for a
// stop, a stop caused elsewhere (a pause, a reset) is its stop reply.
// A machine on the recording schedule (DebugTarget::schedule) is run,
// written and taken back through the schedule, and there GDB may go back
// (bs, bc).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "machine/DebugTarget.h"

namespace nimbrel {

class Machine;
class TcpListener;
class TraceLog;

namespace gdb {

// The register numbers of the target description: r0..r15 (r13 sp, r14 lr,
// r15 pc) and cpsr.
constexpr int PcRegister = 15;
constexpr int CpsrRegister = 25;

// cpsr as R15 shows it: N Z C V in 31..28, I and F in 7 and 6, the mode
// (0..3) in 4..0.
uint32_t cpsrOf(uint32_t r15);
// R15 after cpsr is written: the flags and the mode change, the PC stays.
uint32_t r15WithCpsr(uint32_t r15, uint32_t cpsr);
// Register `number` of paused processor n, in its current mode; pc is the
// address of the next instruction. nullopt for a number it does not have.
std::optional<uint32_t> readRegister(const DebugTarget& target, int n, int number);
// GDB's writes: through the recording schedule when the machine runs on
// one (each write is recorded there), else into the machine directly.
// False for a register it does not have, a range outside memory, or a
// write the schedule refuses.
bool writeRegister(DebugTarget& target, int n, int number, uint32_t value);
bool writeMemory(DebugTarget& target, uint32_t address, std::string_view bytes);

// The target description and the thread list as served by qXfer.
std::string targetDescription();
// exited[n] marks processor n as exited: it is left out (empty: none has).
std::string threadList(int processorCount, const std::vector<bool>& exited = {});

}  // namespace gdb

// What a client makes of the machine, published for the windows to read.
enum class GdbHold : uint32_t {
    None,     // no client
    Held,     // attached, the machine stopped for it: it alone resumes it
    Running,  // attached, waiting for the machine to stop
};

class GdbServer {
public:
    // Listens on `host` (empty: loopback only) at `port` (0: any free one),
    // says where in the trace log, and serves on a thread of its own.
    // nullptr with `error` set when it cannot listen.
    static std::unique_ptr<GdbServer> start(Machine& machine, TraceLog& traceLog, const std::string& host,
                                            uint16_t port, std::string& error);
    ~GdbServer();
    GdbServer(const GdbServer&) = delete;
    GdbServer& operator=(const GdbServer&) = delete;

    uint16_t port() const;
    std::string where() const;
    // True once a client has detached or killed the machine.
    bool finished() const { return done.load(std::memory_order_acquire); }
    GdbHold hold() const { return GdbHold(holding.load(std::memory_order_acquire)); }

private:
    GdbServer(Machine& machine, TraceLog& traceLog, std::unique_ptr<TcpListener> listener);
    void serve();

    Machine& machine;
    TraceLog& traceLog;
    std::unique_ptr<TcpListener> listener;
    std::atomic<bool> stopping{false};
    std::atomic<bool> done{false};
    std::atomic<uint32_t> holding{uint32_t(GdbHold::None)};
    std::thread thread;
};

}  // namespace nimbrel

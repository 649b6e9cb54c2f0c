#include "gdb/GdbServer.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>
#include <tuple>
#include <vector>

#include "gdb/GdbPacket.h"
#include "machine/LittleEndian.h"
#include "machine/Machine.h"
#include "machine/RecordingSchedule.h"
#include "os/SwiDispatcher.h"
#include "platform/TcpSocket.h"
#include "platform/TraceLog.h"

namespace nimbrel {

namespace gdb {

uint32_t cpsrOf(uint32_t r15) {
    return (r15 & ConditionFlagsMask) | ((r15 & FlagI) ? 0x80u : 0) | ((r15 & FlagF) ? 0x40u : 0) | (r15 & ModeMask);
}

uint32_t r15WithCpsr(uint32_t r15, uint32_t cpsr) {
    return (r15 & PcMask) | (cpsr & ConditionFlagsMask) | ((cpsr & 0x80) ? FlagI : 0) | ((cpsr & 0x40) ? FlagF : 0) |
           (cpsr & ModeMask);
}

std::optional<uint32_t> readRegister(const DebugTarget& target, int n, int number) {
    if (number >= 0 && number < PcRegister) return target.currentRegister(n, number);
    if (number == PcRegister) return ((target.r15(n) & PcMask) - 8) & PcMask;
    if (number == CpsrRegister) return cpsrOf(target.r15(n));
    return std::nullopt;
}

bool writeRegister(DebugTarget& target, int n, int number, uint32_t value) {
    // As the processor's register: 0..14 of its current mode, 15 the whole R15.
    uint32_t r;
    if (number >= 0 && number < PcRegister) {
        r = uint32_t(number);
    } else if (number == PcRegister || number == CpsrRegister) {
        r = 15;
        value = number == PcRegister ? withPcField(target.r15(n), value + 8)  // the PC field runs 8 ahead
                                     : r15WithCpsr(target.r15(n), value);
    } else {
        return false;
    }
    if (RecordingSchedule* schedule = target.schedule()) return schedule->writeRegister(n, r, value);
    if (r == 15)
        target.setR15(n, value);
    else
        target.setCurrentRegister(n, int(r), value);
    return true;
}

bool writeMemory(DebugTarget& target, uint32_t address, std::string_view bytes) {
    if (RecordingSchedule* schedule = target.schedule())
        return schedule->writeMemory(address, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return target.writeMemory(address, bytes);
}

std::string targetDescription() {
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n<target version=\"1.0\">\n"
                      "<architecture>arm</architecture>\n<feature name=\"org.gnu.gdb.arm.core\">\n";
    for (int n = 0; n <= 12; ++n) xml += "<reg name=\"r" + std::to_string(n) + "\" bitsize=\"32\"/>\n";
    xml += "<reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n<reg name=\"lr\" bitsize=\"32\"/>\n"
           "<reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n<reg name=\"cpsr\" bitsize=\"32\" regnum=\"25\"/>\n"
           "</feature>\n</target>\n";
    return xml;
}

std::string threadList(int processorCount, const std::vector<bool>& exited) {
    std::string xml = "<?xml version=\"1.0\"?>\n<threads>\n";
    for (int n = 1; n <= processorCount; ++n)
        if (size_t(n) >= exited.size() || !exited[size_t(n)])
            xml += "<thread id=\"" + hexNumber(uint32_t(n)) + "\" name=\"processor " + std::to_string(n) + "\"/>\n";
    return xml + "</threads>\n";
}

}  // namespace gdb

namespace {

using namespace gdb;

constexpr int PollMs = 5;
// How long a reply may wait for the client to make room for it.
constexpr int SendTimeoutMs = 5000;
constexpr int RegisterOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, CpsrRegister};
constexpr size_t GPacketDigits = std::size(RegisterOrder) * 8;

const char* const Supported =
    "PacketSize=4000;qXfer:features:read+;qXfer:threads:read+;QStartNoAckMode+;swbreak+;hwbreak+;vContSupported+";
// Going back (bs, bc), on a machine that runs on the recording schedule.
const char* const ReverseSupported = ";ReverseStep+;ReverseContinue+";

// Why the machine stopped, for the stop reply.
enum class Stop { Signal, Trap, Breakpoint, Watchpoint, Exited, HistoryBegin, RecordingEnd };

// Holds every processor still: on the recording schedule, the run going
// (if any) is interrupted and awaited; else each processor that executes is
// paused (one that halted or stopped at a breakpoint stays as it is).
void holdMachine(DebugTarget& target) {
    if (RecordingSchedule* schedule = target.schedule()) {
        if (!schedule->running()) return;
        schedule->interrupt();
        ScheduleResult ignored;
        while (!schedule->waitForResult(PollMs, ignored)) {}
        return;
    }
    target.holdAll();
}

// The console line of a watchpoint stop an OS call's access caused: the
// stop reply names only the address.
std::string osCallAccessText(const StopEvent& e) {
    char line[160];
    std::snprintf(line, sizeof line, "Watchpoint at 0x%08x %s by %s (SWI 0x%x) at 0x%08x, processor %d\n",
                  e.dataAddress, e.accessKind == WatchWrite ? "written" : "read", osCallName(e.osCall), e.osCall,
                  e.instructionAddress, e.processor);
    return line;
}

// How a session ends: the client went away, or detached or killed the
// machine, or the server is being stopped.
enum class Ending { Disconnected, Finished, Stopping };

class Session {
public:
    Session(Machine& machine, TraceLog& traceLog, TcpConnection& connection, const std::atomic<bool>& stopping,
            std::atomic<uint32_t>& holding)
        : machine(machine), target(machine.debugTarget()), traceLog(traceLog), connection(connection),
          stopping(stopping), holding(holding), exited(machine.processorCount() + 1, false), cursor(target.listen()) {
        // The client sees a stopped machine, and nothing else runs it on.
        holdAll();
        publish(GdbHold::Held);
        // A processor that halted before the client came has exited too.
        for (int n = 1; n <= machine.processorCount(); ++n) exited[size_t(n)] = target.state(n) == RunState::Halted;
    }
    ~Session() { removePoints(); }

    Ending run();

private:
    using Reply = std::optional<std::string>;  // nullopt: resumed (the stop reply comes later) or sent already
    struct Handler {
        std::string_view prefix;
        Reply (Session::*handle)(std::string_view args);
    };
    static const Handler handlers[];

    bool send(const std::string& payload);
    // Text for GDB's console, in "O" packets.
    bool sendConsole(const std::string& text);
    void publish(GdbHold hold) { holding.store(uint32_t(hold), std::memory_order_release); }
    bool handle(const std::string& packet);
    bool waitForStop();
    // The end of a run on the recording schedule: waits a poll's period at
    // most for it, and sends its stop reply once it has come.
    bool waitForSchedule(RecordingSchedule& schedule);
    // Sends the stop reply of `result` (after its message on the console
    // when it has one).
    bool reportResult(const ScheduleResult& result);
    // The stop of `events` to report, the stepping processor's first: a
    // breakpoint or watchpoint of a resumed processor, the end of the step,
    // or a pause from elsewhere (reported as an interrupt); nullptr for none.
    const StopEvent* reportable(const std::vector<StopEvent>& events) const;
    // Holds every processor still (a halted one stays halted) and takes the
    // stops that leaves.
    void holdAll();
    // Processor n was asked to continue or step by the last resume.
    bool resumedToRun(int n) const;
    // Marks the processors of `events` that halted; returns the last of them.
    int noteHalts(const std::vector<StopEvent>& events);
    bool allExited() const { return std::count(exited.begin() + 1, exited.end(), true) == machine.processorCount(); }
    // Records the stop of processor n and returns its reply; stopped sends it.
    const std::string& noteStop(int n, Stop why);
    bool stopped(int n, Stop why);
    std::string stopReply(int n, Stop why) const;
    int threadOf(std::string_view id, int fallback) const;
    bool validThread(int n) const { return n >= 1 && n <= machine.processorCount(); }
    // `preferred`, or when it has exited the first processor that has not.
    int liveThread(int preferred) const;
    // `named`: the stepping processor was named by its number.
    Reply resume(const std::vector<RunState>& actions, int stepped, bool named);
    Reply goBack(bool step);
    Reply resumeOne(std::string_view args, RunState action, bool withSignal);
    Reply point(std::string_view args, bool insert);
    void removePoints();
    Reply xfer(std::string_view args, const std::string& document, std::string_view annex);
    Reply monitor(const std::string& command);

    Reply supported(std::string_view) { return std::string(Supported) + (target.schedule() ? ReverseSupported : ""); }
    Reply startNoAck(std::string_view) {
        noAckNext = true;
        return std::string("OK");
    }
    Reply whyStopped(std::string_view) { return lastStop; }
    Reply readRegisters(std::string_view);
    Reply writeRegisters(std::string_view args);
    Reply readOneRegister(std::string_view args);
    Reply writeOneRegister(std::string_view args);
    Reply readMemory(std::string_view args);
    Reply writeMemoryHex(std::string_view args);
    Reply writeMemoryBinary(std::string_view args);
    Reply writeMemory(std::string_view args, bool binary);
    Reply cont(std::string_view args) { return resumeOne(args, RunState::ContinueRequest, false); }
    Reply step(std::string_view args) { return resumeOne(args, RunState::StepRequest, false); }
    Reply contSignal(std::string_view args) { return resumeOne(args, RunState::ContinueRequest, true); }
    Reply stepSignal(std::string_view args) { return resumeOne(args, RunState::StepRequest, true); }
    Reply vContActions(std::string_view) { return std::string("vCont;c;C;s;S;t"); }
    Reply vCont(std::string_view args);
    Reply stepBack(std::string_view) { return goBack(true); }
    Reply continueBack(std::string_view) { return goBack(false); }
    Reply insertPoint(std::string_view args) { return point(args, true); }
    Reply removePoint(std::string_view args) { return point(args, false); }
    Reply firstThreads(std::string_view);
    Reply moreThreads(std::string_view) { return std::string("l"); }
    Reply currentThread(std::string_view) { return "QC" + hexNumber(uint32_t(generalThread)); }
    Reply setGeneralThread(std::string_view args);
    Reply setContinueThread(std::string_view args);
    Reply threadAlive(std::string_view args);
    Reply attached(std::string_view) { return std::string("1"); }
    Reply features(std::string_view args) { return xfer(args, targetDescription(), "target.xml"); }
    Reply threads(std::string_view args) { return xfer(args, threadList(machine.processorCount(), exited), ""); }
    Reply rcmd(std::string_view args);
    Reply detach(std::string_view);
    Reply kill(std::string_view);

    Machine& machine;
    DebugTarget& target;
    TraceLog& traceLog;
    TcpConnection& connection;
    const std::atomic<bool>& stopping;
    std::atomic<uint32_t>& holding;
    PacketReader reader;
    std::vector<bool> exited;  // processors that halted: left paused from then on
    std::string lastSent;
    bool noAck = false, noAckNext = false;
    int generalThread = 1, continueThread = 1;
    // The thread GDB works on, for a step back of "any thread" (Hc0, Hc-1):
    // the last it named with Hg, or the thread of a stop since, unless that
    // stop ended a step of a thread named by its number (GDB steps a thread
    // over its breakpoint so, before the step asked of the one it works on).
    int selectedThread = 1;
    bool continueAny = false;  // Hc named no thread
    bool namedStep = false;    // the run going is a step of a thread named by its number
    bool running = false;
    std::vector<RunState> resumed;  // what each processor was asked to do
    int stepped = 0;                // the processor stepping, 0 for none
    int watchStepDue = 0;           // the processor a watchpoint stopped, until it is resumed
    std::string lastStop = "T05thread:1;";
    StopCursor cursor;      // the stops taken so far
    StopEvent stopEvent{};  // the watchpoint stop reported last
    bool finished = false;
    bool lost = false;  // a reply could not be sent: the client is gone
    // The points this client set (address, length, kind: 0 for a
    // breakpoint), so that they go when it goes.
    using Point = std::tuple<uint32_t, uint32_t, uint32_t>;
    std::set<Point> points;
};

// Longer prefixes first: the first that matches handles the packet.
const Session::Handler Session::handlers[] = {
    {"qSupported", &Session::supported},
    {"qXfer:features:read:", &Session::features},
    {"qXfer:threads:read:", &Session::threads},
    {"QStartNoAckMode", &Session::startNoAck},
    {"qfThreadInfo", &Session::firstThreads},
    {"qsThreadInfo", &Session::moreThreads},
    {"qAttached", &Session::attached},
    {"qRcmd,", &Session::rcmd},
    {"qC", &Session::currentThread},
    {"vCont?", &Session::vContActions},
    {"vCont;", &Session::vCont},
    {"vKill", &Session::detach},
    {"Hg", &Session::setGeneralThread},
    {"Hc", &Session::setContinueThread},
    {"?", &Session::whyStopped},
    {"g", &Session::readRegisters},
    {"G", &Session::writeRegisters},
    {"p", &Session::readOneRegister},
    {"P", &Session::writeOneRegister},
    {"m", &Session::readMemory},
    {"M", &Session::writeMemoryHex},
    {"X", &Session::writeMemoryBinary},
    {"c", &Session::cont},
    {"s", &Session::step},
    {"C", &Session::contSignal},
    {"S", &Session::stepSignal},
    {"bs", &Session::stepBack},
    {"bc", &Session::continueBack},
    {"Z", &Session::insertPoint},
    {"z", &Session::removePoint},
    {"T", &Session::threadAlive},
    {"D", &Session::detach},
    {"k", &Session::kill},
};

const std::string Error = "E01";

// A thread id of all threads (-1) or any (0).
bool namesAny(std::string_view id) { return id == "-1" || id == "0"; }

// The little-endian word at bytes[at..at+3].
uint32_t wordAt(const std::string& bytes, size_t at) {
    return littleWord(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}
const std::string Ok = "OK";

bool Session::send(const std::string& payload) {
    lastSent = framePacket(payload);
    if (connection.send(lastSent)) return true;
    lost = true;
    return false;
}

Ending Session::run() {
    uint8_t buffer[4096];
    std::vector<Input> inputs;
    while (!finished) {
        if (stopping.load(std::memory_order_acquire)) return Ending::Stopping;
        // While the machine runs the wait is for a stop (waitForStop), and
        // the client is only looked at.
        long n = connection.receive(buffer, sizeof buffer, running ? 0 : PollMs);
        if (n < 0) return Ending::Disconnected;
        inputs.clear();
        reader.feed(std::string_view(reinterpret_cast<char*>(buffer), size_t(n)), inputs);
        for (Input& in : inputs) {
            bool ok = true;
            switch (in.kind) {
            case InputKind::Packet: ok = handle(in.payload); break;
            case InputKind::BadChecksum: ok = noAck || connection.send("-"); break;
            case InputKind::Oversized: ok = (noAck || connection.send("+")) && send(Error); break;
            case InputKind::Nak: ok = lastSent.empty() || connection.send(lastSent); break;
            case InputKind::Interrupt:
                if (RecordingSchedule* schedule = target.schedule(); running && schedule) {
                    schedule->interrupt();  // its end is the stop reply
                    break;
                }
                if (running) {
                    holdAll();
                    ok = stopped(stepped ? stepped : liveThread(generalThread), Stop::Signal);
                }
                break;
            case InputKind::Ack: break;
            }
            if (!ok || lost) return Ending::Disconnected;
            if (finished) return Ending::Finished;
        }
        if (running && !waitForStop()) return Ending::Disconnected;
    }
    return Ending::Finished;
}

bool Session::handle(const std::string& packet) {
    // The reply to QStartNoAckMode was the last one acknowledged.
    if (noAckNext) {
        noAck = true;
        noAckNext = false;
    }
    if (!noAck && !connection.send("+")) return false;
    if (running) return true;  // all-stop: nothing but the interrupt until it stops
    for (const Handler& h : handlers) {
        if (packet.compare(0, h.prefix.size(), h.prefix) != 0) continue;
        Reply reply = (this->*h.handle)(std::string_view(packet).substr(h.prefix.size()));
        return !reply || send(*reply);
    }
    return send("");
}

// Waits a poll's period at most for a stop of a resumed processor; if it
// reports one, pauses the others and sends the stop reply.
bool Session::waitForStop() {
    if (RecordingSchedule* schedule = target.schedule()) return waitForSchedule(*schedule);
    target.waitForStop(cursor, PollMs);
    // Once nothing resumed still executes, every stop is told: one that
    // was stopped elsewhere before it ran (a pause or reset that came
    // first) is reported as interrupted.
    bool stillRuns = false;
    for (int n = 1; n <= machine.processorCount(); ++n)
        stillRuns = stillRuns || (resumedToRun(n) && target.executes(n));
    if (!stillRuns) target.holdAll();
    std::vector<StopEvent> events = target.takeStops(cursor);
    // A processor that halts has exited quietly, as a thread does; only when
    // all have is it reported.
    int last = noteHalts(events);
    if (const StopEvent* e = reportable(events)) {
        int n = e->processor;
        Stop why = e->why == StopWhy::StepDone     ? Stop::Trap
                   : e->why == StopWhy::Watchpoint ? Stop::Watchpoint
                   : e->why == StopWhy::Paused     ? Stop::Signal
                                                   : Stop::Breakpoint;
        stopEvent = *e;
        holdAll();
        if (why == Stop::Watchpoint && e->osCall != NoOsCall && !sendConsole(osCallAccessText(stopEvent))) return false;
        return stopped(n, why);
    }
    if (!allExited() && stillRuns) return true;
    holdAll();
    if (!allExited()) return stopped(stepped ? stepped : liveThread(generalThread), Stop::Signal);
    return stopped(last ? last : generalThread, Stop::Exited);
}

bool Session::waitForSchedule(RecordingSchedule& schedule) {
    ScheduleResult result;
    return !schedule.waitForResult(PollMs, result) || reportResult(result);
}

bool Session::reportResult(const ScheduleResult& result) {
    // Going back undoes halts as well as making them: the processors' own
    // states say which have exited.
    std::vector<StopEvent> events = target.takeStops(cursor);
    int halted = noteHalts(events);
    for (int n = 1; n <= machine.processorCount(); ++n) exited[size_t(n)] = target.state(n) == RunState::Halted;
    int n = validThread(result.processor) ? result.processor : stepped ? stepped : liveThread(generalThread);
    switch (result.why) {
    case ScheduleStop::Reached: return stopped(n, Stop::Trap);
    case ScheduleStop::Breakpoint: return stopped(n, Stop::Breakpoint);
    case ScheduleStop::Watchpoint: {
        auto e = std::find_if(events.begin(), events.end(),
                              [&](const StopEvent& e) { return e.processor == n && e.why == StopWhy::Watchpoint; });
        if (e == events.end()) return stopped(n, Stop::Trap);  // no report of the access to name
        stopEvent = *e;
        if (e->osCall != NoOsCall && !sendConsole(osCallAccessText(stopEvent))) return false;
        return stopped(n, Stop::Watchpoint);
    }
    case ScheduleStop::Still:
        if (allExited()) return stopped(halted ? halted : n, Stop::Exited);
        return stopped(n, Stop::Signal);
    case ScheduleStop::Interrupted: return stopped(n, Stop::Signal);
    case ScheduleStop::HistoryBegin: return stopped(n, Stop::HistoryBegin);
    case ScheduleStop::RecordingEnd: return stopped(n, Stop::RecordingEnd);
    case ScheduleStop::CheckFailed:
    case ScheduleStop::Failed: return sendConsole(result.message + "\n") && stopped(n, Stop::Trap);
    }
    return stopped(n, Stop::Trap);
}

// bs and bc: unsupported (an empty reply) unless the machine runs on the
// recording schedule. A step back is of the continue thread, or for "any
// thread" of the one GDB works on.
Session::Reply Session::goBack(bool step) {
    RecordingSchedule* schedule = target.schedule();
    if (!schedule) return std::string();
    watchStepDue = 0;  // the step over a watchpoint's access is forward only
    namedStep = step && !continueAny;
    noteHalts(target.takeStops(cursor));
    // On the schedule's thread, so that a Ctrl-C ends it where it stands.
    publish(GdbHold::Running);
    schedule->start(step ? RunGoal{RunGoal::StepBack, 0, continueAny ? selectedThread : continueThread}
                         : RunGoal{RunGoal::ContinueBack});
    running = true;
    return std::nullopt;
}

bool Session::resumedToRun(int n) const {
    RunState action = resumed[size_t(n - 1)];
    return action == RunState::ContinueRequest || action == RunState::StepRequest;
}

const StopEvent* Session::reportable(const std::vector<StopEvent>& events) const {
    const StopEvent* found = nullptr;
    for (const StopEvent& e : events) {
        RunState action = resumed[size_t(e.processor - 1)];
        bool stops = resumedToRun(e.processor) &&
                     (e.why == StopWhy::Breakpoint || e.why == StopWhy::Watchpoint || e.why == StopWhy::Paused ||
                      (e.why == StopWhy::StepDone && action == RunState::StepRequest));
        if (stops && (!found || e.processor == stepped)) found = &e;
    }
    return found;
}

void Session::holdAll() {
    holdMachine(target);
    noteHalts(target.takeStops(cursor));
}

int Session::noteHalts(const std::vector<StopEvent>& events) {
    int last = 0;
    for (const StopEvent& e : events)
        if (e.why == StopWhy::Halted && !exited[size_t(e.processor)]) {
            exited[size_t(e.processor)] = true;
            last = e.processor;
        }
    return last;
}

const std::string& Session::noteStop(int n, Stop why) {
    running = false;
    publish(GdbHold::Held);
    stepped = 0;
    watchStepDue = why == Stop::Watchpoint ? n : 0;
    // Once every processor has halted the run is over, as a process that
    // exited.
    if (why == Stop::Exited) exited[n] = finished = true;
    generalThread = continueThread = n;
    if (!namedStep) selectedThread = n;
    namedStep = false;
    lastStop = stopReply(n, why);
    return lastStop;
}

bool Session::stopped(int n, Stop why) { return send(noteStop(n, why)); }

std::string Session::stopReply(int n, Stop why) const {
    if (why == Stop::Exited) return "W00";
    std::string thread = "thread:" + hexNumber(uint32_t(n)) + ";";
    const StopEvent& r = stopEvent;
    switch (why) {
    case Stop::Signal: return "T02" + thread;
    case Stop::Breakpoint: return "T05" + thread + "swbreak:;";
    case Stop::HistoryBegin: return "T05" + thread + "replaylog:begin;";
    case Stop::RecordingEnd: return "T05" + thread + "replaylog:end;";
    case Stop::Watchpoint: {
        const char* kind = r.watchKind == WatchAccess ? "awatch" : r.watchKind == WatchRead ? "rwatch" : "watch";
        return "T05" + thread + kind + ":" + hexNumber(r.dataAddress) + ";";
    }
    default: return "T05" + thread;
    }
}

// -1 (all) and 0 (any) give `fallback`; a processor's number gives it; 0
// for anything else, which the caller refuses.
int Session::threadOf(std::string_view id, int fallback) const {
    uint32_t n;
    if (namesAny(id)) return fallback;
    return parseHex32(id, n) && validThread(int(n)) ? int(n) : 0;
}

Session::Reply Session::resume(const std::vector<RunState>& actions, int step, bool named) {
    namedStep = step != 0 && named;
    // GDB steps over the instruction that hit a watchpoint, as if it had
    // stopped in front of the access; the processor stopped after it, so
    // that step is done already.
    if (step != 0 && step == watchStepDue) return noteStop(step, Stop::Trap);
    watchStepDue = 0;
    resumed = actions;
    for (int n = 1; n <= machine.processorCount(); ++n)
        if (exited[n]) resumed[n - 1] = RunState::Paused;
    stepped = step && !exited[step] ? step : 0;
    if (std::none_of(resumed.begin(), resumed.end(),
                     [](RunState r) { return r == RunState::ContinueRequest || r == RunState::StepRequest; }))
        return noteStop(liveThread(generalThread), allExited() ? Stop::Exited : Stop::Trap);  // nothing to run
    // While one processor steps, the others continued alongside run an
    // instruction each, as much as they would in the time of one
    // instruction: continuing them for real and holding them again would
    // cost the scheduling of every processor's thread, tens of milliseconds
    // once they outnumber the host's cores.
    std::vector<RunState> asked = resumed;
    if (stepped != 0) std::replace(asked.begin(), asked.end(), RunState::ContinueRequest, RunState::StepRequest);
    // Stops told while the client held the machine (a debugger window's
    // step) are not this run's.
    noteHalts(target.takeStops(cursor));
    publish(GdbHold::Running);
    if (RecordingSchedule* schedule = target.schedule())
        schedule->start(stepped ? RunGoal{RunGoal::Processor, schedule->executed(stepped) + 1, stepped}
                                : RunGoal{RunGoal::Continue});
    else
        target.resume(asked);
    running = true;
    return std::nullopt;
}

Session::Reply Session::resumeOne(std::string_view args, RunState action, bool withSignal) {
    // [sig][;addr] or [addr]: the signal means nothing here.
    std::string_view address = args;
    if (withSignal) {
        std::string_view signal;
        if (!splitAt(args, ';', signal, address)) address = {};
    }
    int n = continueThread;
    if (!address.empty()) {
        uint32_t a;
        if (!parseHex32(address, a)) return Error;
        if (!writeRegister(target, n, PcRegister, a)) return Error;
    }
    std::vector<RunState> actions(machine.processorCount(), RunState::Paused);
    if (action == RunState::StepRequest)
        actions[n - 1] = action;
    else
        std::fill(actions.begin(), actions.end(), action);
    return resume(actions, action == RunState::StepRequest ? n : 0, !continueAny);
}

Session::Reply Session::vCont(std::string_view args) {
    // action[:thread] separated by ';'; the leftmost that names a processor
    // (or names none) decides for it.
    std::vector<RunState> actions(machine.processorCount(), RunState::Stopped);
    int step = 0;
    bool named = false;
    while (!args.empty()) {
        std::string_view item = args.substr(0, args.find(';'));
        args = item.size() < args.size() ? args.substr(item.size() + 1) : std::string_view();
        std::string_view verb = item, id;
        int thread = 0;
        if (splitAt(item, ':', verb, id)) {
            thread = threadOf(id, -1);
            if (thread == 0) return Error;
        }
        RunState action;
        switch (verb.empty() ? ' ' : verb[0]) {
        case 'c':
        case 'C': action = RunState::ContinueRequest; break;
        case 's':
        case 'S': action = RunState::StepRequest; break;
        case 't': action = RunState::Paused; break;
        default: return Error;
        }
        for (int n = 1; n <= machine.processorCount(); ++n)
            if ((thread <= 0 || thread == n) && actions[n - 1] == RunState::Stopped) {
                actions[n - 1] = action;
                if (action == RunState::StepRequest && step == 0) {
                    step = n;
                    named = thread > 0;
                }
            }
    }
    return resume(actions, step, named);
}

Session::Reply Session::readRegisters(std::string_view) {
    std::string out;
    for (int r : RegisterOrder) out += hexWord(*readRegister(target, generalThread, r));
    return out;
}

Session::Reply Session::writeRegisters(std::string_view args) {
    if (args.size() < GPacketDigits) return Error;
    std::string bytes;
    if (!decodeHexBytes(args.substr(0, GPacketDigits), bytes)) return Error;
    bool written = true;
    for (size_t i = 0; i < std::size(RegisterOrder); ++i)
        written = writeRegister(target, generalThread, RegisterOrder[i], wordAt(bytes, 4 * i)) && written;
    return written ? Ok : Error;
}

Session::Reply Session::readOneRegister(std::string_view args) {
    uint32_t n;
    if (!parseHex32(args, n)) return Error;
    std::optional<uint32_t> v = n <= 0xFF ? readRegister(target, generalThread, int(n)) : std::nullopt;
    return v ? hexWord(*v) : Error;
}

Session::Reply Session::writeOneRegister(std::string_view args) {
    std::string_view number, value;
    uint32_t n;
    std::string bytes;
    if (!splitAt(args, '=', number, value) || !parseHex32(number, n) || value.size() != 8 ||
        !decodeHexBytes(value, bytes))
        return Error;
    return n <= 0xFF && writeRegister(target, generalThread, int(n), wordAt(bytes, 0)) ? Ok : Error;
}

Session::Reply Session::readMemory(std::string_view args) {
    std::string_view a, l;
    uint32_t address, length;
    if (!splitAt(args, ',', a, l) || !parseHex32(a, address) || !parseHex32(l, length)) return Error;
    std::string bytes;
    if (length > MaxPayload / 2 || !target.readMemory(address, length, bytes)) return Error;
    return encodeHexBytes(bytes);
}

Session::Reply Session::writeMemoryHex(std::string_view args) { return writeMemory(args, false); }
Session::Reply Session::writeMemoryBinary(std::string_view args) { return writeMemory(args, true); }

// M addr,length:hex or X addr,length:binary. The processors are paused, and
// decoded blocks are compared with memory when entered, so the next fetch
// sees what was written.
Session::Reply Session::writeMemory(std::string_view args, bool binary) {
    std::string_view head, data, a, l;
    uint32_t address, length;
    if (!splitAt(args, ':', head, data) || !splitAt(head, ',', a, l) || !parseHex32(a, address) ||
        !parseHex32(l, length))
        return Error;
    std::string bytes;
    if (binary) {
        std::optional<std::string> raw = unescapeBinary(data);
        if (!raw) return Error;
        bytes = std::move(*raw);
    } else if (!decodeHexBytes(data, bytes)) {
        return Error;
    }
    return bytes.size() == length && gdb::writeMemory(target, address, bytes) ? Ok : Error;
}

// Z/z type,addr,kind: 0 and 1 breakpoints, 2 write, 3 read and 4 access
// watchpoints, on every processor.
Session::Reply Session::point(std::string_view args, bool insert) {
    std::string_view type, rest, a, k;
    uint32_t address, length;
    if (!splitAt(args, ',', type, rest) || !splitAt(rest, ',', a, k) || type.size() != 1 || type[0] < '0' ||
        type[0] > '4' || !parseHex32(a, address) || !parseHex32(k.substr(0, k.find(';')), length))
        return Error;  // conditions and commands after ';' are left to GDB
    static constexpr uint32_t kinds[] = {0, 0, WatchWrite, WatchRead, WatchAccess};
    uint32_t kind = kinds[type[0] - '0'];
    if (kind == 0) {
        address &= ~3u;
        length = 0;
    } else if (length == 0 || uint64_t(address) + length > target.memorySize()) {
        return Error;
    }
    auto edit = [&](int n, bool add) {
        if (kind == 0) return add ? target.addBreakpoint(n, address) : target.removeBreakpoint(n, address);
        return add ? target.addWatchpoint(n, address, length, WatchKind(kind))
                   : target.removeWatchpoint(n, address, length, WatchKind(kind));
    };
    Point key{address, length, kind};
    if (insert == (points.count(key) != 0)) return Ok;
    for (int n = 1; n <= machine.processorCount(); ++n)
        if (!edit(n, insert)) {
            for (int m = 1; insert && m < n; ++m) edit(m, false);
            return insert ? Error : Ok;
        }
    if (insert)
        points.insert(key);
    else
        points.erase(key);
    return Ok;
}

void Session::removePoints() {
    for (int n = 1; n <= machine.processorCount(); ++n)
        for (auto [address, length, kind] : points)
            if (kind == 0)
                target.removeBreakpoint(n, address);
            else
                target.removeWatchpoint(n, address, length, WatchKind(kind));
    points.clear();
}

Session::Reply Session::firstThreads(std::string_view) {
    std::string list = "m";
    for (int n = 1; n <= machine.processorCount(); ++n)
        if (!exited[size_t(n)]) list += (list.size() > 1 ? "," : "") + hexNumber(uint32_t(n));
    return list;
}

int Session::liveThread(int preferred) const {
    for (int n = 1; n <= machine.processorCount() && exited[size_t(preferred)]; ++n)
        if (!exited[size_t(n)]) return n;
    return preferred;
}

Session::Reply Session::setGeneralThread(std::string_view args) {
    int n = threadOf(args, generalThread);
    if (n == 0) return Error;
    generalThread = n;
    if (!namesAny(args)) selectedThread = n;
    return Ok;
}

Session::Reply Session::setContinueThread(std::string_view args) {
    int n = threadOf(args, generalThread);
    if (n == 0) return Error;
    continueThread = n;
    continueAny = namesAny(args);
    return Ok;
}

Session::Reply Session::threadAlive(std::string_view args) {
    uint32_t n;
    return parseHex32(args, n) && validThread(int(n)) && !exited[n] ? Ok : Error;
}

// annex:offset,length; a chunk of `document` as "m..." or the last one as
// "l...".
Session::Reply Session::xfer(std::string_view args, const std::string& document, std::string_view annex) {
    std::string_view name, range, o, l;
    uint64_t offset, length;
    if (!splitAt(args, ':', name, range) || name != annex || !splitAt(range, ',', o, l) || !parseHex(o, offset) ||
        !parseHex(l, length))
        return std::string("E00");
    if (offset >= document.size()) return std::string("l");
    length = std::min<uint64_t>(length, MaxPayload / 2);
    std::string chunk = document.substr(size_t(offset), size_t(length));
    return (offset + chunk.size() < document.size() ? "m" : "l") + chunk;
}

Session::Reply Session::rcmd(std::string_view args) {
    std::string command;
    if (!decodeHexBytes(args, command)) return Error;
    return monitor(command);
}

// The monitor commands: their text goes to GDB's console in "O" packets.
Session::Reply Session::monitor(const std::string& command) {
    std::string text;
    if (command == "reset") {
        if (RecordingSchedule* schedule = target.schedule())
            schedule->reset();  // recorded as the run's reset
        else
            machine.resetMachine();
        std::fill(exited.begin(), exited.end(), false);
        text = "Machine reset: paused until continued\n";
    } else if (command == "pause") {
        holdAll();
        text = "Processors paused\n";
    } else if (command == "info processors") {
        for (int n = 1; n <= machine.processorCount(); ++n) {
            char line[96];
            std::snprintf(line, sizeof line, "processor %d: %s, pc 0x%08x, mode %u%s\n", n,
                          runStateName(target.state(n)), *readRegister(target, n, PcRegister), target.r15(n) & ModeMask,
                          exited[n] ? ", halted" : "");
            text += line;
        }
    } else if (command == "trace") {
        for (const std::string& line : traceLog.lines()) text += line + "\n";
    } else {
        return Error;
    }
    sendConsole(text);
    return Ok;
}

bool Session::sendConsole(const std::string& text) {
    for (size_t at = 0; at < text.size(); at += MaxPayload / 4)
        if (!send("O" + encodeHexBytes(std::string_view(text).substr(at, MaxPayload / 4)))) return false;
    return true;
}

Session::Reply Session::detach(std::string_view) {
    finished = true;
    return Ok;
}

Session::Reply Session::kill(std::string_view) {
    finished = true;
    return std::nullopt;
}

}  // namespace

std::unique_ptr<GdbServer> GdbServer::start(Machine& machine, TraceLog& traceLog, const std::string& host,
                                            uint16_t port, std::string& error) {
    std::unique_ptr<TcpListener> listener = TcpListener::open(host, port, error);
    if (!listener) return nullptr;
    std::unique_ptr<GdbServer> server(new GdbServer(machine, traceLog, std::move(listener)));
    traceLog.tracef(-1, Always, "GDB server listening on %s", server->where().c_str());
    server->thread = std::thread(&GdbServer::serve, server.get());
    return server;
}

GdbServer::GdbServer(Machine& machine, TraceLog& traceLog, std::unique_ptr<TcpListener> listener)
    : machine(machine), traceLog(traceLog), listener(std::move(listener)) {}

GdbServer::~GdbServer() {
    stopping.store(true, std::memory_order_release);
    if (thread.joinable()) thread.join();
}

uint16_t GdbServer::port() const { return listener->port(); }
std::string GdbServer::where() const { return listener->where(); }

void GdbServer::serve() {
    while (!stopping.load(std::memory_order_acquire)) {
        std::unique_ptr<TcpConnection> connection = listener->accept(50);
        if (!connection) continue;
        // A client that stops reading is dropped, not waited on.
        connection->limitSends(SendTimeoutMs, &stopping);
        traceLog.trace(-1, Always, "GDB client connected");
        Ending ending;
        {
            Session session(machine, traceLog, *connection, stopping, holding);
            ending = session.run();
        }
        holding.store(uint32_t(GdbHold::None), std::memory_order_release);
        // Whatever ran for the client stops with it; a halted processor stays
        // halted.
        holdMachine(machine.debugTarget());
        traceLog.trace(-1, Always, ending == Ending::Finished ? "GDB client detached" : "GDB client disconnected");
        if (ending == Ending::Finished) {
            done.store(true, std::memory_order_release);
            return;
        }
    }
}

}  // namespace nimbrel

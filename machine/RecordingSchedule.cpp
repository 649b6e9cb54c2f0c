#include "machine/RecordingSchedule.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <new>
#include <system_error>
#include <variant>

#include "core/RunLoop.h"
#include "machine/StateHash.h"
#include "os/HostFileTraffic.h"
#include "os/Keyboard.h"
#include "platform/TraceLog.h"

namespace nimbrel {

const char* scheduleStopName(ScheduleStop why) {
    switch (why) {
    case ScheduleStop::Reached: return "reached";
    case ScheduleStop::Still: return "still";
    case ScheduleStop::Breakpoint: return "breakpoint";
    case ScheduleStop::Watchpoint: return "watchpoint";
    case ScheduleStop::Interrupted: return "interrupted";
    case ScheduleStop::HistoryBegin: return "history begin";
    case ScheduleStop::RecordingEnd: return "recording end";
    case ScheduleStop::CheckFailed: return "check failed";
    case ScheduleStop::Failed: return "failed";
    }
    return "?";
}

namespace {

using Counts = std::array<uint64_t, MaxProcessors>;

// An event a pass boundary applies; the others (OS_File's) are taken inside
// the instruction that makes them.
bool atBoundary(const EventData& data) {
    return !std::holds_alternative<FileLoad>(data) && !std::holds_alternative<FileSave>(data);
}

bool sameRegisters(const RegisterFile& a, const RegisterFile& b) {
    return a.r15 == b.r15 && a.user == b.user && a.fiq == b.fiq && a.irq == b.irq && a.svc == b.svc;
}

std::string pointText(RunPoint at) {
    return "instruction " + std::to_string(at.instructions) + " (processor " + std::to_string(at.processor) + ")";
}

}  // namespace

// Everything the schedule keeps, guarded by `lock` (held by a run for all
// its passes) but for the words other threads read while one goes.
struct RecordingSchedule::State : HostFileTraffic {
    explicit State(RecordingSchedule& owner) : owner(owner), history(owner.options.historyBytes) {}

    // A snapshot's place in the run: where the schedule stood when it was
    // taken (always at the start of a round), the processors' counts, and
    // how far into the recording it was.
    struct Mark {
        SchedulePoint point;
        Counts executed;
        size_t events, checks;
    };

    RecordingSchedule& owner;
    std::mutex lock;
    Recording recording;  // events and checks from the start; its end the furthest point reached
    // The start image while it is encoded beside the run, from the first
    // snapshot; startImageBytes() puts it into the recording.
    std::future<std::vector<uint8_t>> startEncoding;
    History history;
    std::deque<Mark> marks;  // one for each snapshot of the history, in the same order
    SchedulePoint now;
    Counts executed{};
    size_t nextEvent = 0, nextCheck = 0;  // the first not yet reached; below the sizes while the future is replayed
    // A replay's runs stop at the end of the recording it was given, while
    // they start before it and its future is still the recording's.
    bool replayEnds = false;
    bool stopAtEnd = false;       // the run going does
    bool endReported = false;     // the last run ended there: the next goes on past it
    uint64_t failedSnapshot = 0;  // where host memory last ran out for one
    bool roundExecuted = false, roundHadEvent = false;
    // Every pass of the round ran its whole budget and left the registers as
    // they were: each processor waited in a call (a key, the sync) or spun.
    bool roundWaited = true;
    uint64_t roundMost = 0;                   // the most a processor ran in the round
    bool idleAtHostPace = false;              // the run going holds waiting rounds to host time
    std::array<bool, MaxProcessors> atHit{};  // stopped by a hit of this schedule: the next run goes on past it
    std::string divergence;                   // why the replay left the recording, once it has
    uint64_t passStart = 0;                   // the machine's count at the start of the pass running

    // Outside input from other threads, taken at the next pass boundary.
    std::mutex inboxLock;
    std::vector<EventData> inbox;
    std::atomic<uint32_t> inboxWaiting{0};
    std::atomic<uint32_t> interruptWord{0};

    // The words other threads read while a run goes.
    std::atomic<uint64_t> shownInstructions{0}, shownFirst{0}, shownFurthest{0}, shownBytes{0};
    std::atomic<int32_t> shownProcessor{1};
    std::atomic<uint32_t> shownRanInPass{0};
    std::atomic<bool> shownReplaying{false};
    std::atomic<uint32_t> runGoing{0};  // a run holds the schedule, or one started waits for it

    // The schedule's own thread.
    std::thread worker;
    std::mutex workLock;
    std::condition_variable workChanged;
    std::optional<RunGoal> workGoal;
    std::optional<ScheduleResult> workResult;
    bool quitting = false;

    Machine& machine() { return owner.target; }
    Processor& processor(int n) { return machine().processor(n); }
    int count() { return machine().processorCount(); }
    RunState stateOf(int n) { return processor(n).runState.load(std::memory_order_acquire); }
    bool replaying() const {
        return now.instructions < recording.end.instructions || nextEvent < recording.events.size();
    }

    void publish() {
        shownInstructions.store(now.instructions, std::memory_order_relaxed);
        shownProcessor.store(now.processor, std::memory_order_relaxed);
        shownRanInPass.store(now.ranInPass, std::memory_order_relaxed);
        shownFirst.store(marks.empty() ? 0 : marks.front().point.instructions, std::memory_order_relaxed);
        shownFurthest.store(std::max(recording.end.instructions, now.instructions), std::memory_order_relaxed);
        shownBytes.store(history.bytesInUse(), std::memory_order_relaxed);
        shownReplaying.store(replaying(), std::memory_order_relaxed);
    }

    void trace(const std::string& text) { machine().shared().traceLog->trace(-1, AcornHardware, text.c_str()); }

    // --- the recording -----------------------------------------------------

    // Appends an event at the point where the schedule stands, or inside the
    // pass running (OS_File's).
    void note(RunPoint at, EventData data) {
        recording.events.push_back({at, std::move(data)});
        nextEvent = recording.events.size();
        if (at.instructions >= recording.end.instructions) recording.end = at;
    }

    // Something from outside changes the run: whatever was recorded after
    // this point is no longer its future.
    void leaveFuture() {
        if (!replaying()) return;
        recording.events.resize(nextEvent);
        recording.checks.resize(nextCheck);
        recording.end = now.runPoint();
        while (!marks.empty() && marks.back().point.instructions > now.instructions) marks.pop_back();
        history.dropAfter(now.instructions);
        replayEnds = stopAtEnd = false;
        divergence.clear();
        trace("Recording: the history after instruction " + std::to_string(now.instructions) +
              " was dropped: the run changed there");
    }

    // Applies an outside event now and records it.
    void take(EventData data) {
        leaveFuture();
        apply(data);
        note(now.runPoint(), std::move(data));
        roundHadEvent = true;
    }

    void takeInbox() {
        if (inboxWaiting.load(std::memory_order_acquire) == 0) return;
        std::vector<EventData> taken;
        {
            std::lock_guard guard(inboxLock);
            taken.swap(inbox);
            inboxWaiting.store(0, std::memory_order_relaxed);
        }
        for (EventData& e : taken) take(std::move(e));
    }

    // --- events on the machine ---------------------------------------------

    void setState(int n, RunState s) { setRunState(processor(n).runState, s); }

    void apply(const EventData& data) {
        SharedOsState& os = machine().shared();
        std::visit(
            [&](const auto& e) {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, KeyPress>) {
                    nimbrel::keyDown(os.keyboard, os.keys, e.key);
                } else if constexpr (std::is_same_v<T, KeyRelease>) {
                    nimbrel::keyUp(os.keyboard, e.key);
                } else if constexpr (std::is_same_v<T, KeyQueued>) {
                    queueKeyCode(os.keys, uint8_t(e.code));
                } else if constexpr (std::is_same_v<T, MouseInput>) {
                    os.mouse.x.store(e.x, std::memory_order_relaxed);
                    os.mouse.y.store(e.y, std::memory_order_relaxed);
                    static constexpr MouseButton buttons[] = {MouseButton::Left, MouseButton::Middle,
                                                              MouseButton::Right};
                    std::atomic<int32_t>* held[] = {&os.mouse.left, &os.mouse.middle, &os.mouse.right};
                    for (int b = 0; b < 3; ++b) {
                        bool down = (e.buttons >> b & 1) != 0;
                        if (down != (held[b]->load(std::memory_order_relaxed) != 0))
                            mouseButton(os.mouse, buttons[b], down);
                    }
                } else if constexpr (std::is_same_v<T, MemoryWrite> || std::is_same_v<T, RomRowLoaded>) {
                    if (uint64_t(e.address) + e.bytes.size() <= machine().memorySize())
                        std::copy(e.bytes.begin(), e.bytes.end(), machine().bytes() + e.address);
                } else if constexpr (std::is_same_v<T, RegisterWrite>) {
                    if (e.processor < 1 || e.processor > count()) return;
                    Processor& p = processor(e.processor);
                    if (e.number == 15)
                        p.r15 = e.value;
                    else if (e.number < 15)
                        p.reg(e.number) = e.value;
                } else if constexpr (std::is_same_v<T, MachineReset>) {
                    for (int n = 1; n <= count(); ++n) {
                        setState(n, RunState::Paused);
                        processor(n).resetRequest.store(1, std::memory_order_relaxed);
                        atHit[size_t(n - 1)] = false;
                    }
                } else if constexpr (std::is_same_v<T, ProcessorContinued>) {
                    if (e.processor < 1 || e.processor > count()) return;
                    RunState s = stateOf(e.processor);
                    if (s == RunState::Paused) setState(e.processor, RunState::Running);
                } else if constexpr (std::is_same_v<T, ProcessorPaused>) {
                    if (e.processor < 1 || e.processor > count()) return;
                    if (executes(stateOf(e.processor))) setState(e.processor, RunState::Paused);
                    atHit[size_t(e.processor - 1)] = false;
                }
            },
            data);
    }

    // The events of the future due where the schedule stands, and the
    // checks between them. False when the replay has left the recording.
    bool applyDue() {
        const std::vector<RecordedEvent>& events = recording.events;
        for (;;) {
            if (!checkDue()) return false;
            if (nextEvent >= events.size()) return true;
            const RecordedEvent& e = events[nextEvent];
            if (!atBoundary(e.data)) {
                // Taken by its OS_File call, inside a pass that reaches it.
                if (e.at.instructions < now.instructions)
                    return leave("event " + std::to_string(nextEvent + 1) + ", an OS_File call at " + pointText(e.at) +
                                 ", was not made there");
                return true;
            }
            if (e.at.instructions < now.instructions)
                return leave("event " + std::to_string(nextEvent + 1) + " at " + pointText(e.at) +
                             " was not reached there");
            if (e.at != now.runPoint()) return true;
            apply(e.data);
            ++nextEvent;
            roundHadEvent = true;
        }
    }

    bool checkDue() {
        while (nextCheck < recording.checks.size()) {
            const StateCheck& c = recording.checks[nextCheck];
            if (c.eventsBefore > nextEvent) return true;
            // While nothing executes the same count comes round again:
            // the check's processor is still to come.
            if (c.at.instructions > now.instructions || c.at != now.runPoint()) {
                if (c.at.instructions >= now.instructions) return true;
                return leave("check " + std::to_string(nextCheck + 1) + " at " + pointText(c.at) +
                             " was not reached there");
            }
            uint64_t hash = stateHash(machine());
            if (hash != c.hash)
                return leave("check " + std::to_string(nextCheck + 1) + " at " + pointText(c.at) +
                             ": the registers or memory differ from the recording's");
            ++nextCheck;
        }
        return true;
    }

    bool leave(std::string why) {
        if (divergence.empty())
            divergence = "The replay left the recording at " + pointText(now.runPoint()) + ": " + why;
        return false;
    }

    // --- OS_File inside a pass ---------------------------------------------

    RunPoint insidePoint(OsContext& os) { return {passStart + os.processor->ranBeforeCall, os.processor->number}; }

    // The next event of the future when it is OS_File's of kind T at `at`.
    template <class T>
    const T* recorded(RunPoint at, const std::string& name) {
        if (nextEvent >= recording.events.size()) return nullptr;
        const RecordedEvent& e = recording.events[nextEvent];
        const T* data = std::get_if<T>(&e.data);
        if (!data || e.at != at || data->name != name) {
            leave("an OS_File call on '" + name + "' at " + pointText(at) + " is not the recording's next event");
            return nullptr;
        }
        ++nextEvent;
        return data;
    }

    int64_t load(OsContext& os, const std::string& name, uint8_t* destination, size_t capacity) override {
        RunPoint at = insidePoint(os);
        if (replaying() && divergence.empty()) {
            if (const FileLoad* e = recorded<FileLoad>(at, name)) {
                if (!e->read) return -1;
                size_t n = std::min(e->bytes.size(), capacity);
                std::copy_n(e->bytes.begin(), n, destination);
                return int64_t(n);
            }
        }
        if (!divergence.empty()) return loadHostFile(os, name, destination, capacity);
        int64_t n = loadHostFile(os, name, destination, capacity);
        FileLoad e{name, n >= 0, {}};
        if (n > 0) e.bytes.assign(destination, destination + n);
        note(at, std::move(e));
        return n;
    }

    bool save(OsContext& os, const std::string& name, const uint8_t* data, size_t size) override {
        RunPoint at = insidePoint(os);
        if (replaying() && divergence.empty()) {
            if (const FileSave* e = recorded<FileSave>(at, name)) {
                // The replay writes the file too, so that it leaves the host
                // files the run left; the result is the recording's.
                if (e->written && !saveHostFile(os, name, data, size))
                    trace("Recording: the replay could not write '" + name + "' as the run did");
                return e->written;
            }
        }
        bool written = saveHostFile(os, name, data, size);
        if (divergence.empty()) note(at, FileSave{name, written, written ? "" : "Can't open file for writing"});
        return written;
    }

    // --- the round robin ---------------------------------------------------

    // Whether the goal holds where the schedule stands.
    bool reached(const RunGoal& goal) {
        switch (goal.kind) {
        case RunGoal::Continue: return false;
        case RunGoal::Total: return now.instructions >= goal.count;
        case RunGoal::Processor: {
            int n = goal.processor;
            if (executed[size_t(n - 1)] < goal.count) return false;
            return now.processor == n || !executes(stateOf(n));
        }
        case RunGoal::StepBack:
        case RunGoal::ContinueBack: return true;  // perform's, never a forward run's
        }
        return false;
    }

    // With one processor nothing can see where its passes end, and they run
    // long: a pass that ends inside a translated block runs its last few
    // instructions on the interpreter. Not while held to a pace, which is
    // kept at the end of a round, nor after a round that waited, so that a
    // wait is held to host time as finely as with several processors.
    static constexpr uint64_t LonePass = 65536;
    uint64_t passLength() {
        bool lone = count() == 1 && !lastRoundWaited && owner.pace.load(std::memory_order_relaxed) == 0;
        return lone ? std::max<uint64_t>(owner.options.slice, LonePass) : owner.options.slice;
    }
    bool lastRoundWaited = false;

    // Instructions processor n may run in this pass before something is due.
    uint64_t budgetFor(int n, const RunGoal& goal) {
        uint64_t budget = passLength() - now.ranInPass;
        if (goal.kind == RunGoal::Total) budget = std::min(budget, goal.count - now.instructions);
        if (goal.kind == RunGoal::Processor && goal.processor == n)
            budget = std::min(budget, goal.count - executed[size_t(n - 1)]);
        if (stopAtEnd) budget = std::min(budget, recording.end.instructions - now.instructions);
        for (size_t i = nextEvent; i < recording.events.size(); ++i) {
            const RecordedEvent& e = recording.events[i];
            if (!atBoundary(e.data)) continue;
            if (e.at.processor == n && e.at.instructions > now.instructions)
                budget = std::min(budget, e.at.instructions - now.instructions);
            break;
        }
        for (size_t i = nextCheck; i < recording.checks.size(); ++i) {
            const StateCheck& c = recording.checks[i];
            if (c.at.processor == n && c.at.instructions > now.instructions)
                budget = std::min(budget, c.at.instructions - now.instructions);
            break;
        }
        // A pending reset is taken after the pass's first instruction: where
        // a longer pass takes it depends on how its blocks fall (a watched
        // pass cuts them at every access).
        if (processor(n).resetRequest.load(std::memory_order_relaxed) == 1) budget = std::min<uint64_t>(budget, 1);
        return budget;
    }

    // The recording's start image, once its encoding is done.
    const std::vector<uint8_t>& startImageBytes() {
        if (startEncoding.valid()) recording.startImage = startEncoding.get();
        return recording.startImage;
    }

    // At the start of a round: a check and a snapshot when they are due.
    void roundStart() {
        uint64_t every = owner.options.checkInterval;
        uint64_t lastCheck = recording.checks.empty() ? 0 : recording.checks.back().at.instructions;
        if (!replaying() && every != 0 && now.instructions >= lastCheck + every) {
            recording.checks.push_back({now.runPoint(), recording.events.size(), stateHash(machine())});
            nextCheck = recording.checks.size();
        }
        uint64_t last = marks.empty() ? 0 : marks.back().point.instructions;
        uint64_t interval = std::max(owner.options.snapshotInterval, snapshotSpacing);
        if (now.instructions < last + interval || now.instructions < failedSnapshot + interval) return;
        if (snapshotSpacing == 0) {
            snapshotSpacing = spacingAfter(now.instructions - last);
            if (now.instructions < last + snapshotSpacing) return;
        }
        snapshot();
    }

    // Snapshots are spaced so that taking them costs at most a hundredth of
    // the run's host time (a snapshot compares the whole memory with the one
    // before), but no more than 0.4 s of running apart, so that going back
    // replays no longer than that: at least snapshotInterval instructions
    // apart, more when the memory is large. The spacing after a snapshot is
    // set from its cost and the speed of the run once that much has run.
    // Where they are taken changes nothing of the run.
    uint64_t spacingAfter(uint64_t since) const {
        double running = std::chrono::duration<double>(std::chrono::steady_clock::now() - lastSnapshotDone).count();
        if (running <= 0) return owner.options.snapshotInterval;
        return std::max<uint64_t>(1, uint64_t(std::min(100 * lastSnapshotTaking, 0.4) * (double(since) / running)));
    }
    void snapshot() {
        using Clock = std::chrono::steady_clock;
        Clock::time_point started = Clock::now();
        try {
            history.capture(machine(), extended, now.instructions);
        } catch (const std::bad_alloc&) {
            trace("Recording: not enough host memory for a snapshot");
            failedSnapshot = now.instructions;
            return;
        }
        while (!marks.empty() && marks.back().point.instructions >= now.instructions) marks.pop_back();
        marks.push_back({now, executed, nextEvent, nextCheck});
        while (marks.size() > history.size()) marks.pop_front();
        lastSnapshotDone = Clock::now();
        lastSnapshotTaking = std::chrono::duration<double>(lastSnapshotDone - started).count();
        snapshotSpacing = 0;
    }
    uint64_t snapshotSpacing = 0;   // 0 until set after the last snapshot
    double lastSnapshotTaking = 0;  // host seconds
    std::chrono::steady_clock::time_point lastSnapshotDone = std::chrono::steady_clock::now();

    // The schedule moves on to the next processor's pass.
    void nextPass() {
        now.ranInPass = 0;
        if (now.processor < count()) {
            ++now.processor;
            return;
        }
        now.processor = 1;
        if (!roundExecuted && !roundHadEvent)
            idleRounds = std::min(idleRounds + 1, 2);
        else
            idleRounds = 0;
        bool waited = roundExecuted && roundWaited && !roundHadEvent;
        lastRoundWaited = waited;
        uint64_t most = roundMost;
        roundExecuted = roundHadEvent = false;
        roundWaited = true;
        roundMost = 0;
        roundStart();
        keepPace();
        if (waited) waitOnHost(most);
    }

    // A run at full speed that only waits would count its time, and grow its
    // history, as fast as the host can run the waits: a round in which every
    // processor waited is held to host time (a microsecond an instruction,
    // the counted clock's), so a machine waiting for a key waits. The run is
    // the same; only how long it takes on the host changes.
    void waitOnHost(uint64_t instructions) {
        if (!idleAtHostPace || owner.pace.load(std::memory_order_relaxed) != 0) return;
        using namespace std::chrono;
        auto due = steady_clock::now() + microseconds(std::min<uint64_t>(instructions, 20000));
        while (steady_clock::now() < due && interruptWord.load(std::memory_order_relaxed) == 0 &&
               inboxWaiting.load(std::memory_order_relaxed) == 0)
            std::this_thread::sleep_for(std::min<steady_clock::duration>(due - steady_clock::now(), milliseconds(5)));
    }
    int idleRounds = 0;

    // Held to the pace (instructions a second of each processor, on host
    // time), when there is one: at the start of a round the processor that
    // has executed most since the run began may not be ahead of it. Where
    // the run waits changes nothing of it.
    void keepPace() {
        uint32_t pace = owner.pace.load(std::memory_order_relaxed);
        if (pace == 0) return;
        uint64_t most = 0;
        for (int n = 1; n <= count(); ++n)
            most = std::max(most, executed[size_t(n - 1)] - executedAtPaceStart[size_t(n - 1)]);
        using namespace std::chrono;
        auto due = paceStart + duration_cast<steady_clock::duration>(duration<double>(double(most) / pace));
        while (steady_clock::now() < due && interruptWord.load(std::memory_order_relaxed) == 0 &&
               inboxWaiting.load(std::memory_order_relaxed) == 0)
            std::this_thread::sleep_for(std::min<steady_clock::duration>(due - steady_clock::now(), milliseconds(5)));
    }
    void startPace() {
        paceStart = std::chrono::steady_clock::now();
        executedAtPaceStart = executed;
    }
    std::chrono::steady_clock::time_point paceStart;
    Counts executedAtPaceStart{};

    // Whether anything can still happen: a processor executes, or an event
    // of the future or from outside is due.
    bool still() {
        if (idleRounds < 2) return false;
        if (inboxWaiting.load(std::memory_order_acquire) != 0) return false;
        return true;
    }

    // A processor stopped at a hit of this schedule goes on past it as if
    // it had not stopped: a watchpoint's access is done, a breakpoint's
    // instruction runs with the breakpoint lifted for it.
    void passHit(int n) {
        Processor& p = processor(n);
        size_t i = size_t(n - 1);
        if (!atHit[i]) return;
        atHit[i] = false;
        if (stateOf(n) != RunState::AtBreakpoint) return;
        setState(n, RunState::Running);
        if (p.debug.stop.reason != StopReason::Breakpoint) return;
        DebugTarget& target = machine().debugTarget();
        uint32_t pc = p.pc() - 8, box = target.breakpointBox(n);
        bool inSet = target.removeBreakpoint(n, pc);
        if (box == pc) target.setBreakpoint(n, NoBreakpoint);
        runOne(n, 1);
        if (inSet) target.addBreakpoint(n, pc);
        if (box == pc) target.setBreakpoint(n, box);
    }

    // One pass of processor n of up to `budget`; what it executed counts.
    uint64_t runOne(int n, uint64_t budget) {
        Processor& p = processor(n);
        uint64_t before = p.instructionsRun.load(std::memory_order_relaxed);
        passStart = now.instructions;
        machine().runPassOn(n, uint32_t(budget));
        uint64_t ran = p.instructionsRun.load(std::memory_order_relaxed) - before;
        now.instructions += ran;
        now.ranInPass += uint32_t(ran);
        executed[size_t(n - 1)] += ran;
        if (ran != 0) roundExecuted = true;
        return ran;
    }

    // Runs toward the goal. `hits`, when given, collects the machine's count
    // at every hit instead of stopping at it; `stopAtHit` stops at that hit of the run (1 the
    // first).
    ScheduleResult drive(const RunGoal& goal, std::vector<uint64_t>* hits = nullptr, size_t stopAtHit = 0) {
        idleRounds = 0;
        startPace();
        idleAtHostPace = goal.kind == RunGoal::Continue && goal.stopAtDebugPoints && !hits;
        stopAtEnd = replayEnds && now.instructions <= recording.end.instructions &&
                    !(endReported && now.instructions == recording.end.instructions);
        endReported = false;
        size_t hitsSeen = 0;
        for (uint32_t passes = 0;; ++passes) {
            if ((passes & 63) == 0) publish();
            if (now.ranInPass >= passLength()) nextPass();
            takeInbox();
            if (!applyDue()) return end(ScheduleStop::CheckFailed, 0, divergence);
            if (reached(goal)) return end(ScheduleStop::Reached, goal.kind == RunGoal::Processor ? goal.processor : 0);
            if (stopAtEnd && now.instructions >= recording.end.instructions && nextEvent >= recording.events.size())
                return endOfReplay();
            if (interruptWord.load(std::memory_order_relaxed) != 0 &&
                interruptWord.exchange(0, std::memory_order_acq_rel) != 0)
                return end(ScheduleStop::Interrupted, 0);
            if (still()) return end(ScheduleStop::Still, 0);
            int n = now.processor;
            if (atHit[size_t(n - 1)]) {
                passHit(n);
                continue;
            }
            RunState s = stateOf(n);
            if (!executes(s)) {
                nextPass();
                continue;
            }
            uint64_t budget = budgetFor(n, goal);
            if (budget == 0) {
                // Only the end of a replayed recording stops a pass short
                // without being reached above.
                if (stopAtEnd) return endOfReplay();
                nextPass();
                continue;
            }
            // Only a run that holds waiting rounds to host time looks.
            bool looks = idleAtHostPace && roundWaited;
            RegisterFile before = looks ? registerFile(processor(n)) : RegisterFile{};
            uint64_t ran = runOne(n, budget);
            roundWaited = looks && ran == budget && sameRegisters(before, registerFile(processor(n)));
            roundMost = std::max(roundMost, ran);
            if (!divergence.empty()) return end(ScheduleStop::CheckFailed, n, divergence);
            RunState after = stateOf(n);
            // A processor that asked to pause itself (its keys ran out) is
            // answered at once, executing nothing.
            if (after == RunState::PauseRequest) {
                machine().runPassOn(n, 1);
                after = stateOf(n);
            }
            if (after == RunState::AtBreakpoint && executes(s)) {
                Processor& p = processor(n);
                bool watch = p.debug.stop.reason == StopReason::Watchpoint;
                atHit[size_t(n - 1)] = true;
                ++hitsSeen;
                if (hits) hits->push_back(now.instructions);
                if (goal.stopAtDebugPoints && (stopAtHit == 0 || hitsSeen == stopAtHit)) {
                    publish();
                    return end(watch ? ScheduleStop::Watchpoint : ScheduleStop::Breakpoint, n);
                }
                continue;  // on past it at the top
            }
            if (ran == 0 && executes(after)) nextPass();  // a pass that could not start: the next one's turn
        }
    }

    void checkHere() {
        if (replaying() || (!recording.checks.empty() && recording.checks.back().at == now.runPoint() &&
                            recording.checks.back().eventsBefore == recording.events.size()))
            return;
        recording.checks.push_back({now.runPoint(), recording.events.size(), stateHash(machine())});
        nextCheck = recording.checks.size();
    }

    ScheduleResult endOfReplay() {
        endReported = true;
        return end(ScheduleStop::RecordingEnd, 0);
    }

    ScheduleResult end(ScheduleStop why, int n, std::string message = {}) {
        if (recording.end.instructions < now.instructions) recording.end = now.runPoint();
        // Where the machine stops for the user (not at a count a run was
        // asked to reach, which may be one of many parts of one run), and
        // where a recording is saved, it is checked, so that a replay that
        // has left the run says so by then.
        if (why != ScheduleStop::Reached && why != ScheduleStop::CheckFailed) checkHere();
        publish();
        return {why, n, now, std::move(message)};
    }

    // --- going back --------------------------------------------------------

    // Puts the machine where mark i stands.
    void restore(size_t i) {
        const Mark& m = marks[i];
        std::array<uint32_t, MaxProcessors> boxes{};
        for (int n = 1; n <= count(); ++n)
            boxes[size_t(n - 1)] = processor(n).breakpoint.load(std::memory_order_relaxed);
        history[i].restore(machine(), true);  // the schedule runs the processors: they stand still
        for (int n = 1; n <= count(); ++n) {
            processor(n).breakpoint.store(boxes[size_t(n - 1)], std::memory_order_release);
            if (history[i].state().processors[size_t(n - 1)].runState == RunState::Running)
                setState(n, RunState::Running);
        }
        now = m.point;
        executed = m.executed;
        nextEvent = m.events;
        nextCheck = m.checks;
        atHit.fill(false);
        divergence.clear();
        idleRounds = 0;
        roundExecuted = roundHadEvent = false;
        startPace();
        publish();
    }

    // The latest mark at or before the machine's count `instructions`.
    std::optional<size_t> markAtOrBefore(uint64_t instructions) {
        std::optional<size_t> found;
        for (size_t i = 0; i < marks.size() && marks[i].point.instructions <= instructions; ++i) found = i;
        return found;
    }

    ScheduleResult atBegin() {
        restore(0);
        return end(ScheduleStop::HistoryBegin, 0);
    }

    ScheduleResult goTo(uint64_t instructions) {
        std::optional<size_t> i = markAtOrBefore(instructions);
        if (!i) return atBegin();
        restore(*i);
        RunGoal goal{RunGoal::Total, instructions, 1, false};
        return drive(goal);
    }

    // A run toward the goal, forward or back.
    ScheduleResult perform(const RunGoal& goal) {
        switch (goal.kind) {
        case RunGoal::StepBack:
            if (goal.processor < 1 || goal.processor > count())
                return {ScheduleStop::Failed, 0, now, "no such processor"};
            return stepBack(goal.processor);
        case RunGoal::ContinueBack: return continueBack();
        default: return drive(goal);
        }
    }

    ScheduleResult stepBack(int n) {
        uint64_t k = executed[size_t(n - 1)];
        size_t found = marks.size();
        for (size_t i = 0; i < marks.size(); ++i)
            if (marks[i].executed[size_t(n - 1)] < k && marks[i].point.instructions <= now.instructions) found = i;
        if (k == 0 || found == marks.size()) return atBegin();
        restore(found);
        RunGoal goal{RunGoal::Processor, k - 1, n, false};
        ScheduleResult r = drive(goal);
        if (r.why == ScheduleStop::Reached) r.processor = n;
        return r;
    }

    ScheduleResult continueBack() {
        uint64_t until = now.instructions;
        std::optional<size_t> i = markAtOrBefore(until);
        while (i) {
            restore(*i);
            std::vector<uint64_t> hits;
            RunGoal scan{RunGoal::Total, until, 1, false};
            ScheduleResult r = drive(scan, &hits);
            if (r.why == ScheduleStop::CheckFailed || r.why == ScheduleStop::Interrupted) return r;
            while (!hits.empty() && hits.back() >= until) hits.pop_back();
            if (!hits.empty()) {
                restore(*i);
                RunGoal toHit{RunGoal::Total, until, 1, true};
                return drive(toHit, nullptr, hits.size());
            }
            until = marks[*i].point.instructions;
            if (*i == 0) break;
            i = *i - 1;
        }
        return atBegin();
    }

    ExtendedSettings extended;
};

RecordingSchedule::RecordingSchedule(Machine& machine, const ScheduleSettings& settings)
    : state(), target(machine), options(settings) {
    options.slice = std::clamp<uint32_t>(options.slice, 1, MaxRecordedSlice);
    options.snapshotInterval = std::max<uint64_t>(options.snapshotInterval, 1);
    state = std::make_unique<State>(*this);
}

std::unique_ptr<RecordingSchedule> RecordingSchedule::record(Machine& machine, const ExtendedSettings& extended,
                                                             const ScheduleSettings& settings, std::string& error) {
    if (machine.threadingMode() != Threading::Manual) {
        error = "the machine runs on host threads";
        return nullptr;
    }
    std::unique_ptr<RecordingSchedule> s(new RecordingSchedule(machine, settings));
    State& st = *s->state;
    st.extended = extended;
    st.recording.keysRunOutPause = machine.shared().pauseWhenKeysRunOut;
    // A key wait runs its call again (unless it pauses its processor):
    // nothing on the schedule sleeps on the host.
    machine.shared().keyWaitsRunAgain = true;
    try {
        st.recording.slice = s->options.slice;
        st.snapshot();
        if (!st.history.empty()) {
            // Encoded from the first snapshot, whose pages never change, on a
            // thread of its own while the machine runs on (here when the host
            // gives no thread).
            try {
                st.startEncoding = std::async(std::launch::async, [first = st.history[0]] { return first.encode(); });
            } catch (const std::system_error&) {
                st.recording.startImage = st.history[0].encode();
            }
        } else {
            // Encoded straight from the machine's memory: no copy of the block.
            MachineImage start = captureImage(machine, extended, [](const uint8_t*, size_t) {});
            st.recording.startImage = encodeImage(start, machine.bytes());
        }
    } catch (const std::bad_alloc&) {
        error = "there is not enough host memory to record the machine";
        return nullptr;
    }
    st.recording.end = {0, 1};
    s->attach();
    return s;
}

std::unique_ptr<RecordingSchedule> RecordingSchedule::replay(Machine& machine, Recording recording,
                                                             const MachineImage& start,
                                                             const ScheduleSettings& settings, std::string& error) {
    if (machine.threadingMode() != Threading::Manual) {
        error = "the machine runs on host threads";
        return nullptr;
    }
    if (!imageFits(machine, start)) {
        error = "the machine is not of the recording's sizes";
        return nullptr;
    }
    ScheduleSettings asRecorded = settings;
    asRecorded.slice = recording.slice;
    std::unique_ptr<RecordingSchedule> s(new RecordingSchedule(machine, asRecorded));
    State& st = *s->state;
    st.extended = start.extended;
    machine.shared().pauseWhenKeysRunOut = recording.keysRunOutPause;
    machine.shared().keyWaitsRunAgain = true;
    applyImage(machine, start);
    for (int n = 1; n <= machine.processorCount(); ++n)
        if (start.processors[size_t(n - 1)].runState == RunState::Running) st.setState(n, RunState::Running);
    st.recording = std::move(recording);
    st.replayEnds = true;
    try {
        st.snapshot();
    } catch (const std::bad_alloc&) {
        error = "there is not enough host memory to replay the recording";
        return nullptr;
    }
    s->attach();
    return s;
}

void RecordingSchedule::attach() {
    target.shared().fileTraffic = state.get();
    target.debugTarget().setSchedule(this);
    state->publish();
}

RecordingSchedule::~RecordingSchedule() {
    {
        std::lock_guard guard(state->workLock);
        state->quitting = true;
    }
    state->interruptWord.store(1, std::memory_order_release);
    state->workChanged.notify_all();
    if (state->worker.joinable()) state->worker.join();
    target.debugTarget().setSchedule(nullptr);
    target.shared().fileTraffic = nullptr;
    target.shared().keyWaitsRunAgain = false;
}

ScheduleResult RecordingSchedule::run(const RunGoal& goal) {
    std::lock_guard guard(state->lock);
    state->runGoing.store(1, std::memory_order_relaxed);
    ScheduleResult r = state->perform(goal);
    state->runGoing.store(0, std::memory_order_relaxed);
    return r;
}

void RecordingSchedule::start(const RunGoal& goal) {
    State& st = *state;
    interrupt();
    {
        std::unique_lock guard(st.workLock);
        st.workChanged.wait(guard, [&] { return !st.workGoal; });
        st.workResult.reset();
        st.workGoal = goal;
        st.runGoing.store(1, std::memory_order_relaxed);
        st.interruptWord.store(0, std::memory_order_release);
        if (!st.worker.joinable())
            st.worker = std::thread([this] {
                State& w = *state;
                std::unique_lock g(w.workLock);
                for (;;) {
                    w.workChanged.wait(g, [&] { return w.quitting || w.workGoal; });
                    if (w.quitting) return;
                    RunGoal next = *w.workGoal;
                    g.unlock();
                    ScheduleResult r;
                    {
                        std::lock_guard held(w.lock);
                        r = w.perform(next);
                    }
                    g.lock();
                    w.runGoing.store(0, std::memory_order_relaxed);
                    w.workGoal.reset();
                    w.workResult = std::move(r);
                    w.workChanged.notify_all();
                }
            });
    }
    st.workChanged.notify_all();
}

void RecordingSchedule::interrupt() {
    State& st = *state;
    std::unique_lock guard(st.workLock);
    if (!st.workGoal) {
        if (running()) st.interruptWord.store(1, std::memory_order_release);
        return;
    }
    st.interruptWord.store(1, std::memory_order_release);
    st.workChanged.wait(guard, [&] { return !st.workGoal; });
}

bool RecordingSchedule::waitForResult(int ms, ScheduleResult& result) {
    State& st = *state;
    std::unique_lock guard(st.workLock);
    if (!st.workChanged.wait_for(guard, std::chrono::milliseconds(ms), [&] { return st.workResult.has_value(); }))
        return false;
    result = *st.workResult;
    return true;
}

bool RecordingSchedule::running() const { return state->runGoing.load(std::memory_order_relaxed) != 0; }

ScheduleResult RecordingSchedule::stepBack(int n) {
    interrupt();
    std::lock_guard guard(state->lock);
    return state->perform({RunGoal::StepBack, 0, n});
}

ScheduleResult RecordingSchedule::continueBack() {
    interrupt();
    std::lock_guard guard(state->lock);
    return state->perform({RunGoal::ContinueBack});
}

ScheduleResult RecordingSchedule::goTo(uint64_t instructions) {
    interrupt();
    std::lock_guard guard(state->lock);
    return state->goTo(instructions);
}

void RecordingSchedule::input(EventData data) {
    State& st = *state;
    {
        std::lock_guard guard(st.inboxLock);
        st.inbox.push_back(std::move(data));
        st.inboxWaiting.store(1, std::memory_order_release);
    }
    // A run takes it at its next pass boundary; otherwise it is taken here
    // once whatever holds the schedule is done.
    while (!running()) {
        if (st.lock.try_lock()) {
            st.takeInbox();
            st.publish();
            st.lock.unlock();
            return;
        }
        std::this_thread::yield();
    }
}

void RecordingSchedule::keyDown(uint32_t hostKey) { input(KeyPress{hostKey}); }
void RecordingSchedule::keyUp(uint32_t hostKey) { input(KeyRelease{hostKey}); }

bool RecordingSchedule::queueKey(uint8_t code) {
    if (queuedKeyCount(target.shared().keys) >= KeyBufferSize) return false;
    input(KeyQueued{code});
    return true;
}

void RecordingSchedule::mouse(int32_t x, int32_t y, uint32_t buttons) { input(MouseInput{x, y, buttons & 7}); }

bool RecordingSchedule::writeMemory(uint32_t address, const std::vector<uint8_t>& bytes) {
    if (running() || uint64_t(address) + bytes.size() > target.memorySize()) return false;
    input(MemoryWrite{address, bytes});
    return true;
}

bool RecordingSchedule::writeRegister(int n, uint32_t number, uint32_t value) {
    if (running() || n < 1 || n > target.processorCount() || number > 15) return false;
    input(RegisterWrite{n, number, value});
    return true;
}

std::vector<RomFailure> RecordingSchedule::reset() {
    interrupt();
    State& st = *state;
    std::lock_guard guard(st.lock);
    st.leaveFuture();
    std::vector<LoadedRun> loaded;
    std::vector<RomFailure> failures = target.resetMachine(&loaded);
    st.atHit.fill(false);
    RunPoint at = st.now.runPoint();
    st.note(at, MachineReset{});
    for (const LoadedRun& run : loaded)
        st.note(at, RomRowLoaded{
                        uint32_t(run.row), run.address,
                        std::vector<uint8_t>(target.bytes() + run.address, target.bytes() + run.address + run.size)});
    if (target.startAddress != 0) st.note(at, MemoryWrite{0, std::vector<uint8_t>(target.bytes(), target.bytes() + 4)});
    st.roundHadEvent = true;
    st.publish();
    return failures;
}

void RecordingSchedule::continueProcessor(int n) {
    if (n < 1 || n > target.processorCount()) return;
    input(ProcessorContinued{n});
}

void RecordingSchedule::pauseProcessor(int n) {
    if (n < 1 || n > target.processorCount()) return;
    input(ProcessorPaused{n});
}

SchedulePoint RecordingSchedule::now() const {
    return {state->shownInstructions.load(std::memory_order_relaxed),
            state->shownProcessor.load(std::memory_order_relaxed),
            state->shownRanInPass.load(std::memory_order_relaxed)};
}

uint64_t RecordingSchedule::executed(int n) const {
    std::lock_guard guard(state->lock);
    return n >= 1 && n <= target.processorCount() ? state->executed[size_t(n - 1)] : 0;
}

HistorySpan RecordingSchedule::history() const {
    return {state->shownFirst.load(std::memory_order_relaxed), state->shownFurthest.load(std::memory_order_relaxed)};
}

uint64_t RecordingSchedule::historyBytes() const { return state->shownBytes.load(std::memory_order_relaxed); }

void RecordingSchedule::setHistoryBound(uint64_t bytes) {
    interrupt();
    std::lock_guard guard(state->lock);
    state->history.setBound(bytes);
    while (state->marks.size() > state->history.size()) state->marks.pop_front();
    options.historyBytes = bytes;
    state->publish();
}

bool RecordingSchedule::replaysFuture() const { return state->shownReplaying.load(std::memory_order_relaxed); }

bool RecordingSchedule::save(const std::string& path, std::string& error) const {
    std::lock_guard guard(state->lock);
    state->checkHere();
    const Recording& r = state->recording;
    RecordingWriter writer;
    bool ok = false;
    try {
        ok = writer.open(path, state->startImageBytes(), r.slice, r.keysRunOutPause);
    } catch (const std::exception&) {
        error = "there is not enough host memory to write the recording's start";
        return false;
    }
    size_t c = 0;
    for (size_t e = 0; ok && e <= r.events.size(); ++e) {
        for (; ok && c < r.checks.size() && r.checks[c].eventsBefore <= e; ++c)
            ok = writer.appendCheck(r.checks[c].at, r.checks[c].hash);
        if (ok && e < r.events.size()) ok = writer.appendEvent(r.events[e]);
    }
    RunPoint end = r.end;
    if (end.instructions < state->now.instructions) end = state->now.runPoint();
    ok = ok && writer.finish(end);
    if (!ok) error = writer.error();
    return ok;
}

}  // namespace nimbrel

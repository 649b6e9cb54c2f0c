#pragma once
// The recording schedule: a manual machine's processors run round-robin, in
// passes of a fixed number of instructions, on one thread, with counted
// time, so that the same start and the same outside events give the same
// run. Everything from outside (keys, the mouse, OS_File's host files, a
// debugger's or the window's writes, Reset, Continue and Pause of one
// processor) goes in through here and is kept as an event at the point of
// the run where it took effect (machine/Recording.h). While it runs it keeps
// snapshots (machine/History.h), so that it can go back to any point of the
// history: to the nearest snapshot before it, then forward to it, replaying
// the events. Forward from a point it went back to, it replays what was
// recorded (the same future) until something from outside changes the run:
// then the later history is dropped and recording goes on from there.
//
// A debugger's run control on this schedule moves the whole machine: a step
// of one processor runs every processor that runs as the schedule has it
// until that one has executed one more instruction, and a stop (a
// breakpoint, a watchpoint, an interrupt) stops them all where they stand.
// Those stops change nothing of the run: going on from one is the run that
// would have been.
//
// Thread-safe: a run goes on the schedule's own thread (start) or on the
// caller's (run) and holds the schedule while it goes. Outside input is
// taken at its next pass boundary; now(), history(), historyBytes(),
// replaysFuture() and running() read what it publishes as it goes; going
// back, reset and a new history bound interrupt it first; executed() and
// save() wait for it to end.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "machine/History.h"
#include "machine/Machine.h"
#include "machine/MachineImage.h"
#include "machine/Recording.h"

namespace nimbrel {

struct ScheduleSettings {
    uint32_t slice = 4096;                          // instructions of a processor's pass (1..1000000)
    uint64_t checkInterval = uint64_t(1) << 30;     // instructions of the machine between checks (0: none)
    uint64_t snapshotInterval = uint64_t(1) << 24;  // instructions of the machine between snapshots, at least
    uint64_t historyBytes = History::DefaultBound;  // the history's bound (machine/History.h)
};

// Where the schedule stands: the machine's instruction count since the
// start, the processor whose pass is the current one and how much of it
// has run.
struct SchedulePoint {
    uint64_t instructions = 0;
    int processor = 1;
    uint32_t ranInPass = 0;
    RunPoint runPoint() const { return {instructions, processor}; }
};

// What a run is asked to reach.
struct RunGoal {
    enum Kind {
        Continue,   // until no processor executes, a debug stop, an interrupt
        Total,      // until the machine's count is `count`
        Processor,  // until processor `processor` has executed `count` and its next instruction is the one to run
        // Going back as stepBack(processor) and continueBack() do, for a
        // run started on the schedule's thread, which interrupt() ends where
        // it stands.
        StepBack,
        ContinueBack,
    };
    Kind kind = Continue;
    uint64_t count = 0;
    int processor = 1;
    bool stopAtDebugPoints = true;  // breakpoints and watchpoints stop the run
};

// Why a run ended.
enum class ScheduleStop {
    Reached,       // the goal
    Still,         // no processor executes and nothing from outside is due
    Breakpoint,    // processor `processor` stands in front of a breakpoint
    Watchpoint,    // processor `processor` made an access to a watched range (its stop report says which)
    Interrupted,   // interrupt()
    HistoryBegin,  // going back reached the oldest point kept
    RecordingEnd,  // a replay reached the end of its recording
    CheckFailed,   // a replay's check did not match: `message` says where and what
    Failed,        // host memory or a file failed: `message`
};

struct ScheduleResult {
    ScheduleStop why = ScheduleStop::Reached;
    int processor = 0;  // the processor the stop is of, 0 for none
    SchedulePoint at;
    std::string message;
};

const char* scheduleStopName(ScheduleStop why);

class RecordingSchedule {
public:
    // Records `machine` (built Manual) from where it stands: its image is
    // the recording's start. nullptr with `error` when it cannot be.
    static std::unique_ptr<RecordingSchedule> record(Machine& machine, const ExtendedSettings& extended,
                                                     const ScheduleSettings& settings, std::string& error);
    // Replays `recording` on `machine` (built Manual, of the start image's
    // sizes): the machine is put into the start image, and everything
    // recorded is its future. A replay records too: an outside event during
    // it drops the future, as after going back.
    static std::unique_ptr<RecordingSchedule> replay(Machine& machine, Recording recording, const MachineImage& start,
                                                     const ScheduleSettings& settings, std::string& error);
    ~RecordingSchedule();
    RecordingSchedule(const RecordingSchedule&) = delete;
    RecordingSchedule& operator=(const RecordingSchedule&) = delete;

    // Runs toward the goal on the calling thread, and returns why it ended.
    ScheduleResult run(const RunGoal& goal);
    // The same on the schedule's thread: returns at once (a run already
    // going is interrupted first); the result comes with waitForResult.
    void start(const RunGoal& goal);
    // Ends the run going at its next pass boundary (Interrupted).
    void interrupt();
    // True with the result once the run started last has ended, waiting up
    // to `ms` for it.
    bool waitForResult(int ms, ScheduleResult& result);
    bool running() const;

    // Going back, each ending like a run, the processors standing still:
    // processor n back by one of its instructions (every other processor
    // back to where it stood then); to the latest breakpoint or watchpoint
    // stop before now on any processor (HistoryBegin at the oldest point
    // kept when there is none); to the machine's count `instructions`.
    ScheduleResult stepBack(int n);
    ScheduleResult continueBack();
    ScheduleResult goTo(uint64_t instructions);

    // Outside input. While a run goes, it takes effect at the next pass
    // boundary; else where the machine stands. Each is recorded there (a
    // replayed future is dropped first). Writes need the machine still
    // (false while a run goes, or when the write leaves the machine).
    void keyDown(uint32_t hostKey);
    void keyUp(uint32_t hostKey);
    bool queueKey(uint8_t code);
    void mouse(int32_t x, int32_t y, uint32_t buttons);
    bool writeMemory(uint32_t address, const std::vector<uint8_t>& bytes);
    bool writeRegister(int n, uint32_t number, uint32_t value);
    std::vector<RomFailure> reset();
    // The user's Continue and Pause of one processor (a Continue of one
    // stopped at a breakpoint or watchpoint goes on past it, which changes
    // nothing of the run).
    void continueProcessor(int n);
    void pauseProcessor(int n);

    SchedulePoint now() const;
    // Instructions processor n has executed since the start.
    uint64_t executed(int n) const;
    // The machine's counts the history can go back to, the first and the
    // furthest point reached.
    HistorySpan history() const;
    uint64_t historyBytes() const;
    void setHistoryBound(uint64_t bytes);
    // Whether forward runs replay recorded events.
    bool replaysFuture() const;

    // The recording so far (its end the furthest point reached, checked
    // there when the machine stands there), written whole to `path`. False
    // with the reason in `error`.
    bool save(const std::string& path, std::string& error) const;
    const ScheduleSettings& settings() const { return options; }
    // Runs held to `rate` instructions a second of each processor on host
    // time (core/Pace.h: FullSpeed, OriginalPace), taken in at the next
    // round; the run is the same whatever the pace.
    void setPace(uint32_t rate) { pace.store(rate, std::memory_order_relaxed); }
    Machine& machine() { return target; }

private:
    RecordingSchedule(Machine& machine, const ScheduleSettings& settings);
    // Puts the schedule between the machine and its debuggers and files.
    void attach();
    void input(EventData data);
    struct State;
    std::unique_ptr<State> state;
    Machine& target;
    ScheduleSettings options;
    std::atomic<uint32_t> pace{0};
};

}  // namespace nimbrel

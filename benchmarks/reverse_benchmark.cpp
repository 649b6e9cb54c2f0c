// Going back on the recording schedule: a machine of 16 processors (default
// sizes, the translator) each running loop_own_area.s for ever on its own
// area, recorded for 10^9 instructions of the machine once, before any
// timing. Then, timed: a step back of one processor (the processors in
// turn, each step one instruction further back than the last left it), a
// run back to the latest hit of a write watchpoint on the word processor 1
// writes every 8th round of its loop (each run one hit further back), and
// going to a count in the middle of the history (the same count each
// time). The answer asked of a step back is within 0.5 s.
//
// goToSpread goes to 64 counts spread evenly over the history in turn:
// its worst_ms is the longest of them, what a step back costs at most
// (going back is putting the latest snapshot before the count back, then
// running forward to it).
//
// The arguments: the least spacing of the history's snapshots, in
// instructions of the machine (ScheduleSettings::snapshotInterval, which the
// schedule widens when snapshots cost much; 0 for the default), the main
// memory in KB (0 for the default), the instructions recorded in billions
// and whether the memory above the areas is filled with varied words (a
// snapshot then compares every page, not just a zero page). history_MB is what the snapshots take, record_MIPS the
// recording's speed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>

#include "machine/RecordingSchedule.h"
#include "machine/Snapshot.h"
#include "platform/TraceLog.h"
#include "tests/support/QuietHost.h"

namespace nimbrel {
namespace {

constexpr int Processors = 16;
constexpr uint32_t LoopAddress = 0x8000;
constexpr uint32_t AreaBase = 0x100000, AreaStride = 0x1000, CountWord = 0x3FC;
constexpr uint64_t Billion = 1000000000;

struct RecordedMachine {
    RecordedMachine(uint64_t snapshotInterval, int32_t mainMemoryKB, uint64_t recorded, bool filled)
        : recorded(recorded) {
        MachineConfig config;
        if (mainMemoryKB != 0) config.mainMemoryKB = mainMemoryKB;
        config.processorCount = Processors;
        config.core = CoreKind::Translator;
        config.charDataPath = "";
        std::string error;
        machine = Machine::build(config, host, traceLog, Threading::Manual, error);
        if (!machine) throw std::runtime_error("machine not built: " + error);
        std::string path = std::string(NIMBREL_ARM_DIR) + "/bench_loop_own_area.bin";
        if (host.readFile(path, machine->bytes() + LoopAddress, machine->memorySize() - LoopAddress) < 0)
            throw std::runtime_error("no image " + path);
        for (int n = 1; n <= Processors; ++n) {
            Processor& p = machine->processor(n);
            p.r15 = (LoopAddress + 8) & PcMask;  // USR mode, flags clear
            p.pcWritten = 0;
            p.userBank[0] = AreaBase + uint32_t(n - 1) * AreaStride;
            p.runState.store(RunState::Running);
        }
        if (filled) fill(AreaBase + Processors * AreaStride, uint32_t(config.mainMemoryKB) * 1024);
        ScheduleSettings settings;
        if (snapshotInterval != 0) settings.snapshotInterval = snapshotInterval;
        schedule = RecordingSchedule::record(*machine, {}, settings, error);
        if (!schedule) throw std::runtime_error("not recorded: " + error);
        auto started = std::chrono::steady_clock::now();
        ScheduleResult r = schedule->run({RunGoal::Total, recorded, 1, false});
        recordSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (r.why != ScheduleStop::Reached)
            throw std::runtime_error(std::string("recording ended ") + scheduleStopName(r.why) + " " + r.message);
    }
    // Varied words from `from` to `end`.
    void fill(uint32_t from, uint32_t end) {
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (uint32_t i = from / 4; i < end / 4; ++i) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            machine->words()[i] = uint32_t(x);
        }
    }
    // Back at the end of the history, no debug points set.
    void toEnd() {
        watch(false);
        schedule->goTo(schedule->history().last);
    }
    uint64_t middle() const {
        HistorySpan span = schedule->history();
        return span.first + (span.last - span.first) / 2 + 12345;
    }
    static uint32_t watched() { return AreaBase + CountWord; }
    // The write watchpoint on every processor, at `address`.
    void watch(bool on, uint32_t address = watched()) {
        DebugTarget& d = machine->debugTarget();
        for (int n = 1; n <= Processors; ++n)
            if (on)
                d.addWatchpoint(n, address, 4, WatchWrite);
            else
                d.removeWatchpoint(n, address, 4, WatchWrite);
    }
    void countersOf(benchmark::State& state) {
        state.counters["history_MB"] = double(schedule->historyBytes()) / 1e6;
        state.counters["record_MIPS"] = double(recorded) / recordSeconds / 1e6;
    }
    uint64_t recorded;
    double recordSeconds = 0;
    QuietHost host;
    TraceLog traceLog;
    std::unique_ptr<Machine> machine;
    std::unique_ptr<RecordingSchedule> schedule;
};

// One recorded machine for each spacing, memory and length asked, kept for
// every benchmark.
RecordedMachine& recorded(const benchmark::State& state) {
    static std::map<std::tuple<int64_t, int64_t, int64_t, int64_t>, std::unique_ptr<RecordedMachine>> machines;
    std::unique_ptr<RecordedMachine>& m = machines[{state.range(0), state.range(1), state.range(2), state.range(3)}];
    if (!m)
        m = std::make_unique<RecordedMachine>(uint64_t(state.range(0)), int32_t(state.range(1)),
                                              uint64_t(state.range(2)) * Billion, state.range(3) != 0);
    return *m;
}

bool failed(benchmark::State& state, const ScheduleResult& r, ScheduleStop expected) {
    if (r.why == expected) return false;
    state.SkipWithError((std::string("ended ") + scheduleStopName(r.why) + " " + r.message).c_str());
    return true;
}

void stepBack(benchmark::State& state) {
    RecordedMachine& m = recorded(state);
    m.toEnd();
    int n = 0;
    for (auto _ : state) {
        n = n % Processors + 1;
        if (failed(state, m.schedule->stepBack(n), ScheduleStop::Reached)) break;
    }
    m.countersOf(state);
}

void continueBackToWatchpoint(benchmark::State& state) {
    RecordedMachine& m = recorded(state);
    m.toEnd();
    m.watch(true);
    for (auto _ : state) {
        ScheduleResult r = m.schedule->continueBack();
        if (failed(state, r, ScheduleStop::Watchpoint)) break;
        if (r.processor != 1) {
            state.SkipWithError("a watchpoint stop of another processor");
            break;
        }
    }
    m.countersOf(state);
    m.toEnd();
}

void goToMiddle(benchmark::State& state) {
    RecordedMachine& m = recorded(state);
    m.toEnd();
    uint64_t middle = m.middle();
    for (auto _ : state)
        if (failed(state, m.schedule->goTo(middle), ScheduleStop::Reached)) break;
    m.countersOf(state);
}

void goToSpread(benchmark::State& state) {
    constexpr int Points = 64;
    RecordedMachine& m = recorded(state);
    m.toEnd();
    HistorySpan span = m.schedule->history();
    double worst = 0;
    int i = 0;
    for (auto _ : state) {
        uint64_t at = span.first + (span.last - span.first) * uint64_t(2 * (i++ % Points) + 1) / (2 * Points);
        auto started = std::chrono::steady_clock::now();
        if (failed(state, m.schedule->goTo(at), ScheduleStop::Reached)) break;
        worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    state.counters["worst_ms"] = worst * 1e3;
    m.countersOf(state);
}

// What going back is made of: putting a snapshot of the machine back, and
// running forward on the replayed future (2^24 instructions of the machine
// from the middle, just after going there): without a watchpoint (0), with
// the one continueBackToWatchpoint hits (1), with one on a word no
// processor touches (2).
void restoreSnapshot(benchmark::State& state) {
    RecordedMachine& m = recorded(state);
    m.toEnd();
    Snapshot s = Snapshot::take(*m.machine, {}, m.schedule->now().instructions);
    for (auto _ : state) s.restore(*m.machine);
}

void replayForward(benchmark::State& state) {
    constexpr uint64_t Length = uint64_t(1) << 24;
    RecordedMachine& m = recorded(state);
    m.toEnd();
    constexpr uint32_t Untouched = 0x80000;
    int64_t watch = state.range(4);
    uint32_t address = watch == 2 ? Untouched : RecordedMachine::watched();
    if (watch != 0) m.watch(true, address);
    uint64_t middle = m.middle();
    for (auto _ : state) {
        state.PauseTiming();
        m.schedule->goTo(middle);
        state.ResumeTiming();
        if (failed(state, m.schedule->run({RunGoal::Total, middle + Length, 1, false}), ScheduleStop::Reached)) break;
    }
    state.counters["MIPS"] =
        benchmark::Counter(double(Length) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    m.watch(false, address);
    m.toEnd();
}

// The default machine with the default spacing and with 2^22 at least,
// 10^9 instructions recorded; the largest main memory (262144 KB), whose
// snapshots cost the most and are spaced the widest, after 10^9 and 4 x 10^9,
// and filled.
constexpr int32_t LargestKB = 262144;
void spacings(benchmark::internal::Benchmark* b) {
    b->Args({0, 0, 1, 0})->Args({1 << 22, 0, 1, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
}
void spacingsAndLargest(benchmark::internal::Benchmark* b) {
    spacings(b);
    b->Args({0, LargestKB, 1, 0})->Args({0, LargestKB, 4, 0})->Args({0, LargestKB, 4, 1});
}
BENCHMARK(stepBack)->Apply(spacingsAndLargest);
BENCHMARK(continueBackToWatchpoint)->Apply(spacings);
BENCHMARK(goToMiddle)->Apply(spacingsAndLargest);
BENCHMARK(goToSpread)->Apply(spacingsAndLargest)->Iterations(64);
BENCHMARK(restoreSnapshot)
    ->Args({0, 0, 1, 0})
    ->Args({0, LargestKB, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(replayForward)
    ->Args({0, 0, 1, 0, 0})
    ->Args({0, 0, 1, 0, 1})
    ->Args({0, 0, 1, 0, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace nimbrel

BENCHMARK_MAIN();

// nimbrel-run: the machine without a window, for scripts, tests and benchmarks.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontend/ProgramVersion.h"
#include "gdb/GdbServer.h"
#include "machine/Machine.h"
#include "machine/MachineImage.h"
#include "machine/Recording.h"
#include "machine/RecordingSchedule.h"
#include "machine/ScreenImage.h"
#include "os/Keyboard.h"
#include "platform/HostFiles.h"
#include "platform/HostServices.h"
#include "platform/TraceLog.h"
#include "runner/RunnerOptions.h"

using namespace nimbrel;

namespace {

enum ExitStatus { AllHalted = 0, Failure = 1, BadArguments = 2, BudgetSpent = 3 };

// Standard output and the transcript, written by every processor thread:
// one lock keeps each write and the line state it leaves together. Debug
// output goes to stderr only when asked for: a caller that never drains
// stderr would otherwise block the machine once the pipe is full.
class RunnerHost : public ConsoleHostServices {
public:
    RunnerHost(bool transcript, bool debug) : transcript(transcript), debug(debug) {}

    void debugOutput(std::string_view text) override {
        if (debug) ConsoleHostServices::debugOutput(text);
    }
    void standardOutput(std::string_view text) override {
        if (text.empty()) return;
        std::lock_guard lock(output);
        ConsoleHostServices::standardOutput(text);
        lineOpen = text.back() != '\n';
    }
    void characterPrinted(uint8_t code) override {
        if (!transcript) return;
        if (char c = transcriptCharacter(code)) {
            std::lock_guard lock(output);
            std::fputc(c, stdout);
            lineOpen = c != '\n';
        }
    }
    void closeLine() {
        std::lock_guard lock(output);
        if (lineOpen) std::fputc('\n', stdout);
        lineOpen = false;
    }

private:
    const bool transcript;
    const bool debug;
    std::mutex output;
    bool lineOpen = false;
};

bool allHalted(Machine& m) {
    for (int n = 1; n <= m.processorCount(); ++n)
        if (m.processor(n).runState.load(std::memory_order_acquire) != RunState::Halted) return false;
    return true;
}

// Continues the processors `running` marks (after Reset all of them; from
// an image those it holds running).
void continueThese(Machine& m, const std::vector<bool>& running) {
    if (std::find(running.begin(), running.end(), false) == running.end()) {
        m.continueAll();
        return;
    }
    for (int n = 1; n <= m.processorCount(); ++n)
        if (running[n - 1]) m.continueProcessor(n);
}

// What a deterministic run did to each processor n, at [n].
struct DeterministicCounts {
    std::vector<uint64_t> passes, instructions;
};

// Rounds of passes, one per processor that would execute, until none would
// or each has used its budget of instructions. A round is `slice`
// instructions of lockstep time: each processor runs that many in its pass.
// With a stagger, processor n is continued once (n-1) x stagger instructions
// of lockstep time have passed, the round before cut short to end there. A
// pass that executed nothing (at a breakpoint) counts as one instruction of
// the budget, as a pass of one instruction would.
ExitStatus runDeterministic(Machine& m, const RunnerOptions& o, const std::vector<bool>& running,
                            DeterministicCounts& counts) {
    int count = m.processorCount();
    uint64_t budget = *o.instructions, stagger = o.stagger;
    counts.passes.assign(count + 1, 0);
    counts.instructions.assign(count + 1, 0);
    std::vector<uint64_t> used(count + 1, 0);
    if (stagger == 0) continueThese(m, running);
    int released = stagger == 0 ? count : 0;
    for (uint64_t time = 0;;) {
        while (released < count && time >= uint64_t(released) * stagger) m.continueProcessor(++released);
        uint64_t length = o.slice;
        if (released < count) length = std::min(length, uint64_t(released) * stagger - time);
        bool any = false;
        for (int n = 1; n <= released; ++n) {
            Processor& p = m.processor(n);
            RunState s = p.runState.load(std::memory_order_relaxed);
            if ((s != RunState::Running && s != RunState::ContinueRequest) || used[n] >= budget) continue;
            uint64_t before = p.instructionsRun.load(std::memory_order_relaxed);
            m.runPassOn(n, uint32_t(std::min(length, budget - used[n])));
            uint64_t ran = p.instructionsRun.load(std::memory_order_relaxed) - before;
            used[n] += std::max<uint64_t>(ran, 1);
            counts.instructions[n] += ran;
            ++counts.passes[n];
            any = true;
        }
        if (!any && released == count) break;
        time += length;
    }
    // A processor that ran out of keys has asked to pause: one more pass
    // answers that, so it ends Paused like any paused processor.
    for (int n = 1; n <= count; ++n)
        if (m.processor(n).runState.load(std::memory_order_relaxed) == RunState::PauseRequest) m.runPassOn(n);
    return allHalted(m) ? AllHalted : BudgetSpent;
}

ExitStatus runThreaded(Machine& m, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!allHalted(m)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            m.holdAll();  // registers are read only from still processors; a halted one stays halted
            return allHalted(m) ? AllHalted : BudgetSpent;
        }
        // Until the first processor still running changes state, or 2 ms.
        for (int n = 1; n <= m.processorCount(); ++n) {
            std::atomic<RunState>& state = m.processor(n).runState;
            if (RunState s = state.load(std::memory_order_acquire); s != RunState::Halted) {
                waitForChange(state, s, 2);
                break;
            }
        }
    }
    return AllHalted;
}

// Runs the recording schedule until no processor executes, the budget of
// N x P instructions is spent, a replay reaches its recording's end or a
// check fails, or the seconds given run out (on host time, looked at between
// parts of the run). With a stagger, processor n is continued once the
// processors have executed (n-1) x stagger together.
ExitStatus runRecorded(RecordingSchedule& schedule, const RunnerOptions& o, const std::vector<bool>& running,
                       bool timeBound) {
    Machine& m = schedule.machine();
    int count = m.processorCount();
    uint64_t budget = o.instructions ? *o.instructions * uint64_t(count) : UINT64_MAX;
    int released = 0;
    auto releaseDue = [&] {
        while (released < count && (o.stagger == 0 || schedule.now().instructions >= uint64_t(released) * o.stagger))
            if (running[size_t(released++)]) schedule.continueProcessor(released);
    };
    if (!o.replay.empty()) released = count;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.seconds);
    constexpr uint64_t Part = uint64_t(1) << 24;
    for (;;) {
        releaseDue();
        uint64_t now = schedule.now().instructions;
        uint64_t until = std::min(budget, now + Part);
        if (released < count) until = std::min(until, uint64_t(released) * o.stagger);
        ScheduleResult r = schedule.run({RunGoal::Total, until, 1, false});
        switch (r.why) {
        case ScheduleStop::CheckFailed:
        case ScheduleStop::Failed: std::fprintf(stderr, "nimbrel-run: %s\n", r.message.c_str()); return Failure;
        case ScheduleStop::Reached:
            if (r.at.instructions >= budget) return allHalted(m) ? AllHalted : BudgetSpent;
            if (timeBound && std::chrono::steady_clock::now() >= deadline)
                return allHalted(m) ? AllHalted : BudgetSpent;
            continue;
        case ScheduleStop::Still:
            if (released < count) {
                // Nothing runs until the next release: it comes now.
                if (running[size_t(released++)]) schedule.continueProcessor(released);
                continue;
            }
            return allHalted(m) ? AllHalted : BudgetSpent;
        default: return allHalted(m) ? AllHalted : BudgetSpent;
        }
    }
}

// Serves GDB on a machine paused after Reset until the client detaches or
// kills it, or the seconds given run out.
ExitStatus runWithGdb(Machine& m, TraceLog& traceLog, const RunnerOptions& o) {
    std::string error;
    std::unique_ptr<GdbServer> server = GdbServer::start(m, traceLog, o.gdbHost, o.gdbPort, error);
    if (!server) {
        std::fprintf(stderr, "nimbrel-run: --gdb: %s\n", error.c_str());
        return Failure;
    }
    std::fprintf(stderr, "nimbrel-run: GDB server listening on %s\n", server->where().c_str());
    std::fflush(stderr);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.seconds);
    while (!server->finished() && (!o.secondsGiven || std::chrono::steady_clock::now() < deadline))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool finished = server->finished();
    server.reset();
    m.holdAll();
    return finished || allHalted(m) ? AllHalted : BudgetSpent;
}

void printRegisters(Machine& m) {
    auto list = [](const uint32_t* cells, int n) {
        std::string s = "[";
        for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(cells[i]);
        return s + "]";
    };
    for (int n = 1; n <= m.processorCount(); ++n) {
        Processor& p = m.processor(n);
        std::printf("{\"processor\":%d,\"runState\":\"%s\",\"r15\":%u,\"usr\":%s,\"fiq\":%s,\"irq\":%s,\"svc\":%s}\n",
                    n, runStateName(p.runState.load(std::memory_order_acquire)), p.r15, list(p.userBank, 15).c_str(),
                    list(p.fiqBank, 7).c_str(), list(p.irqBank, 2).c_str(), list(p.svcBank, 2).c_str());
    }
}

// The ROM table and start address of the options, then Reset: AllHalted
// when that went well, else the exit status.
int resetWithOptions(Machine& m, const RunnerOptions& o, RunnerHost& host) {
    std::string error;
    if (!applyRomOptions(o, m, error)) {
        std::fprintf(stderr, "nimbrel-run: %s\n", error.c_str());
        return BadArguments;
    }
    std::vector<RomFailure> failures = m.resetMachine();
    if (!failures.empty()) {
        std::fprintf(stderr, "nimbrel-run: %s", describeRomFailures(failures, m).c_str());
        return BadArguments;
    }
    for (const RomRow& row : m.romRows) {
        std::optional<uint64_t> size = row.enabled ? host.fileSize(row.path) : std::nullopt;
        if (size && *size > m.memorySize())
            std::fprintf(stderr,
                         "nimbrel-run: ROM '%s' has %llu bytes, more than the whole memory (%u bytes): only what "
                         "fits from %d was loaded\n",
                         row.path.c_str(), (unsigned long long)*size, m.memorySize(), row.address);
    }
    return AllHalted;
}

int run(const RunnerOptions& o) {
    RunnerHost host(o.transcript, o.debugOutput);
    TraceLog traceLog;
    MachineConfig config;
    std::string error;
    if (!machineConfigFrom(o, config, error)) {
        std::fprintf(stderr, "nimbrel-run: %s\n", error.c_str());
        return BadArguments;
    }
    MachineImage image;
    Recording recording;
    bool recorded = !o.record.empty() || !o.replay.empty();
    if (!o.replay.empty()) {
        if (!readRecordingFile(host, o.replay, recording, image, error)) {
            std::fprintf(stderr, "nimbrel-run: can't replay the recording '%s': %s\n", o.replay.c_str(), error.c_str());
            return BadArguments;
        }
        config = configForImage(image, config);
    } else if (!o.loadImage.empty()) {
        if (!readImageFile(host, o.loadImage, image, error)) {
            std::fprintf(stderr, "nimbrel-run: can't load the machine image '%s': %s\n", o.loadImage.c_str(),
                         error.c_str());
            return BadArguments;
        }
        config = configForImage(image, config);
    }
    Threading threading = o.instructions || recorded ? Threading::Manual : Threading::HostThreads;
    std::unique_ptr<Machine> machine = Machine::build(config, host, traceLog, threading, error);
    if (!machine) {
        std::fprintf(stderr, "nimbrel-run: %s\n", error.c_str());
        bool setupFault = firstFailingSetupRule(config) || sizeProblem(config);
        return setupFault ? BadArguments : Failure;
    }
    Machine& m = *machine;
    m.setPace(o.pace);
    std::vector<bool> running(size_t(m.processorCount()), true);
    ScheduleSettings settings;
    settings.slice = o.slice;
    settings.historyBytes = o.historyMB << 20;
    std::unique_ptr<RecordingSchedule> schedule;
    if (!o.replay.empty()) {
        schedule = RecordingSchedule::replay(m, std::move(recording), image, settings, error);
        if (!schedule) {
            std::fprintf(stderr, "nimbrel-run: can't replay the recording '%s': %s\n", o.replay.c_str(), error.c_str());
            return Failure;
        }
        image.memory = {};
    } else if (!o.loadImage.empty()) {
        applyImage(m, image);
        for (int n = 1; n <= m.processorCount(); ++n)
            running[n - 1] = image.processors[n - 1].runState == RunState::Running;
        image.memory = {};
    } else if (int status = resetWithOptions(m, o, host); status != AllHalted) {
        return status;
    }
    if (o.replay.empty()) {
        m.shared().pauseWhenKeysRunOut = o.instructions.has_value() || recorded;
        for (char c : o.keys)
            if (!queueKeyCode(m.shared().keys, uint8_t(c))) {
                std::fprintf(stderr, "nimbrel-run: more than %d keys queued\n", KeyBufferSize);
                return BadArguments;
            }
    }
    if (!o.record.empty()) {
        schedule = RecordingSchedule::record(m, image.extended, settings, error);
        if (!schedule) {
            std::fprintf(stderr, "nimbrel-run: can't record: %s\n", error.c_str());
            return Failure;
        }
        // Under GDB nothing runs until it continues: the processors stand
        // continued at the start of the recording.
        if (o.gdb)
            for (int n = 1; n <= m.processorCount(); ++n)
                if (running[size_t(n - 1)]) schedule->continueProcessor(n);
    }

    DeterministicCounts counts;
    ExitStatus status;
    if (schedule && !o.gdb) {
        status = runRecorded(*schedule, o, running, o.secondsGiven || (!o.instructions && o.replay.empty()));
    } else if (o.instructions) {
        status = runDeterministic(m, o, running, counts);
    } else if (o.gdb) {
        status = runWithGdb(m, traceLog, o);
    } else {
        continueThese(m, running);
        status = runThreaded(m, o.seconds);
    }
    std::fflush(stdout);

    if (o.countPasses && o.instructions)
        for (int n = 1; n <= m.processorCount(); ++n)
            std::fprintf(stderr, "passes %d %llu\ninstructions %d %llu\n", n, (unsigned long long)counts.passes[n], n,
                         (unsigned long long)counts.instructions[n]);
    if (o.registers) {
        host.closeLine();
        printRegisters(m);
    }
    if (o.trace)
        for (const std::string& line : traceLog.lines()) std::fprintf(stderr, "%s\n", line.c_str());
    if (!o.screenshot.empty()) {
        IndexedFrame frame = screenFrame(m);
        if (!writeScreenFile(screenFileFormatFor(o.screenshot), o.screenshot, frame.pixels, frame.width,
                             frame.height)) {
            std::fprintf(stderr, "nimbrel-run: can't write the screenshot '%s'\n", o.screenshot.c_str());
            return Failure;
        }
    }
    if (!o.record.empty() && !schedule->save(o.record, error)) {
        std::fprintf(stderr, "nimbrel-run: can't write the recording '%s': %s\n", o.record.c_str(), error.c_str());
        return Failure;
    }
    if (!o.saveImage.empty() && !saveImageFile(m, image.extended, o.saveImage, error)) {
        std::fprintf(stderr, "nimbrel-run: can't save the machine image '%s': %s\n", o.saveImage.c_str(),
                     error.c_str());
        return Failure;
    }
    std::fflush(stdout);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    ignoreFileSizeSignal();
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    std::optional<RunnerOptions> options = parseRunnerOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "nimbrel-run: %s\n", error.c_str());
        return BadArguments;
    }
    if (options->help) {
        std::fputs(runnerUsage().c_str(), stdout);
        return AllHalted;
    }
    if (options->version) {
        std::fputs(versionLine("nimbrel-run").c_str(), stdout);
        return AllHalted;
    }
    try {
        return run(*options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nimbrel-run: %s\n", e.what());
        return Failure;
    }
}

/*
 * Condenses the processors, the screen and the recording into short status phrases. Processors are
 * numbered from 1, and their states and counts are read one after another with relaxed atomics, so
 * the result for a running machine is a sample, not a picture of one instant. The summary and the
 * test for a running processor share one mapping from run states to shown states, so both agree on
 * what counts as running.
 */
#include "frontend/MachineStatus.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "machine/Machine.h"
#include "os/ScreenModes.h"

namespace nimbrel {

namespace {

// The states as a user sees them: a request not yet answered counts as the
// state it asks for.
enum Shown { Running, Paused, AtBreakpoint, Halted, Stopped, ShownCount };
constexpr std::array<const char*, ShownCount> shownNames = {"running", "paused", "at a breakpoint", "halted",
                                                            "stopped"};

// Executing states are taken out first, so the switch sees only the others; one without a case of
// its own reads as paused.
Shown shown(RunState state) {
    if (executes(state)) return Running;
    switch (state) {
    case RunState::AtBreakpoint: return AtBreakpoint;
    case RunState::Halted: return Halted;
    case RunState::Stopped:
    case RunState::QuitRequest: return Stopped;
    default: return Paused;
    }
}

}  // namespace

std::string runStateSummary(const Machine& machine) {
    std::array<int, ShownCount> counts{};
    for (int n = 1; n <= machine.processorCount(); ++n)
        ++counts[shown(machine.processor(n).runState.load(std::memory_order_relaxed))];
    std::array<int, ShownCount> order{Running, Paused, AtBreakpoint, Halted, Stopped};
    // The sort is stable, so equal counts keep the order listed above: 2 halted and 2 paused give
    // "2 paused, 2 halted".
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return counts[a] > counts[b]; });
    if (counts[order[0]] == machine.processorCount()) return shownNames[order[0]];
    std::string text;
    for (int s : order)
        if (counts[s] > 0) text += (text.empty() ? "" : ", ") + std::to_string(counts[s]) + " " + shownNames[s];
    return text;
}

uint64_t instructionsRun(const Machine& machine) {
    uint64_t total = 0;
    for (int n = 1; n <= machine.processorCount(); ++n)
        total += machine.processor(n).instructionsRun.load(std::memory_order_relaxed);
    return total;
}

double mips(uint64_t before, uint64_t after, double seconds) {
    // A count that went backwards would wrap in the unsigned subtraction, and an empty interval
    // would divide by zero.
    if (seconds <= 0 || after < before) return 0;
    return double(after - before) / seconds / 1e6;
}

bool anyProcessorRuns(const Machine& machine) {
    for (int n = 1; n <= machine.processorCount(); ++n)
        if (shown(machine.processor(n).runState.load(std::memory_order_relaxed)) == Running) return true;
    return false;
}

std::string screenModeText(const Machine& machine) {
    const ScreenGeometry& screen = machine.shared().screen;
    int w = screen.w(), h = screen.h();
    std::string size = std::to_string(w) + " x " + std::to_string(h);
    const ScreenMode* mode = findScreenModeOfSize(w, h);
    return mode ? "Mode " + std::to_string(mode->number) + ", " + size : size;
}

std::string shortCount(uint64_t count) {
    constexpr const char* scales[] = {"K", "M", "G", "T"};
    if (count < 1000) return std::to_string(count);
    double value = double(count);
    size_t scale = 0;
    // The test on the scale index stops at the last unit: larger counts stay in T and grow more
    // digits.
    for (value /= 1000; value >= 999.95 && scale + 1 < std::size(scales); ++scale) value /= 1000;
    char text[32];
    // The limit is 99.95 because one decimal would round it up to "100.0": 99960 prints as "100
    // K".
    std::snprintf(text, sizeof text, value < 99.95 ? "%.1f %s" : "%.0f %s", value, scales[scale]);
    return text;
}

std::string recordingStatusText(bool replaying, uint64_t instructions, uint64_t historyBytes) {
    // Megabytes with a tenth below ten of them, whole ones above.
    double megabytes = double(historyBytes) / double(1 << 20);
    char bytes[32];
    // The same rounding guard one digit lower: 9.96 prints as "10", not "10.0".
    std::snprintf(bytes, sizeof bytes, megabytes < 9.95 ? "%.1f" : "%.0f", megabytes);
    return std::string(replaying ? "replaying: " : "recording: ") + shortCount(instructions) + " instructions, " +
           bytes + " MB of history";
}

std::string replayEndedText(uint64_t instructions) {
    return "replay ended at " + std::to_string(instructions) + " instructions";
}

}  // namespace nimbrel

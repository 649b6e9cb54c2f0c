#pragma once
// What a status line says about a running machine: the processors' run
// states in a few words, the instructions they have run, and the screen.

#include <cstdint>
#include <string>

namespace nimbrel {

class Machine;

// "running", "paused", "at a breakpoint", "halted" when every processor is
// in that state; otherwise each state with its count, most common first
// ("3 running, 1 at a breakpoint").
std::string runStateSummary(const Machine& machine);

// The sum of every processor's instruction count.
uint64_t instructionsRun(const Machine& machine);

// Millions of instructions a second between two counts `seconds` apart.
double mips(uint64_t before, uint64_t after, double seconds);

// Whether any processor executes (or has been asked to): the speed of a
// machine where none does is 0, whatever it ran before it stopped.
bool anyProcessorRuns(const Machine& machine);

// "Mode 21, 640 x 512" (the size alone when no mode has it).
std::string screenModeText(const Machine& machine);

// A count with three figures at most and its scale: "950", "12.5 K",
// "1.2 G" (K, M, G, T: powers of 1000).
std::string shortCount(uint64_t count);

// The status of a machine on the recording schedule: "recording: 1.2 G
// instructions, 96 MB of history", "replaying: ..." while the recorded
// future is replayed; the instructions are those the history spans.
std::string recordingStatusText(bool replaying, uint64_t instructions, uint64_t historyBytes);
// "replay ended at 123456 instructions".
std::string replayEndedText(uint64_t instructions);

}  // namespace nimbrel

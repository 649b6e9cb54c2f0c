/*
 * Carries a debugger's requests to the machine and the processors' stops back to the listeners. A
 * stopping processor fills its own record in publish and then raises the shared count. A listener
 * takes a cursor with listen, sleeps in waitForStop and collects with takeStops, at its own pace
 * because the cursor belongs to it. Register and memory writes look for a recording schedule first
 * and touch the machine directly when there is none.
 */
#include "machine/DebugTarget.h"

#include "machine/RecordingSchedule.h"

#include <algorithm>

#include "machine/Machine.h"

namespace nimbrel {

namespace {

// What a processor that ran in `ranIn` and now holds `stoppedIn` stopped
// for; read on its own thread, where its stop report is its own.
StopWhy whyStopped(const Processor& p, RunState ranIn, RunState stoppedIn) {
    // ranIn decides only the Paused case: after a StepRequest the step is complete, after anything
    // else it was a pause.
    switch (stoppedIn) {
    case RunState::AtBreakpoint:
        return p.debug.stop.reason == StopReason::Watchpoint ? StopWhy::Watchpoint : StopWhy::Breakpoint;
    case RunState::Halted: return StopWhy::Halted;
    case RunState::Paused: return ranIn == RunState::StepRequest ? StopWhy::StepDone : StopWhy::Paused;
    default: return StopWhy::Paused;
    }
}

}  // namespace

const char* stopWhyName(StopWhy why) {
    // Indexed by StopWhy, so the names must keep the order of its values.
    static const char* const names[] = {"breakpoint", "watchpoint", "step done", "halted", "paused"};
    return names[uint32_t(why)];
}

void StopBoard::publish(void* context, Processor& p, RunState ranIn, RunState stoppedIn) {
    auto& board = *static_cast<StopBoard*>(context);
    Record& r = board.records[size_t(p.number - 1)];
    const StopReport& s = p.debug.stop;
    bool watched = stoppedIn == RunState::AtBreakpoint && s.reason == StopReason::Watchpoint;
    // In the order of StopEvent's fields after the processor number, since take fills the event by
    // position. pc() stands 8 bytes ahead, so 0x8008 is published as 0x8000. A stop without a
    // watchpoint gets zeros and NoOsCall, not the values of an older report.
    const uint32_t words[Words] = {uint32_t(whyStopped(p, ranIn, stoppedIn)),
                                   (p.pc() - 8) & PcMask,
                                   watched ? s.kind : 0,
                                   watched ? s.watchKind : 0,
                                   watched ? s.dataAddress : 0,
                                   watched ? s.watchStart : 0,
                                   watched ? s.instructionAddress : 0,
                                   watched ? s.oldValue : 0,
                                   watched ? s.newValue : 0,
                                   watched ? s.osCall : NoOsCall};
    // Only the processor's own thread writes its record, so a relaxed read is enough. A sequence
    // of 4 becomes 5 while the words change and 6 once they are whole; the fence keeps new words
    // from being seen without the odd value.
    uint32_t sequence = r.sequence.load(std::memory_order_relaxed);
    r.sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (int i = 0; i < Words; ++i) r.words[size_t(i)].store(words[i], std::memory_order_relaxed);
    r.sequence.store(sequence + 2, std::memory_order_release);
    // Raised after the record is complete, so a listener that sees the new count also finds the
    // stop.
    board.stops.fetch_add(1, std::memory_order_release);
    wakeWaiters(board.stops);
}

bool StopBoard::take(int n, uint32_t& seen, StopEvent& event) const {
    const Record& r = records[size_t(n - 1)];
    uint32_t words[Words];
    for (;;) {
        uint32_t before = r.sequence.load(std::memory_order_acquire);
        if (before == seen) return false;
        if (before & 1) continue;  // being written: a few stores away
        for (int i = 0; i < Words; ++i) words[i] = r.words[size_t(i)].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // A changed sequence means the words may mix two stops, so they are read again; seen moves
        // on only with a whole copy.
        if (r.sequence.load(std::memory_order_relaxed) != before) continue;
        seen = before;
        break;
    }
    event = {n,        StopWhy(words[0]), words[1], words[2], words[3], words[4],
             words[5], words[6],          words[7], words[8], words[9]};
    return true;
}

void StopBoard::wait(uint32_t seenCount, int ms) const { waitForChange(stops, seenCount, ms); }

int DebugTarget::processorCount() const { return machine.processorCount(); }
uint32_t DebugTarget::memorySize() const { return machine.memorySize(); }
Processor& DebugTarget::processor(int n) const { return machine.processor(n); }

void DebugTarget::pause(int n) {
    machine.pauseProcessor(n);
    settle();
}

void DebugTarget::resume(int n) { machine.continueProcessor(n); }

void DebugTarget::step(int n) {
    machine.stepProcessor(n);
    settle();
}

void DebugTarget::pauseAll() {
    machine.pauseAll();
    settle();
}

void DebugTarget::holdAll() {
    machine.holdAll();
    settle();
}

// The count is read before the processor is checked, so a stop told in between changes it and the
// wait ends at once. The state is read afresh each round, so a processor set running meanwhile is
// not waited for.
void DebugTarget::settle() const {
    for (int n = 1; n <= processorCount(); ++n) {
        const Processor& p = processor(n);
        // The telling follows the stop within a few instructions of its
        // thread; a stop is told by then, so the wait is on the count.
        for (uint32_t count = board.count();
             p.stopUntold.load(std::memory_order_acquire) != 0 && !nimbrel::executes(state(n)); count = board.count())
            board.wait(count, 1);
    }
}
void DebugTarget::resume(const std::vector<RunState>& requests) { machine.resume(requests); }

RunState DebugTarget::state(int n) const { return processor(n).runState.load(std::memory_order_acquire); }

uint32_t DebugTarget::r15(int n) const { return processor(n).r15; }
// On the recording schedule a write is an outside event: recorded, and it
// drops a replayed future.
void DebugTarget::setR15(int n, uint32_t value) {
    if (RecordingSchedule* s = schedule())
        s->writeRegister(n, 15, value);
    else
        processor(n).r15 = value;
}
uint32_t DebugTarget::bankedRegister(int n, uint32_t mode, int r) const {
    return *processor(n).registerMap[mode & ModeMask][r];
}
uint32_t DebugTarget::currentRegister(int n, int r) const { return processor(n).reg(unsigned(r)); }
void DebugTarget::setCurrentRegister(int n, int r, uint32_t value) {
    if (RecordingSchedule* s = schedule())
        s->writeRegister(n, uint32_t(r), value);
    else
        processor(n).reg(unsigned(r)) = value;
}

bool DebugTarget::readMemory(uint32_t address, uint32_t length, std::string& bytes) const {
    // Added in 64 bits so the sum cannot wrap: address 0xFFFFFFFC with length 8 gives 0x100000004
    // and is refused, where 32 bits would give 4.
    if (uint64_t(address) + length > machine.memorySize()) return false;
    bytes.assign(reinterpret_cast<const char*>(machine.bytes()) + address, length);
    return true;
}

bool DebugTarget::writeMemory(uint32_t address, std::string_view bytes) {
    if (uint64_t(address) + bytes.size() > machine.memorySize()) return false;
    if (RecordingSchedule* s = schedule())
        return s->writeMemory(address, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    std::copy(bytes.begin(), bytes.end(), machine.bytes() + address);
    return true;
}

void DebugTarget::setBreakpoint(int n, uint32_t address) {
    processor(n).breakpoint.store(address, std::memory_order_release);
}

uint32_t DebugTarget::breakpointBox(int n) const { return processor(n).breakpoint.load(std::memory_order_relaxed); }

bool DebugTarget::addBreakpoint(int n, uint32_t address) {
    // Keeps two debuggers from editing the points at once. breakpoints() does not take this lock
    // and relies on the slots being atomic.
    std::lock_guard lock(debugEdits);
    return nimbrel::addBreakpoint(processor(n).debugPoints, address);
}

bool DebugTarget::removeBreakpoint(int n, uint32_t address) {
    std::lock_guard lock(debugEdits);
    return nimbrel::removeBreakpoint(processor(n).debugPoints, address);
}

bool DebugTarget::addWatchpoint(int n, uint32_t start, uint32_t length, WatchKind kind) {
    std::lock_guard lock(debugEdits);
    return nimbrel::addWatchpoint(processor(n).debugPoints, start, length, kind);
}

bool DebugTarget::removeWatchpoint(int n, uint32_t start, uint32_t length, WatchKind kind) {
    std::lock_guard lock(debugEdits);
    return nimbrel::removeWatchpoint(processor(n).debugPoints, start, length, kind);
}

std::vector<uint32_t> DebugTarget::breakpoints(int n) const {
    const Processor& p = processor(n);
    std::vector<uint32_t> list;
    // The low two bits are dropped, so a box of 0x8002 is listed as 0x8000. An address in both the
    // box and the set appears twice.
    if (uint32_t box = p.breakpoint.load(std::memory_order_relaxed); box != NoBreakpoint) list.push_back(box & ~3u);
    for (const std::atomic<uint32_t>& slot : p.debugPoints.breakpoints)
        if (uint32_t a = slot.load(std::memory_order_relaxed); a != FreeSlot) list.push_back(a);
    return list;
}

StopCursor DebugTarget::listen() const {
    StopCursor cursor;
    // A sequence caught odd, say 5, differs from the 6 that ends the write, so that stop is still
    // delivered.
    for (int n = 1; n <= processorCount(); ++n) cursor.seen[size_t(n - 1)] = board.sequence(n);
    return cursor;
}

std::vector<StopEvent> DebugTarget::takeStops(StopCursor& cursor) const {
    std::vector<StopEvent> events;
    StopEvent e;
    for (int n = 1; n <= processorCount(); ++n)
        if (board.take(n, cursor.seen[size_t(n - 1)], e)) events.push_back(e);
    return events;
}

void DebugTarget::waitForStop(const StopCursor& cursor, int ms) const {
    // Read before the sequences: a stop published later changes the count and ends the wait, an
    // earlier one shows in the sequences. In the other order a stop between the two reads could go
    // unnoticed for the full ms.
    uint32_t count = board.count();
    for (int n = 1; n <= processorCount(); ++n)
        if (board.sequence(n) != cursor.seen[size_t(n - 1)]) return;
    board.wait(count, ms);
}

}  // namespace nimbrel

/*
 * Turns the windows' input into calls on the machine or on its recording schedule, whichever
 * attach() chose. On the schedule a run is started by startRun(), and its end is taken once, by
 * poll() or stopRun(), into `ended`; runPending tells that one is still owed. Changes that need
 * the machine still follow one pattern: stopRun(), the change, then startRun() if a run was cut
 * short. Plain input just goes in and calls resumeIfStill().
 */
#include "desktop/MachineInput.h"

#include "frontend/MemoryDump.h"

namespace nimbrel {

// A run of the schedule left behind is forgotten here, not ended, so it must be stopped before.
void MachineInput::attach(Machine& machine, RecordingSchedule* schedule) {
    target = &machine;
    recorder = schedule;
    runPending = false;
    ended.reset();
}

void MachineInput::keyDown(uint32_t hostKey) {
    if (!recorder) {
        SharedOsState& os = target->shared();
        nimbrel::keyDown(os.keyboard, os.keys, hostKey);
        return;
    }
    recorder->keyDown(hostKey);
    resumeIfStill();
}

void MachineInput::keyUp(uint32_t hostKey) {
    if (!recorder) return nimbrel::keyUp(target->shared().keyboard, hostKey);
    recorder->keyUp(hostKey);
    resumeIfStill();
}

bool MachineInput::queueKey(uint8_t code) {
    if (!recorder) return queueKeyCode(target->shared().keys, code);
    bool queued = recorder->queueKey(code);
    resumeIfStill();
    return queued;
}

int MachineInput::queuedKeys() const { return queuedKeyCount(target->shared().keys); }

void MachineInput::mouseMove(int cx, int cy, int clientWidth, int clientHeight) {
    SharedOsState& os = target->shared();
    if (!recorder) return nimbrel::mouseMove(os.mouse, os.screen, cx, cy, clientWidth, clientHeight);
    // The position the machine's own mapping gives, sent as an event.
    MouseState mapped;
    // Starts from the last position sent, so that a mapping that leaves it alone compares equal
    // below and sends no event.
    mapped.x.store(mouseX, std::memory_order_relaxed);
    mapped.y.store(mouseY, std::memory_order_relaxed);
    nimbrel::mouseMove(mapped, os.screen, cx, cy, clientWidth, clientHeight);
    int32_t x = mapped.x.load(std::memory_order_relaxed), y = mapped.y.load(std::memory_order_relaxed);
    if (x == mouseX && y == mouseY) return;
    mouseX = x;
    mouseY = y;
    recorder->mouse(mouseX, mouseY, mouseButtons());
    resumeIfStill();
}

void MachineInput::mouseButton(MouseButton button, bool down) {
    if (!recorder) return nimbrel::mouseButton(target->shared().mouse, button, down);
    held[int(button)] = down;
    recorder->mouse(mouseX, mouseY, mouseButtons());
    resumeIfStill();
}

// Bit 0 left, 1 middle, 2 right.
uint32_t MachineInput::mouseButtons() const {
    // Left and right held give 1 | 4 = 5.
    return uint32_t(held[0]) | uint32_t(held[1]) << 1 | uint32_t(held[2]) << 2;
}

bool MachineInput::writeMemoryWord(uint32_t address, uint32_t value) {
    if (!recorder) return nimbrel::writeMemoryWord(*target, address, value);
    bool wasRunning = stopRun();
    // Lowest byte first: 0x11223344 goes in as 44 33 22 11, at 0x8004 when the address is 0x8006.
    std::vector<uint8_t> bytes{uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    bool written = recorder->writeMemory(address & ~3u, bytes);
    // stopRun() does not count a run that had already ended Still as running, so resumeIfStill()
    // picks that case up.
    if (wasRunning)
        startRun();
    else
        resumeIfStill();
    return written;
}

std::vector<RomFailure> MachineInput::reset() {
    if (!recorder) return target->resetMachine();
    // The schedule ends a run to reset; one that went goes on after.
    bool wasRunning = stopRun();
    std::vector<RomFailure> failures = recorder->reset();
    if (wasRunning)
        startRun();
    else
        resumeIfStill();
    return failures;
}

void MachineInput::continueProcessor(int n) {
    if (!recorder) return target->debugTarget().resume(n);
    // One at a breakpoint of the schedule's goes on past it in the run.
    if (target->debugTarget().state(n) == RunState::Paused) recorder->continueProcessor(n);
    startRun();
}

void MachineInput::pauseProcessor(int n) {
    if (!recorder) return target->debugTarget().pause(n);
    bool wasRunning = stopRun();
    if (recorder->replaysFuture()) return;
    recorder->pauseProcessor(n);
    if (wasRunning) startRun();  // the others go on
}

// One more instruction of processor n; on the schedule the others that
// run go with it, and go on after it when a run went.
void MachineInput::stepProcessor(int n) {
    if (!recorder) return target->debugTarget().step(n);
    if (executes(n)) return;
    bool wasRunning = stopRun();
    // The goal is a total, not a distance: with 500 executed the run ends at 501.
    RunGoal goal{RunGoal::Processor, recorder->executed(n) + 1, n};
    ended = recorder->run(goal);
    if (wasRunning) startRun();
}

void MachineInput::continueAll() {
    if (!recorder) return target->continueAll();
    for (int n = 1; n <= target->processorCount(); ++n)
        if (target->debugTarget().state(n) == RunState::Paused) recorder->continueProcessor(n);
    startRun();
}

void MachineInput::pauseAll() {
    if (!recorder) return target->pauseAll();
    bool wasRunning = stopRun();
    if (recorder->replaysFuture()) return;
    for (int n = 1; n <= target->processorCount(); ++n)
        if (target->debugTarget().executes(n)) recorder->pauseProcessor(n);
    if (wasRunning) startRun();  // it ends with every processor still
}

bool MachineInput::standsStill() {
    if (!recorder) return false;
    poll();
    return !runPending;
}

bool MachineInput::executes(int n) { return target->debugTarget().executes(n) && !standsStill(); }

void MachineInput::poll() {
    ScheduleResult result;
    // A wait of 0 only looks; the end stays untaken while the run goes.
    if (!recorder || !runPending || !recorder->waitForResult(0, result)) return;
    runPending = false;
    ended = result;
}

void MachineInput::startRun() {
    // A run that ended unnoticed must not count as going, or no new one would start.
    poll();
    if (runPending) return;
    ended.reset();
    recorder->start(RunGoal{});
    runPending = true;
}

bool MachineInput::stopRun() {
    poll();
    if (!runPending) return false;
    recorder->interrupt();
    ScheduleResult result;
    while (!recorder->waitForResult(100, result)) {}
    runPending = false;
    ended = result;
    // The run may end on its own before the interrupt reaches it, which is why the reason decides
    // the return value.
    return result.why == ScheduleStop::Interrupted;
}

void MachineInput::resumeIfStill() {
    poll();
    // Only Still qualifies: a run cut short by stopRun() or a move back leaves the machine
    // standing until it is continued.
    if (!runPending && ended && ended->why == ScheduleStop::Still) startRun();
}

// This and the two moves below need a schedule: they have no path for host threads. The result is
// kept in `ended` as well as returned.
ScheduleResult MachineInput::stepBack(int n) {
    stopRun();
    return *(ended = recorder->stepBack(n));
}

ScheduleResult MachineInput::continueBack() {
    stopRun();
    return *(ended = recorder->continueBack());
}

ScheduleResult MachineInput::goTo(uint64_t instructions) {
    stopRun();
    return *(ended = recorder->goTo(instructions));
}

}  // namespace nimbrel

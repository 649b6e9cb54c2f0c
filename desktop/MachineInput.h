#pragma once
// The one way the desktop's windows send outside input to the machine:
// keys, the mouse, typed text, memory and register writes, Reset and run
// control. While the machine is on the recording schedule everything goes
// through the schedule (so that it is recorded and takes effect between
// passes); otherwise straight to the machine. On the schedule, a run that
// ended with every processor still starts again when input arrives, and
// Continue of a processor starts a run when none goes.

#include <cstdint>
#include <optional>
#include <vector>

#include "machine/Machine.h"
#include "machine/RecordingSchedule.h"
#include "os/Keyboard.h"

namespace nimbrel {

class MachineInput {
public:
    explicit MachineInput(Machine& machine) : target(&machine) {}

    // The machine the input goes to, and the schedule it runs on (null:
    // host threads).
    void attach(Machine& machine, RecordingSchedule* schedule);
    Machine& machine() const { return *target; }
    RecordingSchedule* schedule() const { return recorder; }
    bool recording() const { return recorder != nullptr; }

    void keyDown(uint32_t hostKey);
    void keyUp(uint32_t hostKey);
    // A key code typed (a paste); false when the key buffer is full.
    bool queueKey(uint8_t code);
    // Codes waiting in the machine's key buffer.
    int queuedKeys() const;
    // The pointer at (cx, cy) of a client area of clientWidth x clientHeight
    // showing the whole frame; a button pressed or released.
    void mouseMove(int cx, int cy, int clientWidth, int clientHeight);
    void mouseButton(MouseButton button, bool down);
    // The little-endian word at address & ~3; false when nothing was
    // written (outside memory, or the machine does not stand still for it).
    bool writeMemoryWord(uint32_t address, uint32_t value);
    std::vector<RomFailure> reset();

    // Run control, as the menu and the Debug window ask for it. While the
    // schedule replays a recorded future a pause only ends the run where it
    // stands, which keeps the future (pausing processors would drop it).
    void continueProcessor(int n);
    void pauseProcessor(int n);
    void stepProcessor(int n);
    void continueAll();
    void pauseAll();

    // On the schedule: takes in the end of the run going, if it ended.
    void poll();
    // Whether a run goes on the schedule (as last polled).
    bool runGoing() const { return runPending; }
    // On the schedule with no run going: every processor stands still,
    // whatever its run state says (going back leaves those that ran then
    // Running), so its registers may be read and written.
    bool standsStill();
    // Processor n executes and so its registers are its own.
    bool executes(int n);
    // How the last run or move on the schedule ended; nullopt while one goes
    // or before the first.
    const std::optional<ScheduleResult>& lastEnd() const { return ended; }
    // Starts a Continue run, unless one goes.
    void startRun();
    // Ends the run going, if any, and waits for it; true when one was
    // interrupted (false when none went or it had ended on its own).
    bool stopRun();
    // The schedule's going back and its moves, each a stop that the machine
    // stands at until it is continued.
    ScheduleResult stepBack(int n);
    ScheduleResult continueBack();
    ScheduleResult goTo(uint64_t instructions);

private:
    // After input on the schedule: a run that ended Still goes on.
    void resumeIfStill();
    uint32_t mouseButtons() const;

    Machine* target;
    RecordingSchedule* recorder = nullptr;
    bool runPending = false;  // a run was started and its end not taken
    std::optional<ScheduleResult> ended;
    int32_t mouseX = 0, mouseY = 0;
    bool held[3] = {false, false, false};  // left, middle, right
};

}  // namespace nimbrel

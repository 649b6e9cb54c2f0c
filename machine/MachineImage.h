#pragma once
// Machine images: the whole emulated machine in one file (the format is
// docs/machine-image.md). Saving holds the processors still for the moment
// it takes and lets them go on as they were; loading reads and checks the
// whole file before anything of the machine changes.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/Machine.h"
#include "os/Keyboard.h"
#include "os/OsContext.h"
#include "os/VduDriver.h"

namespace nimbrel {

constexpr uint32_t ImageVersion = 2;  // the one written; version 1 is read too

// The On and Trace boxes of the six groups of extended instructions, kept by
// the desktop program and carried in its images.
using ExtendedGroupFlags = std::array<int32_t, 6>;
struct ExtendedSettings {
    ExtendedGroupFlags on{1, 1, 1, 1, 1, 1};
    ExtendedGroupFlags trace{0, 0, 0, 0, 1, 0};
    bool operator==(const ExtendedSettings&) const = default;
};

inline bool operator==(const EnvironmentHandler& a, const EnvironmentHandler& b) {
    return a.address == b.address && a.workspace == b.workspace && a.buffer == b.buffer;
}
inline bool operator==(const RomRow& a, const RomRow& b) {
    return a.path == b.path && a.address == b.address && a.enabled == b.enabled;
}

// One processor as the image holds it: registers of every bank, R15, the
// run state it was in before the save held it, and its OS context.
struct ProcessorImage {
    RunState runState = RunState::Paused;  // Paused, Halted, AtBreakpoint or Running
    int32_t resetRequest = 0;
    uint32_t breakpoint = NoBreakpoint;
    uint32_t r15 = 0;
    std::array<uint32_t, 15> userBank{};
    std::array<uint32_t, 7> fiqBank{};
    std::array<uint32_t, 2> irqBank{};
    std::array<uint32_t, 2> svcBank{};
    int32_t pcWritten = 0;
    ExceptionKind pendingException = ExceptionKind::None;
    int32_t haltPending = 0;

    int32_t escapeFlag = 0;
    int32_t vduBank = 1;
    int32_t graphicsColour = 0;
    int32_t textColour = 0;
    int32_t cursorColumn = 0;
    int32_t cursorRow = 0;
    std::array<EnvironmentHandler, EnvironmentHandlerCount> handlers{};
    std::vector<uint8_t> glyphs;       // CharacterSetSize bytes
    uint64_t countedMicroseconds = 0;  // its clock, in machines stepped without threads
    uint64_t vsyncDue = 0;             // the sync a counted OS_Byte 19 waits for, 0 for none
    // An OS_ReadLine's line half read while its call runs again for keys
    // (SharedOsState::keyWaitsRunAgain): whether there is one, and how many
    // characters of it are in the buffer (none in a version 1 file).
    int32_t lineInProgress = 0;
    int32_t lineTaken = 0;

    bool operator==(const ProcessorImage&) const = default;
};

// The machine-wide OS state.
struct SharedImage {
    int32_t screenWidth = 640, screenHeight = 512, bytesPerPixel = 1;
    int32_t vduCount = 0;
    std::array<uint8_t, VduQueueCapacity> vduBytes{};
    int32_t lastX = 0, lastY = 0, previousX = 0, previousY = 0;
    int32_t keyCount = 0;
    std::array<int32_t, KeyBufferSize> keyCodes{};
    int32_t shiftDown = 0;
    int32_t mouseX = 0, mouseY = 0, mouseLeft = 0, mouseMiddle = 0, mouseRight = 0;
    int32_t mousePressed = 0;       // the buttons pressed since the program last read them (none in a version 1 file)
    uint64_t hostMicroseconds = 0;  // host time since the machine was built, as programs read it

    bool operator==(const SharedImage&) const = default;
};

struct MachineImage {
    // The four setup values; the host-side paths stay those of the running
    // program.
    int32_t mainMemoryKB = 0, screenMemoryKB = 0, highRomKB = 0, processorCount = 0;
    std::array<RomRow, RomRowCount> romRows{};
    int32_t startAddress = 0;
    ExtendedSettings extended;
    SharedImage shared;
    std::vector<ProcessorImage> processors;
    std::vector<uint8_t> memory;  // the whole block

    bool operator==(const MachineImage&) const = default;
};

// The whole machine as it stands, its processors held still meanwhile.
MachineImage captureImage(Machine& machine, const ExtendedSettings& extended);
// The same but for the memory, which `takeMemory` is given to read while the
// processors are held (the image's `memory` is left empty).
using MemoryReader = std::function<void(const uint8_t* memory, size_t size)>;
MachineImage captureImage(Machine& machine, const ExtendedSettings& extended, const MemoryReader& takeMemory);

// The file's bytes. `memory` (of image.memory's size when image.memory is
// empty, else ignored) is the block to store.
std::vector<uint8_t> encodeImage(const MachineImage& image, const uint8_t* memory = nullptr);
// The same with the memory (image.memory's size, or the machine's when it is
// empty) held apart: the source calls its reader with consecutive runs of
// bytes that together make it up.
using MemorySource = std::function<void(const MemoryReader& run)>;
std::vector<uint8_t> encodeImage(const MachineImage& image, const MemorySource& memory);

// Parses and checks a whole file. On any fault returns false with the reason
// in `error`; `image` is then unspecified.
bool decodeImage(const uint8_t* data, size_t size, MachineImage& image, std::string& error);

// Whether `machine` has the image's sizes and processor count, so that the
// image can be put into it without a rebuild.
bool imageFits(const Machine& machine, const MachineImage& image);
// The setup values of a machine built for the image: its sizes and count,
// the host-side paths of `base`.
MachineConfig configForImage(const MachineImage& image, const MachineConfig& base);

// Puts the machine into the image's state (imageFits must hold): every
// processor paused first, then registers, OS contexts, shared OS state,
// memory, ROM table and start address replaced. Processors the image holds
// running are left Paused; the others in the state the image gives.
void applyImage(Machine& machine, const MachineImage& image);
// The same but for the memory, which `fillMemory` writes whole (the image's
// `memory` is not read). `held`: the caller holds every processor still
// already (the recording schedule, whose one thread runs them), so nothing
// is asked of them and no pause is traced.
using MemoryWriter = std::function<void(uint8_t* memory, size_t size)>;
void applyImage(Machine& machine, const MachineImage& image, const MemoryWriter& fillMemory, bool held = false);

// Saves the whole machine to `path`: its processors are held still while the
// image is taken and go on as they were. False with the reason in `error`.
bool saveImageFile(Machine& machine, const ExtendedSettings& extended, const std::string& path, std::string& error);
// Reads and checks the image at `path`; nothing of any machine changes.
bool readImageFile(HostServices& host, const std::string& path, MachineImage& image, std::string& error);

}  // namespace nimbrel

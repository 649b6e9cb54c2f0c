#include "os/SwiDispatcher.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "os/Clock.h"
#include "os/HostFileTraffic.h"
#include "os/Keyboard.h"
#include "os/OsContext.h"
#include "os/Plotting.h"
#include "os/SharedOsState.h"
#include "os/VduDriver.h"
#include "platform/HostFiles.h"
#include "platform/HostServices.h"
#include "platform/TraceLog.h"

namespace nimbrel {

namespace {

constexpr size_t LineBufferSize = 512;
constexpr size_t SwiNameBufferSize = 256;
constexpr uint32_t DefaultLoadAddress = 0x8000;
constexpr uint32_t EnvironmentAddress = 0x800;

HostServices& host(OsContext& os) { return *os.shared->host; }

uint32_t screenAddress(const OsContext& os) { return uint32_t(os.screenBase - os.memoryBytes); }

// Sends bytes from `address` to the VDU stream up to (not including) a 0.
// Past readLimit osReadByte gives 0, so the loop always ends.
void writeString(OsContext& os, uint64_t address) {
    for (uint8_t b; (b = os.osReadByte(address)) != 0; ++address) vduWrite(os, b);
}

// Stores `length` bytes of `text` at `address`, each through the write check.
void storeBytes(OsContext& os, uint64_t address, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) os.osWriteByte(address + i, uint8_t(text[i]));
}

// OS_WriteC: R0 to the VDU stream.
void writeC(OsContext& os) { vduWrite(os, os.reg(0)); }

// OS_WriteS: the string follows the SWI in the code; execution resumes at
// the first word after its terminator.
void writeS(OsContext& os) {
    uint32_t start = (*os.r15 & PcMask) - 4;
    uint32_t length = 0;
    for (uint8_t b; (b = os.osReadByte(start + length)) != 0; ++length) vduWrite(os, b);
    uint32_t occupied = (length + 1 + 3) & ~3u;
    setPc(*os.processor, start + occupied);
}

// OS_Write0: the NUL-terminated string at R0; R0 is left as it was.
void write0(OsContext& os) { writeString(os, os.reg(0)); }

// OS_NewLine
void newLine(OsContext& os) {
    vduWrite(os, 10);
    vduWrite(os, 13);
}

// OS_ReadC: one key into R0, carry set (and R0 = 27) on escape; a call that
// runs again for its key leaves the registers as they were.
void readC(OsContext& os) {
    if (os.escapeFlag) {
        os.setCarry(true);
        os.reg(0) = 27;
        return;
    }
    int code = readKey(os);
    if (code == KeyCallRunsAgain) return;
    if (code == 3) {
        os.escapeFlag = 1;
        os.setCarry(true);
        os.reg(0) = 27;
        return;
    }
    os.reg(0) = uint32_t(code);
    os.setCarry(false);
}

// OS_CLI: the command is only reported, never executed.
void cli(OsContext& os) {
    char command[LineBufferSize];
    copyLine(os, command, sizeof command, os.reg(0));
    debugOutputf(host(os), "System call : %s\n", command);
}

// OS_Byte: reason R0, X in R1, Y in R2.
void osByte(OsContext& os) {
    uint32_t reason = os.reg(0);
    switch (reason) {
    case 19: waitForVsync(os); return;
    case 112:  // VDU bank
    case 113:  // display bank
        return;
    case 124: os.escapeFlag = 0; return;
    case 125: os.escapeFlag = 1; return;
    case 126:
        os.reg(1) = os.escapeFlag ? 0xFF : 0;
        os.escapeFlag = 0;
        return;
    case 128:  // every buffer reads as empty
        os.reg(2) = 0;
        os.reg(1) = 0;
        os.reg(0) = 0;
        return;
    case 129:
        if (os.reg(2) >= 128) {  // keyboard scan or version read
            os.reg(2) = 0;
            os.reg(1) = 0;
        } else if (os.escapeFlag) {
            os.reg(1) = 0;
            os.reg(2) = 27;
        } else {  // the timed read never finds a key
            os.reg(1) = 0xFFFFFFFF;
            os.reg(2) = 0xFF;
        }
        return;
    case 218: os.reg(1) = 0; return;
    default:
        debugOutputf(host(os), "UNKNOWN OS_BYTE: pc:%08X a:%d x:%d y:%d\n", os.swiAddress(), int32_t(reason),
                     int32_t(os.reg(1)), int32_t(os.reg(2)));
        return;
    }
}

// OS_Word: nothing is emulated.
void osWord(OsContext&) {}

// OS_File's one error: the file cannot be opened for a save or a load.
void cannotOpen(OsContext& os, bool save) {
    if (save)
        raiseError(os, 1, "Can't open file for writing");
    else
        raiseError(os, 2, "Can't open file for reading");
}

// OS_File reasons 0 and 10: R4..R5 (exclusive) to the host file. A block
// that is not inside readable memory is refused before the file is touched,
// and a save whose bytes do not all reach the file fails too, each reported
// like a file that cannot be opened.
void saveFile(OsContext& os, const std::string& name) {
    uint32_t start = os.reg(4), end = os.reg(5);
    bool inside = start <= end && end <= os.readLimit;
    if (inside) os.noteAccess(WatchRead, start, end);
    HostFileTraffic* traffic = os.shared->fileTraffic;
    const uint8_t* data = os.memoryBytes + (inside ? start : 0);
    size_t size = inside ? end - start : 0;
    if (!inside || !(traffic ? traffic->save(os, name, data, size) : saveHostFile(os, name, data, size)))
        cannotOpen(os, true);
}

// OS_File reasons 12, 14, 16 and 255: the file into memory at R2 (at
// 0x8000 when the low byte of R3 is set, once the file is open). The load
// may fill the high ROM area, so it is bounded by readLimit rather than
// writeLimit; an address beyond it reads nothing and fails like an open.
void loadFile(OsContext& os, const std::string& name) {
    uint32_t address = (os.reg(3) & 0xFF) != 0 ? DefaultLoadAddress : os.reg(2);
    bool inside = address < os.readLimit;
    uint32_t before[MaxWatchpoints];
    if (os.watch.active) os.watchedValues(before);
    HostFileTraffic* traffic = os.shared->fileTraffic;
    uint8_t* destination = inside ? os.memoryBytes + address : nullptr;
    size_t capacity = inside ? os.readLimit - address : 0;
    int64_t n =
        traffic ? traffic->load(os, name, destination, capacity) : loadHostFile(os, name, destination, capacity);
    if (n > 0) os.noteAccess(WatchWrite, address, uint64_t(address) + uint64_t(n), before);
    if (n >= 0) os.reg(2) = address;
    if (n < 0 || !inside) cannotOpen(os, false);
}

// OS_File: reason R0, file name at R1, a host file in the host files
// folder (loadHostFile).
void osFile(OsContext& os) {
    uint32_t reason = os.reg(0);
    bool save = reason == 0 || reason == 10;
    bool load = reason == 12 || reason == 14 || reason == 16 || reason == 255;
    if (!save && !load) return;
    char line[LineBufferSize];
    copyLine(os, line, sizeof line, os.reg(1));
    std::string name = line + std::strspn(line, " ");
    if (save)
        saveFile(os, name);
    else
        loadFile(os, name);
}

// OS_ReadLine
void readLineCall(OsContext& os) { readLine(os); }

// OS_GetEnv: the command line "BASIC" at 0x800, the top of main memory.
void getEnv(OsContext& os) {
    static constexpr char commandLine[] = "BASIC";
    os.reg(0) = EnvironmentAddress;
    storeBytes(os, EnvironmentAddress, commandLine, sizeof commandLine);
    os.reg(1) = screenAddress(os);
    os.reg(2) = EnvironmentAddress + 8;
}

// OS_Exit: to the exit handler, or halt this processor.
void exitCall(OsContext& os) {
    EnvironmentHandler& exit = os.handlers[ExitHandler];
    if (exit.address != 0) {
        enterHandler(*os.processor, exit.address);
        os.reg(12) = exit.workspace;
        return;
    }
    host(os).standardOutput("\nOS_EXIT with no handler - Halt!\n");
    haltProcessor(*os.processor);
}

// OS_EnterOS
void enterOs(OsContext& os) { *os.r15 |= SVC; }

// OS_Mouse: position scaled to 1280 x 1024 units, buttons in R2 (held now or
// pressed since the last OS_Mouse).
void mouse(OsContext& os) {
    MouseState& m = os.shared->mouse;
    int64_t width = std::max(os.shared->screen.w(), 1);
    int64_t height = std::max(os.shared->screen.h(), 1);
    os.reg(0) = uint32_t(int64_t(m.x.load(std::memory_order_relaxed)) * 1280 / width);
    os.reg(1) = uint32_t(int64_t(m.y.load(std::memory_order_relaxed)) * 1024 / height);
    os.reg(2) = readMouseButtons(m);
}

// OS_GenerateError: error block at R0 (number, then text).
void generateError(OsContext& os) {
    uint32_t block = os.reg(0);
    uint32_t number = os.osReadWord(block >> 2);
    char text[LineBufferSize];
    copyLine(os, text, sizeof text, uint64_t(block) + 4);
    if (os.handlers[ErrorHandler].address != 0) {
        raiseError(os, number, text);
        return;
    }
    debugOutputf(host(os), "\nERROR: %08X %s\n", number, text);
}

// OS_ReadVduVariables: whatever is asked for, the block at R1 gets the
// screen's address and size.
void readVduVariables(OsContext& os) {
    debugOutputf(host(os), "Registers %d, %d, %d\n", int32_t(os.reg(0)), int32_t(os.reg(1)), int32_t(os.reg(2)));
    host(os).debugOutput("Reading vdu variables\n");
    const ScreenGeometry& screen = os.shared->screen;
    uint32_t block = os.reg(1);
    os.osWriteWord(block >> 2, screenAddress(os));
    os.osWriteWord((uint64_t(block) + 4) >> 2, uint32_t(screen.h() * screen.bpp() * screen.w()));
}

// OS_SWINumberFromString: knows only the names programs ask for.
constexpr const char* swiNumberNames[] = {"OS_ReadVduVariables", "OS_Byte", "OS_ReadMonotonicTime"};

void swiNumberFromString(OsContext& os) {
    debugOutputf(host(os), "%d, %d, %d\n", int32_t(os.reg(0)), int32_t(os.reg(1)), int32_t(os.reg(2)));
    char name[SwiNameBufferSize];
    copyLine(os, name, sizeof name, os.reg(1));
    for (const char* known : swiNumberNames)
        if (std::strcmp(name, known) == 0) {
            os.reg(0) = findOsCall(std::string_view(known))->number;
            return;
        }
    debugOutputf(host(os), "OS Call unknown so cant find number : %s\n", name);
    os.reg(0) = 700;
}

// OS_ChangeEnvironment: handler R0 := R1..R3, the old values returned in R1..R3.
void changeEnvironment(OsContext& os) {
    uint32_t index = os.reg(0);
    if (index >= EnvironmentHandlerCount) return;
    EnvironmentHandler& h = os.handlers[index];
    EnvironmentHandler old = h;
    h = {os.reg(1), os.reg(2), os.reg(3)};
    os.reg(1) = old.address;
    os.reg(2) = old.workspace;
    os.reg(3) = old.buffer;
}

// OS_Plot
void plotCall(OsContext& os) { plot(os, os.reg(0), int32_t(os.reg(1)), int32_t(os.reg(2))); }

// OS_WriteN: R1 bytes from R0. A block running past readable memory stops
// at its end (one debug line) instead of sending the rest as zeros, so a
// wild count cannot keep the processor busy for billions of bytes.
void writeN(OsContext& os) {
    uint32_t address = os.reg(0);
    for (uint32_t left = os.reg(1); left > 0; --left, ++address) {
        if (address >= os.readLimit) {
            os.osReadByte(address);  // reports the bad address
            return;
        }
        vduWrite(os, os.osReadByte(address));
    }
}

// OS_ConvertHex8: R0 as eight hex digits and a NUL into the buffer at R1,
// at most R2 bytes; R0 := R1, R2 := bytes left.
void convertHex8(OsContext& os) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", os.reg(0));
    uint32_t buffer = os.reg(1);
    uint32_t room = os.reg(2);
    uint32_t n = std::min<uint32_t>(room, sizeof digits);
    os.reg(0) = buffer;
    storeBytes(os, buffer, digits, n);
    os.reg(2) = room - n;
}

// In ascending numbers; every number is below 256, so one direct-indexed
// table serves the dispatch.
constexpr OsCall calls[] = {
    {0x00, "OS_WriteC", writeC, true},
    {0x01, "OS_WriteS", writeS, true},
    {0x02, "OS_Write0", write0, true},
    {0x03, "OS_NewLine", newLine, true},
    {0x04, "OS_ReadC", readC, true},
    {0x05, "OS_CLI", cli, true},
    {0x06, "OS_Byte", osByte, true},
    {0x07, "OS_Word", osWord, true},
    {0x08, "OS_File", osFile, true},
    {0x0E, "OS_ReadLine", readLineCall, true},
    {0x10, "OS_GetEnv", getEnv, true},
    {0x11, "OS_Exit", exitCall, true},
    {0x16, "OS_EnterOS", enterOs, false},
    {0x1C, "OS_Mouse", mouse, true},
    {0x2B, "OS_GenerateError", generateError, true},
    {0x31, "OS_ReadVduVariables", readVduVariables, true},
    {0x39, "OS_SWINumberFromString", swiNumberFromString, true},
    {0x40, "OS_ChangeEnvironment", changeEnvironment, true},
    {0x42, "OS_ReadMonotonicTime", readMonotonicTime, true},
    {0x45, "OS_Plot", plotCall, true},
    {0x46, "OS_WriteN", writeN, true},
    {0xD4, "OS_ConvertHex8", convertHex8, true},
};

consteval std::array<const OsCall*, 256> buildCallTable() {
    std::array<const OsCall*, 256> table{};
    uint32_t previous = 0;
    for (const OsCall& c : calls) {
        if (c.number >= table.size() || c.number < previous) throw "calls must be below 256, in ascending order";
        previous = c.number;
        table[c.number] = &c;
    }
    return table;
}

constexpr std::array<const OsCall*, 256> callTable = buildCallTable();

// The call of `number` or OS_WriteI; 0 when there is none.
int dispatchCall(OsContext& os, uint32_t instruction, uint32_t number) {
    if (number >= WriteIFirst && number <= WriteILast) {  // OS_WriteI
        vduWrite(os, number - WriteIFirst);
        return 1;
    }
    if (const OsCall* call = findOsCall(number)) {
        call->handler(os);
        return 1;
    }
    debugOutputf(host(os), "\nUNDEFINED SWI &%08X AT ADDRESS &%08X (%d)\n", instruction & 0x00FFFFFF, os.swiAddress(),
                 int32_t(os.swiAddress()));
    return 0;
}

// Once a watched call is over: when it touched a watched range, the
// processor stops right after it, as after an instruction's access.
void endWatchedCall(OsContext& os) {
    OsCallWatch& w = os.watch;
    w.active = false;
    if (!w.hit) return;
    Processor& p = *os.processor;
    w.report.newValue = watchedValue(p.memoryBytes, p.readLimit, w.watchpoint);
    p.debug.stop = w.report;
    stopRunning(p.runState, RunState::AtBreakpoint);
    os.shared->traceLog->tracef(os.processorNumber, Always, "Watchpoint at &%08X: %s (SWI &%X) at &%08X %s &%08X",
                                w.watchpoint.start, osCallName(w.number), w.number, w.address,
                                w.report.kind == WatchWrite ? "wrote" : "read", w.report.dataAddress);
}

}  // namespace

int dispatch(OsContext& os, uint32_t instruction) {
    // Every OS call is a full barrier for emulated memory: programs running
    // on several processors order their plain stores and loads by making a
    // call between them. One fence per call is noise next to the call itself.
    std::atomic_thread_fence(std::memory_order_seq_cst);

    uint32_t number = instruction & SwiNumberMask;
    if (os.processor->debug.watchpointCount != 0) [[unlikely]]
        os.watch = {true, false, number, os.swiAddress(), {}, {}};
    int handled = dispatchCall(os, instruction, number);
    if (os.watch.active) [[unlikely]]
        endWatchedCall(os);
    return handled;
}

std::span<const OsCall> osCalls() { return calls; }

const OsCall* findOsCall(uint32_t number) {
    number &= SwiNumberMask;
    return number < callTable.size() ? callTable[number] : nullptr;
}

const char* osCallName(uint32_t number) {
    number &= SwiNumberMask;
    if (number >= WriteIFirst && number <= WriteILast) return "OS_WriteI";
    const OsCall* call = findOsCall(number);
    return call ? call->name : "an unknown OS call";
}

const OsCall* findOsCall(std::string_view name) {
    for (const OsCall& c : calls)
        if (name == c.name) return &c;
    return nullptr;
}

OsCallHook osCallHook(OsContext& os) {
    return {
        [](void* context, uint32_t instruction) { return dispatch(*static_cast<OsContext*>(context), instruction); },
        &os};
}

void copyLine(OsContext& os, char* destination, size_t size, uint64_t source) {
    if (size == 0) return;
    size_t n = 0;
    for (; n + 1 < size; ++n) {
        uint8_t b = os.osReadByte(source + n);
        if (b == 0 || b == 13) break;
        destination[n] = char(b);
    }
    destination[n] = '\0';
}

void raiseError(OsContext& os, uint32_t number, const char* text) {
    const EnvironmentHandler& h = os.handlers[ErrorHandler];
    if (h.address == 0) return;
    enterHandler(*os.processor, h.address);
    os.osWriteWord(h.buffer >> 2, *os.r15);
    os.osWriteWord((uint64_t(h.buffer) + 4) >> 2, number);
    storeBytes(os, uint64_t(h.buffer) + 8, text, std::strlen(text) + 1);
    os.reg(0) = h.workspace;
}

namespace {

// The host file `name` names inside the host files folder, or "" when it is
// refused (with a trace line saying why).
std::string confinedPath(OsContext& os, const std::string& name) {
    std::shared_ptr<const std::string> folder = os.shared->hostFolder.load();
    ConfinedName file = confineToFolder(folder ? *folder : std::string(), name);
    if (!file.refusal) return file.path;
    os.shared->traceLog->tracef(os.processorNumber, AcornErrors, "OS_File refused '%s': %s", name.c_str(),
                                file.refusal);
    return {};
}

}  // namespace

int64_t loadHostFile(OsContext& os, const std::string& name, uint8_t* destination, size_t capacity) {
    std::string path = confinedPath(os, name);
    return path.empty() ? -1 : os.shared->host->readFile(path, destination, capacity);
}

bool saveHostFile(OsContext& os, const std::string& name, const uint8_t* data, size_t size) {
    std::string path = confinedPath(os, name);
    return !path.empty() && os.shared->host->writeFile(path, data, size);
}

}  // namespace nimbrel

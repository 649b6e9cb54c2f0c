#pragma once
// The one emulated computer: the memory block, 1 to 64 processors and the
// machine-wide OS state, with its lifecycle (build, pause, continue, reset,
// stop). The GUI and the headless runner each own one of these.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/RunLoop.h"
#include "core/Translator.h"
#include "machine/ElfFile.h"
#include "os/OsContext.h"
#include "os/SharedOsState.h"

namespace nimbrel {

class HostServices;
class TraceLog;

constexpr int MaxProcessors = 64;
constexpr int RomRowCount = 3;
constexpr size_t RomPathCapacity = 255;  // characters, without the terminator

struct MachineConfig {
    int32_t mainMemoryKB = 3104;
    int32_t screenMemoryKB = 480;
    int32_t highRomKB = 512;
    int32_t processorCount = 1;
    // Host side: the character set file every processor gets a copy of, and
    // the folder OS_File works in (empty: the working directory when the
    // machine is built).
    std::string charDataPath = "CharData";
    std::string hostFilesFolder;
    // The core the processors run on; a machine that cannot translate runs
    // on the interpreter and says so in the trace log.
    CoreKind core = defaultCore();
};

// The setup rules, in the order they are checked. `apply` corrects the value
// the rule refers to.
struct SetupRule {
    const char* message;
    bool (*fails)(const MachineConfig&);
    void (*apply)(MachineConfig&);
};
extern const std::array<SetupRule, 4> setupRules;

// The first rule that fails, or nullptr. Sizes whose block would not fit in
// 32 bits or would be smaller than main plus screen memory are refused too
// (sizeProblem), after the four rules.
const SetupRule* firstFailingSetupRule(const MachineConfig& config);
const char* sizeProblem(const MachineConfig& config);

// Why `address` cannot be the start address of a memory of `memorySize`
// bytes, or nullptr. 0 leaves word 0 alone; any other must be a word
// address inside memory and below 64 MB, where Reset's branch can go.
const char* startAddressProblem(int32_t address, uint32_t memorySize);

struct RomRow {
    std::string path;
    int32_t address = 0;
    bool enabled = false;
};

// Why Reset could not load a ROM row.
enum class RomProblem { Missing, NotRegularFile, Unreadable, OutsideMemory, BrokenElf, SegmentOutsideMemory };

struct RomFailure {
    int row;  // 1..RomRowCount
    std::string path;
    int32_t address;
    RomProblem problem;
};

class Machine;

// The failures of one Reset of `machine` as one message, a line per row in
// words, and a last line when nothing was loaded at the start address: its
// row failed, or no program is there (as the OS ROM tells: the first four
// words lie outside memory or are all 0).
std::string describeRomFailures(const std::vector<RomFailure>& failures, Machine& machine);

// Whether `folder` can be the host files folder: an existing folder, or
// empty for the working directory.
bool isHostFilesFolder(const std::string& folder);

// The ROM table and start address a new machine starts with: the bundled OS
// and demo images, found where the program's data files are (the plain
// relative path when they are not there, so Reset reports them).
std::array<RomRow, RomRowCount> defaultRomRows();
constexpr int32_t DefaultStartAddress = 2000000;

enum class Threading {
    HostThreads,  // one host thread per processor, as in normal use
    Manual,       // no threads: the owner runs passes (deterministic runs, tests); time is counted (os/Clock.h)
};

class Machine {
public:
    // Builds the machine: allocates and clears the block, sets up and starts
    // the processors one at a time, each Paused. On failure returns nullptr
    // and sets `error` (nothing is left running).
    static std::unique_ptr<Machine> build(const MachineConfig& config, HostServices& host, TraceLog& traceLog,
                                          Threading threading, std::string& error);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    void pauseAll();
    void continueAll();
    // Raises every processor's reset and loads the enabled ROM rows; a row
    // that cannot be loaded is disabled and listed in the result.
    std::vector<RomFailure> resetMachine();
    // Ends every processor thread; the block stays until destruction.
    void stopAll();

    // One processor at a time, as the debugger drives it (20 ms polls).
    void pauseProcessor(int n);
    void continueProcessor(int n);
    void stepProcessor(int n);
    // NoBreakpoint clears it.
    void setBreakpoint(int n, uint32_t address);
    // Processor n's set of breakpoints and watchpoints beside the box,
    // shared by every debugger; each edit is taken in by the processor's
    // next pass. False when nothing changed (full, already there, not there).
    bool addBreakpoint(int n, uint32_t address);
    bool removeBreakpoint(int n, uint32_t address);
    bool addWatchpoint(int n, uint32_t start, uint32_t length, WatchKind kind);
    bool removeWatchpoint(int n, uint32_t start, uint32_t length, WatchKind kind);
    // Every breakpoint of processor n, the box's first when it is set.
    std::vector<uint32_t> breakpoints(int n) const;

    // A debugger's resume: writes requests[n - 1] (ContinueRequest,
    // StepRequest, or anything else for none) to each processor and waits,
    // polling every millisecond, until each has taken its own.
    void resume(const std::vector<RunState>& requests);

    // Every processor still for a look at the whole machine: running ones
    // are asked to pause (a state reached meanwhile, Halted or AtBreakpoint,
    // is kept). Gives back the state each was in, requests read as what they
    // lead to; releaseAll lets the ones that were running go on. A manual
    // machine is still already and is left as it is.
    std::array<RunState, MaxProcessors> holdAll();
    void releaseAll(const std::array<RunState, MaxProcessors>& states);

    // Manual machines: one pass of processor n's loop on the calling thread;
    // a pass that executed moves the processor's counted time on by one
    // instruction.
    PassResult runPassOn(int n);

    int processorCount() const { return count; }
    // The setup values the machine was built from.
    const MachineConfig& configuration() const { return config; }
    Threading threadingMode() const { return threading; }
    // The core the processors run on: the one asked for, or the interpreter
    // when the translator could not start.
    CoreKind coreInUse() const { return translators.empty() ? CoreKind::Interpreter : CoreKind::Translator; }
    Processor& processor(int n) { return processors[n - 1]; }
    const Processor& processor(int n) const { return processors[n - 1]; }
    // The OS layer's record of processor n.
    OsContext& osContext(int n) { return osContexts[n - 1]; }
    uint32_t memorySize() const { return memoryBytes; }
    uint32_t writableSize() const { return writableBytes; }
    uint32_t screenMemorySize() const { return screenBytes; }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(memory.get()); }
    uint32_t* words() { return memory.get(); }
    uint8_t* screenMemory() { return bytes() + writableBytes - screenBytes; }
    SharedOsState& shared() { return os; }
    const SharedOsState& shared() const { return os; }
    // The folder OS_File works in, as an absolute path; it may be changed
    // while the processors run.
    std::string hostFilesFolder() const;
    void setHostFilesFolder(const std::string& folder);

    // The entry point of the row's file when it is an ELF executable (told
    // by its magic) that parses; nullopt otherwise.
    std::optional<uint32_t> entryPoint(const RomRow& row);
    // The symbols of the ELF files the last Reset loaded, by address. Read
    // on the thread that resets.
    const SymbolTable& symbols() const { return loadedSymbols; }

    // The ROM table and start address used by the next Reset, from the
    // defaults. A row whose file cannot be loaded is disabled by Reset; a
    // row may hold a raw image (loaded at its address) or an ELF executable
    // (each loadable segment at its own address).
    std::array<RomRow, RomRowCount> romRows = defaultRomRows();
    int32_t startAddress = DefaultStartAddress;

private:
    struct FreeBlock {
        void operator()(void* p) const;
    };
    struct Request;

    Machine(HostServices& host, TraceLog& traceLog, Threading threading);
    bool startProcessors(const CharacterSet& glyphs, std::string& error);
    // Gives each processor a translator when the configuration asks for one,
    // and tells the trace log which core runs.
    void createTranslators();
    std::optional<RomProblem> loadRomRow(RomRow& row);
    // The whole file when it is an ELF file; nullopt otherwise.
    std::optional<std::string> elfBytes(const std::string& path);
    std::optional<RomProblem> loadElfRow(RomRow& row, const std::string& bytes);
    // Writes the request to processors first..last, says so on the debug
    // output and waits until each has answered, looking again whenever its
    // state changes and at least every request.sleepMs; a manual machine
    // runs one pass of every processor between looks instead of waiting.
    void requestAndWait(const Request& request, int first, int last);

    HostServices* host;
    TraceLog* traceLog;
    Threading threading;
    MachineConfig config;
    std::unique_ptr<uint32_t[], FreeBlock> memory;
    std::unique_ptr<BlockCache[], FreeBlock> blockCaches;  // one per processor
    std::vector<TranslatorHandle> translators;             // one per processor, or none
    uint32_t memoryBytes = 0;
    uint32_t writableBytes = 0;
    uint32_t screenBytes = 0;
    int count = 0;
    SharedOsState os;
    std::array<Processor, MaxProcessors> processors{};
    std::vector<OsContext> osContexts;  // one per processor in use
    std::vector<std::thread> threads;
    std::mutex debugEdits;  // one editor of the debug points at a time
    SymbolTable loadedSymbols;
};

}  // namespace nimbrel

#pragma once
// The one emulated computer: the memory block, 1 to 64 processors and the
// machine-wide OS state, with its lifecycle (build, pause, continue, reset,
// stop). The GUI and the headless runner each own one of these.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Pace.h"
#include "core/RunLoop.h"
#include "core/Translator.h"
#include "machine/DebugTarget.h"
#include "machine/ElfFile.h"
#include "machine/MachineSetup.h"
#include "machine/RomTable.h"
#include "machine/Scheduler.h"
#include "os/OsContext.h"
#include "os/SharedOsState.h"

namespace nimbrel {

class HostServices;
class TraceLog;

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
    // that cannot be loaded is disabled and listed in the result. `loaded`,
    // when given, gets each run of bytes the rows put into memory.
    std::vector<RomFailure> resetMachine(std::vector<LoadedRun>* loaded = nullptr);
    // Ends every processor thread; the block stays until destruction.
    void stopAll();

    // One processor at a time, as the debugger drives it (20 ms polls).
    void pauseProcessor(int n);
    void continueProcessor(int n);
    void stepProcessor(int n);
    // Breakpoints and watchpoints: debugTarget().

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

    // How fast the processors' threads run: FullSpeed, or held to `rate`
    // instructions a second each (OriginalPace, core/Pace.h), on host time.
    // Each thread takes a change in at its next pass. A manual machine
    // counts its time by instructions and runs as fast as it is stepped.
    void setPace(uint32_t rate);
    uint32_t pace() const { return paceWord.load(std::memory_order_relaxed); }

    // Manual machines: one pass of processor n's loop, of up to `budget`
    // instructions, on the calling thread; the pass moves the processor's
    // counted time on by the instructions it executed (SteppedScheduler).
    PassResult runPassOn(int n, uint32_t budget = 1);

    // What every debugger drives the machine through.
    DebugTarget& debugTarget() { return debug; }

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
    // Takes the symbols another machine's Reset loaded, for a machine that
    // takes its place with its state (an image moved between schedules).
    void adoptSymbols(const SymbolTable& symbols) { loadedSymbols = symbols; }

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
    std::optional<RomProblem> loadRomRow(RomRow& row, int number);
    // The file, as far as an ELF file can fill memory, when it is one;
    // nullopt otherwise.
    std::optional<std::string> elfBytes(const std::string& path);
    std::optional<RomProblem> loadElfRow(RomRow& row, int number, const std::string& bytes);
    // Writes the request to processors first..last, says so on the debug
    // output and waits, as the scheduler does, until each has answered.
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
    std::atomic<uint32_t> paceWord{FullSpeed};
    std::array<Processor, MaxProcessors> processors{};
    std::vector<OsContext> osContexts;  // one per processor in use
    StopBoard stops;                    // the processors' threads write it until the scheduler ends them
    DebugTarget debug{*this, stops};
    std::unique_ptr<Scheduler> scheduler;  // after what it runs: it goes first
    SymbolTable loadedSymbols;
    std::vector<LoadedRun>* loading = nullptr;  // what the Reset in progress reports it loaded
};

}  // namespace nimbrel

/*
 * Puts together one emulated computer and drives it through its life. build checks the
 * configuration, allocates the zeroed memory block, makes the translators, the OS contexts and the
 * scheduler, and starts the processors last, because by then everything they point at has its
 * final place. From there on control goes through the scheduler: pausing, continuing and stepping
 * become a RunRequest that holds the wanted state for each processor and the test that tells when
 * it has answered. Processors are numbered from 1, while the arrays behind them start at 0. Reset
 * pauses the machine, loads the ROM rows and leaves the processors paused for the caller to
 * continue.
 */
#include "machine/Machine.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/RunLoop.h"
#include "os/SwiDispatcher.h"
#include "platform/HostServices.h"
#include "platform/ThreadSanitizer.h"
#include "platform/TraceLog.h"

namespace nimbrel {

// bytes() is a cast of the same block that words() returns, so a byte's place within its word
// follows the host's order.
static_assert(std::endian::native == std::endian::little,
              "emulated memory's word and byte views assume a little-endian host");

// Both blocks come from calloc, so they must go back through free; delete[] would not match.
void Machine::FreeBlock::operator()(void* p) const { std::free(p); }

// A request the controlling thread writes, what it says while it waits,
// how often it polls, and when a processor has answered it.
struct Machine::Request {
    RunState value;
    const char* waiting;
    int sleepMs;
    // Gets the state asked for and the state the processor is in now; true ends the wait for that
    // processor.
    bool (*answered)(RunState asked, RunState now);
};

namespace {

bool pausedOrAtBreakpoint(RunState, RunState s) { return s == RunState::Paused || s == RunState::AtBreakpoint; }
// Holds for anything but Paused, so a processor that went on and has already halted or met its
// breakpoint counts as having answered.
bool notPaused(RunState, RunState s) { return s != RunState::Paused; }
// A step that executes OS_Exit ends Halted.
bool stepped(RunState, RunState s) { return pausedOrAtBreakpoint(s, s) || s == RunState::Halted; }
bool paused(RunState, RunState s) { return s == RunState::Paused; }
// The one test that looks at what was asked: with StepRequest written, StepRequest still there
// means not taken yet, and Paused means taken.
bool taken(RunState asked, RunState s) { return s != asked; }

}  // namespace

Machine::Machine(HostServices& hostServices, TraceLog& log, Threading mode)
    : host(&hostServices), traceLog(&log), threading(mode) {}

// On an early return the half-built machine is destroyed by its unique_ptr, so the destructor must
// cope with a machine that has no scheduler yet.
std::unique_ptr<Machine> Machine::build(const MachineConfig& config, HostServices& host, TraceLog& traceLog,
                                        Threading threading, std::string& error) {
    if (const SetupRule* rule = firstFailingSetupRule(config)) {
        error = rule->message;
        return nullptr;
    }
    if (const char* problem = sizeProblem(config)) {
        error = problem;
        return nullptr;
    }
    std::unique_ptr<Machine> m(new Machine(host, traceLog, threading));
    // Summed in 64 bits before narrowing. With 1024 KB main, 160 KB screen and 64 KB high ROM the
    // block is 1277952 bytes, of which the first 1212416 are writable; the screen is the last
    // 163840 of those and starts at 1048576.
    m->memoryBytes = uint32_t((uint64_t(config.mainMemoryKB) + config.screenMemoryKB + config.highRomKB) * 1024);
    m->writableBytes = uint32_t((uint64_t(config.mainMemoryKB) + config.screenMemoryKB) * 1024);
    m->screenBytes = uint32_t(config.screenMemoryKB) * 1024;
    m->count = config.processorCount;
    m->config = config;

    // calloc hands back zeroed pages without touching them.
    m->memory.reset(static_cast<uint32_t*>(std::calloc(m->memoryBytes / 4, 4)));
    if (!m->memory) {
        error = "Not enough memory to allocate acorn memory";
        return nullptr;
    }
    shareWithoutSynchronising(m->memory.get(), m->memoryBytes, "emulated memory");
    // The decoded-block caches start empty (tag 0); calloc again leaves the
    // pages untouched until a processor runs.
    m->blockCaches.reset(static_cast<BlockCache*>(std::calloc(m->count, sizeof(BlockCache))));
    if (!m->blockCaches) {
        error = "Not enough memory to allocate acorn memory";
        return nullptr;
    }
    m->createTranslators();
    m->os.host = &host;
    m->os.traceLog = &traceLog;
    m->os.screenMemorySize = m->screenBytes;
    // Sized once, before the scheduler is given data(): a later resize could move the contexts and
    // leave the scheduler and the processors with dangling pointers.
    m->osContexts.resize(m->count);
    m->scheduler = makeScheduler(threading, {m->processors.data(), m->osContexts.data(), &m->paceWord}, host);
    // Only the scheduler knows whether time is counted by instructions or read from the host, so
    // the clock is set after it is made and before a processor starts.
    m->os.clock = {m->scheduler->countsTime(), host.monotonicMicroseconds()};
    m->setHostFilesFolder(config.hostFilesFolder);
    // Read once; every processor gets its own copy (blank glyphs when the
    // file is refused, after one message).
    static_assert(sizeof(CharacterSet) == CharacterSetSize);
    CharacterSet glyphs{};
    loadCharacterSet(host, config.charDataPath, glyphs);
    if (!m->startProcessors(glyphs, error)) return nullptr;
    return m;
}

// All or none: the first processor whose translator fails empties the whole list, and coreInUse
// and startProcessors take an empty list to mean the interpreter.
void Machine::createTranslators() {
    if (config.core == CoreKind::Translator) {
        std::string why;
        for (int n = 1; n <= count && why.empty(); ++n)
            if (TranslatorHandle t = createTranslator(translatorCodeBytes(count), why, n))
                translators.push_back(std::move(t));
        if (!why.empty()) {
            translators.clear();
            traceLog->tracef(-1, EmulatorErrors, "The translator cannot run (%s): running on the interpreter",
                             why.c_str());
            return;
        }
    }
    traceLog->tracef(-1, AcornHardware, "Running on the %s", coreName(coreInUse()));
}

// Each processor is wired up completely before the scheduler starts it, since its thread may use
// the hooks, cache and translator from then on.
bool Machine::startProcessors(const CharacterSet& glyphs, std::string& error) {
    for (int n = 1; n <= count; ++n) {
        Processor& p = processors[n - 1];
        initialiseProcessor(p, n, words(), bytes(), memoryBytes, writableBytes, *host, *traceLog);
        p.blockCache = &blockCaches[n - 1];
        // Borrowed: the translators vector stays the owner.
        p.translator = translators.empty() ? nullptr : translators[n - 1].get();
        OsContext& context = osContext(n);
        initialise(context, p, os, glyphs);
        p.osCall = osCallHook(context);
        p.stopHook = {&StopBoard::publish, &stops};
        if (!scheduler->start(n)) {
            error = "Could not start the thread of processor " + std::to_string(n);
            // When processor 3 fails, count becomes 2, and the destructor too looks at processors
            // 1 and 2 only.
            count = n - 1;  // only the started ones are stopped
            stopAll();
            return false;
        }
    }
    return true;
}

// After an explicit stopAll the processors are Stopped already and the threads are not ended a
// second time.
Machine::~Machine() {
    for (int n = 1; n <= count; ++n)
        if (processor(n).runState.load(std::memory_order_acquire) != RunState::Stopped) {
            stopAll();
            return;
        }
}

// Slots outside first..last stay Stopped, which marks them as not asked. For processor 3 alone
// first and last are both 3, and only slot 2 gets the value.
void Machine::requestAndWait(const Request& request, int first, int last) {
    RunRequest r{{}, request.waiting, request.sleepMs, request.answered};
    r.asked.fill(RunState::Stopped);
    std::fill(r.asked.begin() + (first - 1), r.asked.begin() + last, request.value);
    scheduler->request(r);
}

PassResult Machine::runPassOn(int n, uint32_t budget) { return scheduler->runPass(n, budget); }

// The rate is stored before the wake, so that a woken thread has the new one to read.
void Machine::setPace(uint32_t rate) {
    paceWord.store(rate, std::memory_order_relaxed);
    // A thread waiting for its pace looks at the new one now.
    for (int n = 1; n <= count; ++n) wakeWaiters(processors[n - 1].runState);
}

void Machine::pauseAll() {
    requestAndWait({RunState::PauseRequest, "Waiting for processors to pause\n", 5, pausedOrAtBreakpoint}, 1, count);
    traceLog->trace(-1, AcornHardware, "Processors paused");
}

void Machine::continueAll() {
    requestAndWait({RunState::ContinueRequest, "Waiting for processors to continue\n", 5, notPaused}, 1, count);
    traceLog->trace(-1, AcornHardware, "Processors continuing");
}

std::array<RunState, MaxProcessors> Machine::holdAll() { return scheduler->holdAll(); }

void Machine::releaseAll(const std::array<RunState, MaxProcessors>& states) { scheduler->releaseAll(states); }

// The list may be shorter than the machine. With three processors and {StepRequest, Running} the
// slots become StepRequest, Paused, Paused: Running is no request, and the third has no entry.
void Machine::resume(const std::vector<RunState>& requests) {
    RunRequest r{{}, nullptr, 1, taken, true};
    for (int n = 1; n <= count; ++n) {
        RunState wanted = n <= int(requests.size()) ? requests[n - 1] : RunState::Paused;
        r.asked[n - 1] =
            wanted == RunState::ContinueRequest || wanted == RunState::StepRequest ? wanted : RunState::Paused;
    }
    scheduler->request(r);
}

void Machine::pauseProcessor(int n) {
    requestAndWait({RunState::PauseRequest, "Waiting for processor to pause\n", 20, paused}, n, n);
    host->debugOutput("Processor paused\n");
    traceLog->trace(n, AcornHardware, "Processor paused");
}

void Machine::continueProcessor(int n) {
    requestAndWait({RunState::ContinueRequest, "Waiting for processor to continue\n", 20, notPaused}, n, n);
    host->debugOutput("Processor continued\n");
    traceLog->trace(n, AcornHardware, "Processor continuing");
}

// Returns when the processor is still again: Paused, AtBreakpoint or Halted.
void Machine::stepProcessor(int n) {
    requestAndWait({RunState::StepRequest, "Waiting for processor to step\n", 20, stepped}, n, n);
}

// The loaded pointer keeps its string alive during the copy, even if another thread sets a new
// folder meanwhile.
std::string Machine::hostFilesFolder() const {
    std::shared_ptr<const std::string> folder = os.hostFolder.load();
    return folder ? *folder : std::string();
}

// A relative folder is resolved against the host's current directory, an empty one becomes that
// directory, and "/a/b/../c" is stored as "/a/c". If the host reports an error the text is kept as
// given. Readers see the old string or the new one, as a whole new string is swapped in.
void Machine::setHostFilesFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::path path =
        folder.empty() ? std::filesystem::current_path(ec) : std::filesystem::absolute(folder, ec);
    os.hostFolder.store(std::make_shared<const std::string>(ec ? folder : path.lexically_normal().string()));
}

// The pause comes first because the rows are written straight into memory the processors run from.
// Failures carry the row number counted from 1, and the rows after a failed one are still loaded.
std::vector<RomFailure> Machine::resetMachine(std::vector<LoadedRun>* loaded) {
    loading = loaded;
    pauseAll();
    for (int n = 1; n <= count; ++n) processor(n).resetRequest.store(1, std::memory_order_relaxed);
    traceLog->trace(-1, AcornHardware, "Processor's reset interupt raised");
    loadedSymbols.clear();
    std::vector<RomFailure> failures;
    for (int i = 0; i < RomRowCount; ++i) {
        RomRow& row = romRows[size_t(i)];
        if (!row.enabled) continue;
        if (std::optional<RomProblem> problem = loadRomRow(row, i + 1))
            failures.push_back({i + 1, row.path, row.address, *problem});
    }
    traceLog->trace(-1, AcornHardware, "ROMS loaded");
    // Puts an ARM branch at address 0, after the rows so that it replaces what they loaded there.
    // The processor adds the offset to an address 8 bytes on, hence the 2 words taken off: 0x8000
    // gives 0x2000 - 2 = 0x1FFE and the word 0xEA001FFE. A start address of 0 leaves the word as
    // loaded.
    if (startAddress != 0) words()[0] = 0xEA000000u | (uint32_t(startAddress / 4 - 2) & 0x00FFFFFFu);
    // The list belongs to the caller, so the pointer must not outlast this Reset.
    loading = nullptr;
    return failures;
}

void Machine::stopAll() {
    host->debugOutput("Waiting for processor threads to quit\n");
    // The scheduler can be null here, since build may give up before making it.
    if (scheduler) scheduler->stopAll();
    host->debugOutput("Processors stopped\n");
}

}  // namespace nimbrel

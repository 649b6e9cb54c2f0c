#include "machine/Machine.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/RunLoop.h"
#include "machine/DataFiles.h"
#include "os/SwiDispatcher.h"
#include "platform/HostServices.h"
#include "platform/ThreadSanitizer.h"
#include "platform/TraceLog.h"

namespace nimbrel {

static_assert(std::endian::native == std::endian::little,
              "emulated memory's word and byte views assume a little-endian host");

// clang-format off
const std::array<SetupRule, 4> setupRules = {{
    {"Nimbrel only allows 1 to 64 processors",
     [](const MachineConfig& c) { return c.processorCount < 1 || c.processorCount > MaxProcessors; },
     [](MachineConfig& c) { c.processorCount = c.processorCount < 1 ? 1 : MaxProcessors; }},
    {"Nimbrel requires 480k screen ram to emulate an acorn sensibly",
     [](const MachineConfig& c) { return c.screenMemoryKB < 480; },
     [](MachineConfig& c) { c.screenMemoryKB = 480; }},
    {"The Acorn must have at least 256k ram",
     [](const MachineConfig& c) { return c.mainMemoryKB < 256; },
     [](MachineConfig& c) { c.mainMemoryKB = 256; }},
    {"The acorn can not have more than 256Megs of ram",
     [](const MachineConfig& c) { return c.mainMemoryKB > 262144; },
     [](MachineConfig& c) { c.mainMemoryKB = 262144; }},
}};
// clang-format on

const SetupRule* firstFailingSetupRule(const MachineConfig& config) {
    for (const SetupRule& rule : setupRules)
        if (rule.fails(config)) return &rule;
    return nullptr;
}

const char* sizeProblem(const MachineConfig& config) {
    if (config.highRomKB < 0) return "The high ROM size can not be negative";
    uint64_t total =
        (uint64_t(uint32_t(config.mainMemoryKB)) + uint32_t(config.screenMemoryKB) + uint32_t(config.highRomKB)) * 1024;
    if (config.mainMemoryKB < 0 || config.screenMemoryKB < 0 || total > 0xFFFFFFFFull)
        return "Main memory, screen memory and high ROM together must stay below 4 GB";
    return nullptr;
}

const char* startAddressProblem(int32_t address, uint32_t memorySize) {
    if (address == 0) return nullptr;
    if (address % 4 != 0) return "the start address must be a multiple of 4";
    if (address < 0 || uint32_t(address) >= memorySize || uint32_t(address) > PcMask)
        return "the start address must lie inside memory, below 64 MB";
    return nullptr;
}

namespace {

constexpr uint32_t ProgramWords = 4;  // the OS ROM's test for a program

bool holdsProgramAt(Machine& machine, int32_t address) {
    if (address < 0 || uint64_t(uint32_t(address)) + ProgramWords * 4 > machine.memorySize()) return false;
    uint32_t any = 0;
    for (uint32_t i = 0; i < ProgramWords; ++i) any |= machine.words()[uint32_t(address) / 4 + i];
    return any != 0;
}

}  // namespace

std::string describeRomFailures(const std::vector<RomFailure>& failures, Machine& machine) {
    uint32_t memorySize = machine.memorySize();
    int32_t startAddress = machine.startAddress;
    std::string text = failures.size() == 1 ? "A ROM row could not be loaded:\n" : "ROM rows could not be loaded:\n";
    bool startFailed = false;
    std::string memoryText = std::to_string(memorySize) + " bytes (" + std::to_string(memorySize / 1024) + " KB)";
    for (const RomFailure& f : failures) {
        text += "row " + std::to_string(f.row) + ", '" + f.path + "' at " + std::to_string(f.address) + ": ";
        switch (f.problem) {
        case RomProblem::Missing: text += "the file is missing"; break;
        case RomProblem::NotRegularFile: text += "it is not a regular file"; break;
        case RomProblem::Unreadable: text += "the file cannot be read"; break;
        case RomProblem::OutsideMemory: text += "the address lies outside the machine's memory of " + memoryText; break;
        case RomProblem::BrokenElf: text += "it is not a well-formed ELF file"; break;
        case RomProblem::SegmentOutsideMemory:
            text += "a segment of the ELF file lies outside the machine's memory of " + memoryText;
            break;
        }
        text += ".\n";
        startFailed |= startAddress != 0 && f.address == startAddress;
    }
    if (startFailed || (startAddress != 0 && !holdsProgramAt(machine, startAddress)))
        text += "\nNothing was loaded at the start address " + std::to_string(startAddress) +
                ": the machine has no program to run.\n";
    return text;
}

bool isHostFilesFolder(const std::string& folder) {
    std::error_code ec;
    return folder.empty() || std::filesystem::is_directory(folder, ec);
}

std::array<RomRow, RomRowCount> defaultRomRows() {
    return {{
        {dataFileOrName("ROMs/OS.arm"), 0, true},
        {dataFileOrName("ROMs/Basic.arm"), DefaultStartAddress, true},  // entered where it is loaded
        {"", 0, false},
    }};
}

void Machine::FreeBlock::operator()(void* p) const { std::free(p); }

// A request the controlling thread writes, what it says while it waits,
// how often it polls, and when a processor has answered it.
struct Machine::Request {
    RunState value;
    const char* waiting;
    int sleepMs;
    bool (*answered)(RunState);
};

namespace {

constexpr int StartPollMs = 1;
constexpr int HoldPollMs = 5;

bool pausedOrAtBreakpoint(RunState s) { return s == RunState::Paused || s == RunState::AtBreakpoint; }
bool notPaused(RunState s) { return s != RunState::Paused; }
bool paused(RunState s) { return s == RunState::Paused; }

// What a state leads to once the processor holds still: a continue to
// running, a step or a pause (or the end of the thread) to Paused.
RunState heldState(RunState s) {
    switch (s) {
    case RunState::Running:
    case RunState::ContinueRequest: return RunState::Running;
    case RunState::Halted:
    case RunState::AtBreakpoint: return s;
    default: return RunState::Paused;
    }
}

}  // namespace

Machine::Machine(HostServices& hostServices, TraceLog& log, Threading mode)
    : host(&hostServices), traceLog(&log), threading(mode) {}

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
    m->os.clock = {threading == Threading::Manual, host.monotonicMicroseconds()};
    m->setHostFilesFolder(config.hostFilesFolder);
    // Read once; every processor gets its own copy (blank glyphs when the
    // file is refused, after one message).
    static_assert(sizeof(CharacterSet) == CharacterSetSize);
    CharacterSet glyphs{};
    loadCharacterSet(host, config.charDataPath, glyphs);
    if (!m->startProcessors(glyphs, error)) return nullptr;
    return m;
}

void Machine::createTranslators() {
    if (config.core == CoreKind::Translator) {
        std::string why;
        for (int n = 1; n <= count && why.empty(); ++n)
            if (TranslatorHandle t = createTranslator(translatorCodeBytes(count), why))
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

bool Machine::startProcessors(const CharacterSet& glyphs, std::string& error) {
    threads.reserve(count);
    osContexts.resize(count);
    for (int n = 1; n <= count; ++n) {
        Processor& p = processors[n - 1];
        initialiseProcessor(p, n, words(), bytes(), memoryBytes, writableBytes, *host, *traceLog);
        p.blockCache = &blockCaches[n - 1];
        p.translator = translators.empty() ? nullptr : translators[n - 1].get();
        OsContext& context = osContext(n);
        initialise(context, p, os, glyphs);
        p.osCall = osCallHook(context);
        if (threading == Threading::Manual) {
            p.runState.store(RunState::Paused, std::memory_order_release);  // what the thread's entry does
            continue;
        }
        try {
            threads.emplace_back(runProcessor, std::ref(p));
        } catch (const std::system_error&) {
            error = "Could not start the thread of processor " + std::to_string(n);
            count = n - 1;  // only the started ones are stopped
            stopAll();
            return false;
        }
        // Start the next one only once this one answers.
        awaitRunState(p.runState, paused, StartPollMs);
    }
    return true;
}

Machine::~Machine() {
    for (int n = 1; n <= count; ++n)
        if (processor(n).runState.load(std::memory_order_acquire) != RunState::Stopped) {
            stopAll();
            return;
        }
}

void Machine::requestAndWait(const Request& request, int first, int last) {
    auto awaitAnswer = [&](int n) { awaitRunState(processor(n).runState, request.answered, request.sleepMs); };
    if (threading == Threading::HostThreads && request.value == RunState::ContinueRequest) {
        // One after another, each once the one before has answered, so that
        // no two start at the same moment: a program that tells processors
        // apart by their timing (as the demo's numbering does) can.
        host->debugOutput(request.waiting);
        for (int n = first; n <= last; ++n) {
            setRunState(processor(n).runState, request.value);
            awaitAnswer(n);
        }
        return;
    }
    for (int n = first; n <= last; ++n) setRunState(processor(n).runState, request.value);
    host->debugOutput(request.waiting);
    if (threading == Threading::Manual) {
        auto answered = [&] {
            for (int n = first; n <= last; ++n)
                if (!request.answered(processor(n).runState.load(std::memory_order_acquire))) return false;
            return true;
        };
        while (!answered())
            for (int n = 1; n <= count; ++n) runPassOn(n);
        return;
    }
    for (int n = first; n <= last; ++n) awaitAnswer(n);
}

PassResult Machine::runPassOn(int n) {
    Processor& p = processor(n);
    PassResult r = runPass(p);
    if (r == PassResult::Executed) ++osContext(n).countedMicroseconds;  // one instruction
    if (r == PassResult::Quit) p.runState.store(RunState::Stopped, std::memory_order_release);
    return r;
}

void Machine::pauseAll() {
    requestAndWait({RunState::PauseRequest, "Waiting for processors to pause\n", 5, pausedOrAtBreakpoint}, 1, count);
    traceLog->trace(-1, AcornHardware, "Processors paused");
}

void Machine::continueAll() {
    requestAndWait({RunState::ContinueRequest, "Waiting for processors to continue\n", 5, notPaused}, 1, count);
    traceLog->trace(-1, AcornHardware, "Processors continuing");
}

std::array<RunState, MaxProcessors> Machine::holdAll() {
    std::array<RunState, MaxProcessors> states{};
    std::array<bool, MaxProcessors> asked{};
    for (int n = 1; n <= count; ++n) {
        std::atomic<RunState>& state = processor(n).runState;
        RunState s = state.load(std::memory_order_acquire);
        // Written only over a state that executes, so that a halt or a
        // breakpoint reached meanwhile is kept.
        if (threading == Threading::HostThreads) {
            while (executes(s) && !state.compare_exchange_weak(s, RunState::PauseRequest, std::memory_order_release,
                                                               std::memory_order_acquire)) {}
            asked[n - 1] = executes(s) || s == RunState::PauseRequest;
            if (executes(s)) wakeWaiters(state);
        }
        states[n - 1] = heldState(s);
    }
    for (int n = 1; n <= count; ++n)
        if (asked[n - 1]) awaitRunState(processor(n).runState, paused, HoldPollMs);
    return states;
}

void Machine::releaseAll(const std::array<RunState, MaxProcessors>& states) {
    if (threading == Threading::Manual) return;
    for (int n = 1; n <= count; ++n)
        if (states[n - 1] == RunState::Running) setRunState(processor(n).runState, RunState::ContinueRequest);
}

void Machine::resume(const std::vector<RunState>& requests) {
    auto wanted = [&](int n) {
        RunState r = n <= int(requests.size()) ? requests[n - 1] : RunState::Paused;
        return r == RunState::ContinueRequest || r == RunState::StepRequest ? r : RunState::Stopped;
    };
    for (int n = 1; n <= count; ++n)
        if (wanted(n) != RunState::Stopped) setRunState(processor(n).runState, wanted(n));
    for (int n = 1; n <= count; ++n)
        while (wanted(n) != RunState::Stopped && processor(n).runState.load(std::memory_order_acquire) == wanted(n)) {
            if (threading == Threading::Manual)
                runPassOn(n);
            else
                waitForChange(processor(n).runState, wanted(n), 1);
        }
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

void Machine::stepProcessor(int n) {
    requestAndWait({RunState::StepRequest, "Waiting for processor to step\n", 20, pausedOrAtBreakpoint}, n, n);
}

std::string Machine::hostFilesFolder() const {
    std::shared_ptr<const std::string> folder = os.hostFolder.load();
    return folder ? *folder : std::string();
}

void Machine::setHostFilesFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::path path =
        folder.empty() ? std::filesystem::current_path(ec) : std::filesystem::absolute(folder, ec);
    os.hostFolder.store(std::make_shared<const std::string>(ec ? folder : path.lexically_normal().string()));
}

void Machine::setBreakpoint(int n, uint32_t address) {
    processor(n).breakpoint.store(address, std::memory_order_release);
}

bool Machine::addBreakpoint(int n, uint32_t address) {
    std::lock_guard lock(debugEdits);
    return nimbrel::addBreakpoint(processor(n).debugPoints, address);
}

bool Machine::removeBreakpoint(int n, uint32_t address) {
    std::lock_guard lock(debugEdits);
    return nimbrel::removeBreakpoint(processor(n).debugPoints, address);
}

bool Machine::addWatchpoint(int n, uint32_t start, uint32_t length, WatchKind kind) {
    std::lock_guard lock(debugEdits);
    return nimbrel::addWatchpoint(processor(n).debugPoints, start, length, kind);
}

bool Machine::removeWatchpoint(int n, uint32_t start, uint32_t length, WatchKind kind) {
    std::lock_guard lock(debugEdits);
    return nimbrel::removeWatchpoint(processor(n).debugPoints, start, length, kind);
}

std::vector<uint32_t> Machine::breakpoints(int n) const {
    const Processor& p = processor(n);
    std::vector<uint32_t> list;
    if (uint32_t box = p.breakpoint.load(std::memory_order_relaxed); box != NoBreakpoint) list.push_back(box & ~3u);
    for (const std::atomic<uint32_t>& slot : p.debugPoints.breakpoints)
        if (uint32_t a = slot.load(std::memory_order_relaxed); a != FreeSlot) list.push_back(a);
    return list;
}

namespace {

constexpr uint64_t LargestElfFile = 256ull << 20;

}  // namespace

std::optional<std::string> Machine::elfBytes(const std::string& path) {
    char magic[4];
    std::optional<uint64_t> size = host->fileSize(path);
    if (!size || *size < 4 || *size > LargestElfFile ||
        host->readFile(path, reinterpret_cast<uint8_t*>(magic), 4) != 4 || !isElf(std::string_view(magic, 4)))
        return std::nullopt;
    std::string bytes(size_t(*size), '\0');
    int64_t n = host->readFile(path, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    if (n < 0) return std::nullopt;
    bytes.resize(size_t(n));
    return bytes;
}

std::optional<uint32_t> Machine::entryPoint(const RomRow& row) {
    std::optional<std::string> bytes = elfBytes(row.path);
    std::string error;
    std::optional<ElfProgram> program = bytes ? parseElf(*bytes, error) : std::nullopt;
    if (!program) return std::nullopt;
    return program->entry;
}

std::optional<RomProblem> Machine::loadElfRow(RomRow& row, const std::string& bytes) {
    std::string error;
    std::optional<ElfProgram> program = parseElf(bytes, error);
    if (!program) {
        traceLog->tracef(-1, EmulatorErrors, "Rom '%s' is a broken ELF file (%s): nothing loaded\n", row.path.c_str(),
                         error.c_str());
        row.enabled = false;
        return RomProblem::BrokenElf;
    }
    // Every segment inside the block, or none is loaded.
    for (const ElfSegment& s : program->segments)
        if (uint64_t(s.address) + s.memorySize > memoryBytes) {
            traceLog->tracef(-1, EmulatorErrors, "Can't open rom '%s' for reading\n", row.path.c_str());
            row.enabled = false;
            return RomProblem::SegmentOutsideMemory;
        }
    for (const ElfSegment& s : program->segments) {
        std::copy_n(bytes.data() + s.fileOffset, s.fileSize, this->bytes() + s.address);
        std::fill_n(this->bytes() + s.address + s.fileSize, s.memorySize - s.fileSize, 0);
    }
    loadedSymbols.insert(loadedSymbols.end(), program->symbols.begin(), program->symbols.end());
    std::stable_sort(loadedSymbols.begin(), loadedSymbols.end(),
                     [](const Symbol& x, const Symbol& y) { return x.address < y.address; });
    return std::nullopt;
}

std::optional<RomProblem> Machine::loadRomRow(RomRow& row) {
    if (std::optional<std::string> elf = elfBytes(row.path)) return loadElfRow(row, *elf);
    // The file must be a regular file and the address inside the block;
    // anything else is reported like a file that cannot be opened. What does
    // not fit in memory from the address is left out, and traced.
    bool inside = row.address >= 0 && uint32_t(row.address) < memoryBytes;
    uint32_t room = inside ? memoryBytes - uint32_t(row.address) : 0;
    std::optional<uint64_t> size = inside ? host->fileSize(row.path) : std::nullopt;
    if (!size || host->readFile(row.path, bytes() + row.address, room) < 0) {
        traceLog->tracef(-1, EmulatorErrors, "Can't open rom '%s' for reading\n", row.path.c_str());
        row.enabled = false;
        if (!inside) return RomProblem::OutsideMemory;
        FileKind kind = host->fileKind(row.path);
        return kind == FileKind::Missing ? RomProblem::Missing
               : kind == FileKind::Other ? RomProblem::NotRegularFile
                                         : RomProblem::Unreadable;
    }
    if (*size > room)
        traceLog->tracef(-1, EmulatorErrors, "Rom '%s' is %llu bytes longer than memory from %d: left out\n",
                         row.path.c_str(), (unsigned long long)(*size - room), row.address);
    return std::nullopt;
}

std::vector<RomFailure> Machine::resetMachine() {
    pauseAll();
    for (int n = 1; n <= count; ++n) processor(n).resetRequest.store(1, std::memory_order_relaxed);
    traceLog->trace(-1, AcornHardware, "Processor's reset interupt raised");
    loadedSymbols.clear();
    std::vector<RomFailure> failures;
    for (int i = 0; i < RomRowCount; ++i) {
        RomRow& row = romRows[size_t(i)];
        if (!row.enabled) continue;
        if (std::optional<RomProblem> problem = loadRomRow(row))
            failures.push_back({i + 1, row.path, row.address, *problem});
    }
    traceLog->trace(-1, AcornHardware, "ROMS loaded");
    if (startAddress != 0) words()[0] = 0xEA000000u | (uint32_t(startAddress / 4 - 2) & 0x00FFFFFFu);
    return failures;
}

void Machine::stopAll() {
    host->debugOutput("Waiting for processor threads to quit\n");
    for (int n = 1; n <= count; ++n) {
        Processor& p = processor(n);
        if (p.runState.load(std::memory_order_acquire) != RunState::Stopped)
            setRunState(p.runState, RunState::QuitRequest);
    }
    for (int n = 1; n <= count; ++n) {
        Processor& p = processor(n);
        if (threading == Threading::Manual) {
            while (p.runState.load(std::memory_order_acquire) != RunState::Stopped) runPassOn(n);
            continue;
        }
        while (p.runState.load(std::memory_order_acquire) != RunState::Stopped) std::this_thread::yield();
    }
    for (std::thread& t : threads) t.join();
    threads.clear();
    host->debugOutput("Processors stopped\n");
}

}  // namespace nimbrel

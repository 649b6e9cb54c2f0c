/*
 * Keeps emulated machines that are built once and put back to a fixed state for each fuzz input,
 * since they are static and would otherwise carry one input's effects into the next. freshMachine
 * must come first: it clears memory, processor, OS state and the served file, after which
 * startProgram turns the input into registers and code, and serve can offer input bytes as a file.
 * The comparison helpers then examine what a run left behind. File calls from the machine go
 * through FuzzHost, which answers from the served bytes or checks the path against the working
 * directory.
 */
#include "tests/fuzz/FuzzMachine.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Processor.h"
#include "platform/TraceLog.h"

namespace nimbrel::fuzz {

namespace {

// Zeroes `size` bytes at `bytes`. The whole pages inside are handed back to
// the kernel (private anonymous memory: it maps a fresh zero page where the
// next input touches one), so clearing costs what the last input touched,
// not the whole block.
void clearMemory(uint8_t* bytes, size_t size) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = uintptr_t(bytes), last = first + size;
    // Rounds the start up and the end down to page bounds. With 4096-byte pages, 0x3000 bytes at
    // 0x1100 give start 0x2000 and end 0x4000, leaving 0xF00 bytes before and 0x100 after for
    // memset.
    const uintptr_t start = (first + page - 1) & ~(page - 1), end = last & ~(page - 1);
    // Without a whole page inside, start can lie beyond the block, and the head's length below
    // would run past its end.
    if (end <= start) {
        std::memset(bytes, 0, size);
        return;
    }
    std::memset(bytes, 0, start - first);
    std::memset(reinterpret_cast<void*>(end), 0, last - end);
    if (madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) != 0)
        std::memset(reinterpret_cast<void*>(start), 0, end - start);
}

// Whether `path` lies inside the working directory.
bool insideWorkingDirectory(const std::string& path) {
    namespace fs = std::filesystem;
    // Resolved once, at the first call, so a later change of directory does not move the root.
    static const fs::path root = fs::weakly_canonical(fs::current_path());
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec || path.empty()) return false;
    // Compares whole path components, not characters, so /work/ab is not taken to be inside
    // /work/a. The directory itself does not count as inside, as nothing of the path is left after
    // the root.
    auto [rootEnd, at] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    return rootEnd == root.end() && at != resolved.end();
}

MachineConfig fuzzConfig(CoreKind core) {
    MachineConfig config;
    config.core = core;
    config.mainMemoryKB = 256;
    config.screenMemoryKB = 480;
    config.highRomKB = 4;
    config.charDataPath = "";  // glyphs stay blank: the drawing paths run all the same
    return config;
}

// Only the lowest bit of which counts, so each core kind has two machines, and 2 means the same
// one as 0.
FuzzMachine& theMachine(int which, CoreKind core) {
    // Declared before the machines that are given these logs, so that the logs are destroyed after
    // them.
    static TraceLog traceLogs[2][2];
    static FuzzMachine fuzz[2][2];
    int c = core == CoreKind::Translator ? 1 : 0;
    FuzzMachine& f = fuzz[c][which & 1];
    if (!f.machine) {
        std::string error;
        f.machine = Machine::build(fuzzConfig(core), f.host, traceLogs[c][which & 1], Threading::Manual, error);
        if (!f.machine) {
            std::fprintf(stderr, "fuzz machine not built: %s\n", error.c_str());
            std::abort();
        }
    }
    return f;
}

// Both machines of a comparison must start from the same values, or sameOsContext would report a
// difference the input did not cause.
void resetOs(OsContext& os) {
    os.escapeFlag = 0;
    os.vduBank = 1;
    os.graphicsColour = 0xFF;
    os.textColour = 0xFC;
    os.cursorColumn = 0;
    os.cursorRow = 0;
    std::memset(os.handlers, 0, sizeof os.handlers);
    os.countedMicroseconds = 0;
    os.vsyncDue = 0;
}

void resetShared(SharedOsState& s) {
    s.pauseWhenKeysRunOut = true;
    s.screen.width = 640;
    s.screen.height = 512;
    s.screen.bytesPerPixel = 1;
    // Setting the count to 0 is enough to empty this, as with the keys below; the stored entries
    // are not overwritten.
    s.vdu.count = 0;
    s.plotHistory.lastX = s.plotHistory.lastY = 0;
    s.plotHistory.previousX = s.plotHistory.previousY = 0;
    s.keys.count = 0;
    s.mouse.x = s.mouse.y = 0;
    s.mouse.left = s.mouse.middle = s.mouse.right = 0;
}

void resetProcessor(Processor& p) {
    std::memset(p.userBank, 0, sizeof p.userBank);
    std::memset(p.fiqBank, 0, sizeof p.fiqBank);
    std::memset(p.irqBank, 0, sizeof p.irqBank);
    std::memset(p.svcBank, 0, sizeof p.svcBank);
    // R15 runs two words ahead, so 8 means that address 0 is next, with all the status bits clear.
    p.r15 = 8;
    p.pcWritten = 0;
    p.pendingException = ExceptionKind::None;
    p.haltPending = 0;
    p.passRemaining = 0;
    p.instructionsRun = 0;
    p.resetRequest = 0;
    p.breakpoint = NoBreakpoint;
    p.runState = RunState::Running;
}

}  // namespace

FuzzMachine& freshMachine(int which, CoreKind core) {
    FuzzMachine& f = theMachine(which, core);
    clearMemory(f.bytes(), f.machine->memorySize());
    resetProcessor(f.cpu());
    resetOs(f.os());
    resetShared(f.machine->shared());
    f.host.events = 0;
    // Drops the pointer to the last input's bytes, which FuzzHost only borrows.
    f.host.serve({}, nullptr, 0);
    return f;
}

// vduBank, countedMicroseconds and vsyncDue are not compared, so two machines may differ in them
// and still count as the same.
bool sameOsContext(FuzzMachine& a, FuzzMachine& b) {
    const OsContext &o = a.os(), &q = b.os();
    return o.escapeFlag == q.escapeFlag && o.cursorColumn == q.cursorColumn && o.cursorRow == q.cursorRow &&
           o.textColour == q.textColour && o.graphicsColour == q.graphicsColour &&
           std::memcmp(o.handlers, q.handlers, sizeof o.handlers) == 0;
}

bool allZero(const uint8_t* bytes, size_t size) {
    // Grows to the largest size asked for and is kept, so later calls need only the memcmp.
    static std::vector<uint8_t> zeros;
    if (zeros.size() < size) zeros.resize(size);
    return size == 0 || std::memcmp(bytes, zeros.data(), size) == 0;
}

bool onlyScreenMemoryWritten(FuzzMachine& f) {
    Machine& m = *f.machine;
    // Screen memory is the last part of the writable memory. What lies before it and what follows
    // the writable part must both be zero, so a write of zeros goes unnoticed.
    size_t screenStart = m.writableSize() - m.screenMemorySize();
    return allZero(f.bytes(), screenStart) && allZero(f.bytes() + m.writableSize(), m.memorySize() - m.writableSize());
}

// The input's first 64 bytes are R0 to R14 and a status word; the rest is code. An input of 70
// bytes gives 6 bytes of program, and one of 64 or fewer gives none, with missing register bytes
// read as zero.
size_t startProgram(FuzzMachine& f, const uint8_t* data, size_t size, size_t maxProgramBytes) {
    constexpr size_t RegisterBytes = 16 * 4;
    Processor& p = f.cpu();
    for (unsigned n = 0; n < 15; ++n) p.userBank[n] = inputWord(data, size, n * 4);
    uint32_t status = inputWord(data, size, 15 * 4);
    // Only the bits outside the PC field come from the input; the PC itself always points at the
    // program.
    p.r15 = (status & ~PcMask) | ((ProgramAddress + 8) & PcMask);
    size_t programBytes = size > RegisterBytes ? std::min(size - RegisterBytes, maxProgramBytes) : 0;
    if (programBytes) std::memcpy(f.bytes() + ProgramAddress, data + RegisterBytes, programBytes);
    return programBytes;
}

bool slidingOverEmptyMemory(FuzzMachine& f, size_t programBytes) {
    // Takes the word index of the next instruction from R15, which is two words ahead. A PC below
    // 8 wraps to a huge index, which the size check below rejects before memory is read.
    uint32_t next = ((f.cpu().r15 & PcMask) >> 2) - 2;
    // One unsigned comparison tests both ends, because an index below the program wraps to a large
    // number.
    bool inProgram = next - ProgramAddress / 4 < programBytes / 4;
    // A zero word is ANDEQ R0, R0, R0, which changes nothing, so a processor here just moves on to
    // the next word.
    return !inProgram && next < f.machine->memorySize() / 4 && f.machine->words()[next] == 0;
}

uint32_t inputWord(const uint8_t* data, size_t size, size_t offset) {
    uint32_t w = 0;
    for (size_t i = 0; i < 4; ++i)
        if (offset + i < size) w |= uint32_t(data[offset + i]) << (8 * i);
    return w;
}

// Keeps the pointer without copying, so the caller's bytes must outlive their use. A null pointer
// means that no file is served.
void FuzzHost::serve(std::string path, const uint8_t* data, size_t size) {
    servedPath = std::move(path);
    served = data;
    servedSize = size;
}

// The served file wins over a real one of the same path and is cut to the capacity, while fileSize
// still reports its full length.
int64_t FuzzHost::readFile(const std::string& path, uint8_t* destination, size_t capacity) {
    if (served && path == servedPath) {
        size_t n = std::min(capacity, servedSize);
        if (n) std::memcpy(destination, served, n);
        return int64_t(n);
    }
    return insideWorkingDirectory(path) ? HostServices::readFile(path, destination, capacity) : -1;
}

// Writing to the served path does not change the served bytes; it is treated like any other path.
bool FuzzHost::writeFile(const std::string& path, const uint8_t* data, size_t size) {
    return insideWorkingDirectory(path) && HostServices::writeFile(path, data, size);
}

std::optional<uint64_t> FuzzHost::fileSize(const std::string& path) {
    if (served && path == servedPath) return servedSize;
    return insideWorkingDirectory(path) ? HostServices::fileSize(path) : std::nullopt;
}

}  // namespace nimbrel::fuzz

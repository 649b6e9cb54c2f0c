/*
 * Sets up one processor's OS record, fills a glyph table from a host file, and carries out the OS
 * layer's checked accesses to emulated memory. The accessors compare against limits copied into
 * the record at initialisation, then pass the range through noteAccess, which reaches watchAccess
 * only while a call is being watched. The first watchpoint touched is kept in the record's watch
 * as a stop report.
 */
#include "os/OsContext.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "os/SharedOsState.h"
#include "platform/HostServices.h"

namespace nimbrel {

// The record keeps pointers into the processor and the shared state, so both must outlive it; the
// limits are copies and do not follow later changes.
void initialise(OsContext& os, Processor& processor, SharedOsState& shared, const CharacterSet& glyphs) {
    os.processorNumber = processor.number;
    os.pcWritten = &processor.pcWritten;
    os.r15 = &processor.r15;
    os.processor = &processor;
    os.memoryWords = processor.memoryWords;
    os.memoryBytes = processor.memoryBytes;
    os.readLimit = processor.readLimit;
    os.writeLimit = processor.writeLimit;
    os.shared = &shared;
    os.cursorColumn = 0;
    os.vduBank = 1;
    os.cursorRow = 0;
    os.graphicsColour = 0xFF;
    os.textColour = 0xFC;
    // Screen memory is the last screenMemorySize bytes below the write limit.
    os.screenBase = os.memoryBytes + os.writeLimit - shared.screenMemorySize;
    std::memcpy(os.glyphs, glyphs, sizeof os.glyphs);
    std::memcpy(os.registerMap, processor.registerMap, sizeof os.registerMap);
    os.escapeFlag = 0;
    std::memset(os.handlers, 0, sizeof os.handlers);
    os.countedMicroseconds = 0;
    os.vsyncDue = 0;
    os.lineInProgress = 0;
    os.lineTaken = 0;
    os.watch = {};
}

bool loadCharacterSet(HostServices& host, const std::string& path, CharacterSet& glyphs) {
    std::optional<uint64_t> size = host.fileSize(path);
    if (size && *size != CharacterSetSize) {
        host.messageBox("Error loading character set\n'" + path + "' holds " + std::to_string(*size) + " bytes, not " +
                        std::to_string(CharacterSetSize) + "\n");
        return false;
    }
    if (!size || host.readFile(path, &glyphs[0][0], CharacterSetSize) != CharacterSetSize) {
        host.messageBox("Error loading character set\n");
        return false;
    }
    return true;
}

uint32_t OsContext::osReadWord(uint64_t index) {
    // Comparing word indices keeps out a partial last word: with a limit of 10, indices 0 and 1
    // pass, while 2 would reach bytes 8 to 11.
    if (index < readLimit / 4) {
        noteAccess(WatchRead, index * 4, index * 4 + 4);
        return memoryWords[index];
    }
    shared->host->debugOutput("OS Nasty address exception\n");
    return 0;
}

uint8_t OsContext::osReadByte(uint64_t address) {
    if (address < readLimit) {
        noteAccess(WatchRead, address, address + 1);
        return memoryBytes[address];
    }
    shared->host->debugOutput("OS Nasty address exception\n");
    return 0;
}

void OsContext::osWriteWord(uint64_t index, uint32_t value) {
    if (index < writeLimit / 4) {
        // Noted before the store, because without oldValues watchAccess reads the old value from
        // memory itself.
        noteAccess(WatchWrite, index * 4, index * 4 + 4);
        memoryWords[index] = value;
        return;
    }
    shared->host->debugOutput("OS Nasty address exception\n");
}

void OsContext::osWriteByte(uint64_t address, uint8_t value) {
    if (address < writeLimit) {
        noteAccess(WatchWrite, address, address + 1);
        memoryBytes[address] = value;
        return;
    }
    shared->host->debugOutput("OS Nasty address excpetion\n");
}

void OsContext::watchedValues(uint32_t (&values)[MaxWatchpoints]) const {
    const DebugView& view = processor->debug;
    // Entries past watchpointCount are left unset.
    for (uint32_t i = 0; i < view.watchpointCount; ++i)
        values[i] = watchedValue(memoryBytes, readLimit, view.watchpoints[i]);
}

// The first hit of the call is the one reported, as for an instruction.
void OsContext::watchAccess(uint32_t kind, uint64_t first, uint64_t end, const uint32_t* oldValues) {
    if (watch.hit) return;
    const DebugView& view = processor->debug;
    const Watchpoint* w = watchpointHit(view, kind, first, end);
    if (!w) return;
    // The hit's position in the view's array also indexes oldValues, so both must keep the same
    // order.
    uint32_t old = oldValues ? oldValues[w - view.watchpoints] : watchedValue(memoryBytes, readLimit, *w);
    watch.hit = true;
    watch.watchpoint = *w;
    // The address reported is the first watched byte touched: an access from 0x100 reaching a
    // watch that starts at 0x108 reports 0x108.
    watch.report = {StopReason::Watchpoint,
                    kind,
                    w->kind,
                    uint32_t(std::max<uint64_t>(first, w->start)),
                    w->start,
                    watch.address,
                    old,
                    0,
                    watch.number};
}

}  // namespace nimbrel

/*
 * Binds an OsContext to one processor, fills the machine's glyph table from a host file, and gives
 * the OS layer bounds-checked access to emulated memory. initialise has to run before the
 * accessors, which depend on the pointers and limits it copies and report bad addresses through
 * the shared host.
 */
#include "os/OsContext.h"

#include <cstring>
#include <optional>
#include <string>

#include "os/SharedOsState.h"
#include "platform/HostServices.h"

namespace nimbrel {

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
    // Screen memory is the last screenMemorySize bytes below writeLimit, so that size must already
    // be set: a limit of 0x400000 and a size of 0x80000 put the screen at 0x380000.
    os.screenBase = os.memoryBytes + os.writeLimit - shared.screenMemorySize;
    std::memcpy(os.glyphs, glyphs, sizeof os.glyphs);
    // This copies pointers, not register values, so reg() reads and writes the processor's own
    // cells.
    std::memcpy(os.registerMap, processor.registerMap, sizeof os.registerMap);
    os.escapeFlag = 0;
    std::memset(os.handlers, 0, sizeof os.handlers);
    os.countedMicroseconds = 0;
    os.vsyncDue = 0;
}

bool loadCharacterSet(HostServices& host, const std::string& path, CharacterSet& glyphs) {
    std::optional<uint64_t> size = host.fileSize(path);
    // A wrong size is reported before anything is read; a file without a size falls through to the
    // general message below.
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
    // The index counts words, not bytes: a limit of 0x1000 allows 0 to 0x3FF.
    if (index < readLimit / 4) return memoryWords[index];
    shared->host->debugOutput("OS Nasty address exception\n");
    return 0;
}

uint8_t OsContext::osReadByte(uint64_t address) {
    if (address < readLimit) return memoryBytes[address];
    shared->host->debugOutput("OS Nasty address exception\n");
    return 0;
}

void OsContext::osWriteWord(uint64_t index, uint32_t value) {
    if (index < writeLimit / 4) {
        memoryWords[index] = value;
        return;
    }
    shared->host->debugOutput("OS Nasty address exception\n");
}

void OsContext::osWriteByte(uint64_t address, uint8_t value) {
    if (address < writeLimit) {
        memoryBytes[address] = value;
        return;
    }
    shared->host->debugOutput("OS Nasty address excpetion\n");
}

}  // namespace nimbrel

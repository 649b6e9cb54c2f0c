#include "os/OsContext.h"

#include <cstdio>
#include <cstring>

#include "core/Processor.h"
#include "os/SharedOsState.h"
#include "platform/HostServices.h"

namespace nimbrel {

void initialise(OsContext& os, int number, uint32_t* const registerMap[4][16], uint32_t* r15,
                int32_t* pcWritten, Processor* processor, uint32_t* memoryWords,
                uint8_t* memoryBytes, uint32_t readLimit, uint32_t writeLimit,
                SharedOsState& shared) {
    os.processorNumber = number;
    os.pcWritten = pcWritten;
    os.r15 = r15;
    os.processor = processor;
    os.memoryWords = memoryWords;
    os.memoryBytes = memoryBytes;
    os.readLimit = readLimit;
    os.writeLimit = writeLimit;
    os.shared = &shared;
    os.cursorColumn = 0;
    os.vduBank = 1;
    os.cursorRow = 0;
    os.graphicsColour = 0xFF;
    os.textColour = 0xFC;
    os.screenBase = memoryBytes + writeLimit - shared.screenMemorySize;
    loadCharacterSet(os, shared.charDataPath);
    std::memcpy(os.registerMap, registerMap, sizeof os.registerMap);
    os.escapeFlag = 0;
    std::memset(os.handlers, 0, sizeof os.handlers);
}

void loadCharacterSet(OsContext& os, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        os.shared->host->messageBox("Error loading character set\n");
        return;
    }
    std::fread(os.glyphs, 1, CharacterSetSize, file);
    std::fclose(file);
}

uint32_t OsContext::osReadWord(uint32_t index) {
    if (index < readLimit / 4) return memoryWords[index];
    shared->host->debugOutput("OS Nasty address exception\n");
    return 0;
}

uint8_t OsContext::osReadByte(uint32_t address) {
    if (address < readLimit) return memoryBytes[address];
    shared->host->debugOutput("OS Nasty address exception\n");
    return 0;
}

void OsContext::osWriteWord(uint32_t index, uint32_t value) {
    if (index < writeLimit / 4) {
        memoryWords[index] = value;
        return;
    }
    shared->host->debugOutput("OS Nasty address exception\n");
}

void OsContext::osWriteByte(uint32_t address, uint8_t value) {
    if (address < writeLimit) {
        memoryBytes[address] = value;
        return;
    }
    shared->host->debugOutput("OS Nasty address excpetion\n");
}

} // namespace nimbrel

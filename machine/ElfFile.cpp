/*
 * Reads a 32-bit little-endian ARM executable into its entry point, loadable segments and symbols
 * sorted by address, without copying segment contents. parseElfStart goes through the header, the
 * program headers and then the section headers. Ranges are checked before they are read, since
 * word and half check nothing themselves. Given only the beginning of a file, it still needs the
 * loadable segments to lie within those bytes, but can do without the symbols.
 */
#include "machine/ElfFile.h"

#include <algorithm>

#include "machine/LittleEndian.h"

namespace nimbrel {

namespace {

constexpr uint16_t TypeExecutable = 2;
constexpr uint16_t MachineArm = 40;
constexpr uint32_t SegmentLoad = 1;
constexpr uint32_t SectionSymbols = 2;
constexpr uint32_t ProgramHeaderSize = 32, SectionHeaderSize = 40, SymbolSize = 16;

uint32_t word(std::string_view b, size_t at) { return littleWord(reinterpret_cast<const uint8_t*>(b.data()) + at); }
uint16_t half(std::string_view b, size_t at) { return littleHalf(reinterpret_cast<const uint8_t*>(b.data()) + at); }
bool inside(std::string_view b, uint64_t offset, uint64_t size) {
    // Subtracts rather than adding offset and size, so nothing can wrap; the first test keeps the
    // difference from going below zero.
    return offset <= b.size() && size <= b.size() - offset;
}

// The symbols of one symbol table section, with names from its string table.
bool readSymbols(std::string_view b, size_t section, uint32_t sectionCount, size_t sectionTable, SymbolTable& out) {
    uint32_t offset = word(b, section + 16), size = word(b, section + 20), link = word(b, section + 24);
    if (link >= sectionCount || !inside(b, offset, size)) return false;
    size_t strings = sectionTable + size_t(link) * SectionHeaderSize;
    uint32_t stringOffset = word(b, strings + 16), stringSize = word(b, strings + 20);
    if (!inside(b, stringOffset, stringSize)) return false;
    std::string_view names = b.substr(stringOffset, stringSize);
    // A partial entry at the end is ignored: of 40 bytes, two entries of 16 are read.
    for (uint32_t at = offset; at + SymbolSize <= offset + size; at += SymbolSize) {
        uint32_t name = word(b, at), value = word(b, at + 4);
        uint8_t type = uint8_t(b[at + 12]) & 15;
        // Index 0 marks an undefined symbol and the values from 0xFF00 up are reserved, so neither
        // stands for a section.
        uint16_t index = half(b, at + 14);
        // Labels (no type), functions and objects defined in a section.
        if (type > 2 || index == 0 || index >= 0xFF00 || name >= names.size()) continue;
        // A name without a closing zero runs to the end of the string table, as substr limits the
        // count to what is left.
        std::string text(names.substr(name, names.find('\0', name) - name));
        if (text.empty() || text[0] == '$') continue;  // mapping symbols
        out.push_back({value, std::move(text)});
    }
    return true;
}

}  // namespace

bool isElf(std::string_view bytes) {
    // The literal is split because E is a hex digit and would be taken into the \x7f escape.
    return bytes.size() >= 4 && bytes.substr(0, 4) == "\x7f"
                                                      "ELF";
}

std::optional<ElfProgram> parseElf(std::string_view b, std::string& error) { return parseElfStart(b, b.size(), error); }

std::optional<ElfProgram> parseElfStart(std::string_view b, uint64_t fileSize, std::string& error) {
    // What lies in the file but past the bytes read.
    const bool cut = fileSize > b.size();
    const std::string unread = "past the first " + std::to_string(b.size()) + " bytes, all that is read of it";
    // The 32-bit ELF header is 52 bytes long, so the fixed fields read below all lie inside b.
    if (!isElf(b) || b.size() < 52) {
        error = "not an ELF file";
        return std::nullopt;
    }
    if (b[4] != 1 || b[5] != 1 || half(b, 18) != MachineArm) {
        error = "not an ELF file for 32-bit little-endian ARM";
        return std::nullopt;
    }
    if (half(b, 16) != TypeExecutable) {
        error = "not an executable ELF file";
        return std::nullopt;
    }
    ElfProgram program;
    program.entry = word(b, 24);
    uint32_t phOffset = word(b, 28), shOffset = word(b, 32);
    uint16_t phSize = half(b, 42), phCount = half(b, 44), shSize = half(b, 46), shCount = half(b, 48);
    if ((phCount && phSize != ProgramHeaderSize) || !inside(b, phOffset, uint64_t(phCount) * ProgramHeaderSize)) {
        error = std::string("its program headers lie ") + (cut ? unread : "outside the file");
        return std::nullopt;
    }
    for (uint32_t i = 0; i < phCount; ++i) {
        size_t h = phOffset + size_t(i) * ProgramHeaderSize;
        if (word(b, h) != SegmentLoad) continue;
        ElfSegment s{word(b, h + 8), word(b, h + 4), word(b, h + 16), word(b, h + 20)};
        // memorySize may exceed fileSize, the rest having no bytes in the file; a smaller one is
        // refused.
        if (!inside(b, s.fileOffset, s.fileSize) || s.memorySize < s.fileSize) {
            error = std::string("a loadable segment lies ") + (cut ? unread : "outside the file");
            return std::nullopt;
        }
        program.segments.push_back(s);
    }
    if (program.segments.empty()) {
        error = "it has no loadable segment";
        return std::nullopt;
    }
    // Symbols are optional: a stripped file loads all the same.
    if (shCount && shSize == SectionHeaderSize && inside(b, shOffset, uint64_t(shCount) * SectionHeaderSize))
        for (uint32_t i = 0; i < shCount; ++i) {
            size_t h = shOffset + size_t(i) * SectionHeaderSize;
            if (word(b, h + 4) == SectionSymbols && !readSymbols(b, h, shCount, shOffset, program.symbols)) {
                if (cut) {  // past what was read: loaded without symbols
                    // Also drops what an earlier symbol table added, so the program does not end
                    // up with part of its symbols.
                    program.symbols.clear();
                    break;
                }
                error = "its symbol table lies outside the file";
                return std::nullopt;
            }
        }
    // Stable, so symbols that share an address keep the order in which they were read.
    std::stable_sort(program.symbols.begin(), program.symbols.end(),
                     [](const Symbol& x, const Symbol& y) { return x.address < y.address; });
    return program;
}

}  // namespace nimbrel

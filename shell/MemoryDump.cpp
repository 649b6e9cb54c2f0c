/*
 * Formats a block of memory as text lines of hex words with their ASCII, and reads the hex
 * addresses a user types.
 */
#include "shell/MemoryDump.h"

#include <cstdio>

#include "shell/GdbPacket.h"

namespace nimbrel {

std::vector<std::string> memoryDump(const uint8_t* bytes, uint32_t size, uint32_t address, int lines) {
    std::vector<std::string> out;
    // Held in 64 bits so that at + 4 cannot wrap to 0 near the top of the address range.
    uint64_t at = address & ~3u;
    for (int line = 0; line < lines && at < size; ++line) {
        char head[16];
        std::snprintf(head, sizeof head, "%08X ", uint32_t(at));
        std::string text = head, ascii;
        for (int w = 0; w < MemoryDumpWordsPerLine; ++w, at += 4) {
            // A word partly outside counts as outside: with size 10, the word at 8 needs bytes 8
            // to 11 and shows as dashes.
            if (at + 4 > size) {
                text += " --------";
                ascii += "    ";
                continue;
            }
            uint32_t word = 0;
            // Little-endian: bytes 01 02 03 04 give 04030201.
            for (int b = 3; b >= 0; --b) word = word << 8 | bytes[at + b];
            char hex[16];
            std::snprintf(hex, sizeof hex, " %08X", word);
            text += hex;
            for (int b = 0; b < 4; ++b)
                ascii += bytes[at + b] >= 32 && bytes[at + b] <= 126 ? char(bytes[at + b]) : '.';
        }
        out.push_back(text + "  " + ascii);
    }
    return out;
}

bool parseHexAddress(const std::string& text, uint32_t& value) {
    bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    return gdb::parseHex32(std::string_view(text).substr(prefixed ? 2 : 0), value);
}

}  // namespace nimbrel

#pragma once
// Hex digits to numbers, for everything that reads hex text: the command
// line, the dialogs, GDB's packets.

#include <cstdint>
#include <string_view>

namespace nimbrel {

// 0..15 for a hex digit, -1 for anything else.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex digits (no prefix) to a number; false when empty, not hex, or above
// `limit`.
constexpr bool parseHexDigits(std::string_view text, uint64_t& value, uint64_t limit) {
    if (text.empty() || text.size() > 16) return false;
    uint64_t v = 0;
    for (char c : text) {
        int d = hexDigitValue(c);
        if (d < 0 || v > (limit >> 4)) return false;
        v = v * 16 + uint64_t(d);
    }
    if (v > limit) return false;
    value = v;
    return true;
}

}  // namespace nimbrel

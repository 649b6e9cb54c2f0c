/*
 * Formats R15's mode and flag bits, and whole words, as fixed-width text.
 */
#include "frontend/RegisterText.h"

#include <cstdio>

#include "core/R15.h"

namespace nimbrel {

namespace {

// The order matters: R15's masked mode bits index this table directly.
constexpr const char* modeNames[4] = {"USR", "FIQ", "IRQ", "SVC"};

struct FlagLetter {
    uint32_t bit;
    char letter;
};
constexpr FlagLetter letters[6] = {{FlagN, 'N'}, {FlagZ, 'Z'}, {FlagC, 'C'}, {FlagV, 'V'}, {FlagI, 'I'}, {FlagF, 'F'}};

}  // namespace

const char* modeName(uint32_t r15) { return modeNames[r15 & ModeMask]; }

std::string flagLetters(uint32_t r15) {
    std::string s;
    for (const FlagLetter& f : letters) s += (r15 & f.bit) ? f.letter : char(f.letter + ('a' - 'A'));
    return s;
}

std::string hexWord(uint32_t value) {
    // Eight digits and the terminating null.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

}  // namespace nimbrel

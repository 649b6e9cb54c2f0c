// The disassembler's text for every instruction class, and its line shape
// over arbitrary words.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/InstructionFields.h"
#include "core/Instructions.h"
#include "diagnostics/Disassembler.h"
#include "tests/support/TestMachine.h"

namespace nimbrel {
namespace {

struct TextCase {
    uint32_t word;
    const char* text;
};

// What each row shows is in its comment.
constexpr TextCase textCases[] = {
    {0xE0821003, "ADD R1, R2, R3 LSL #0"},            // LSL by 0 written, no AL suffix
    {0xE1A00001, "MOV R0, R0, R1 LSL #0"},            // MOV shows Rn
    {0x10921183, "ADDNE R1, R2, R3 LSL #3"},          // condition; S bit not shown
    {0xE1A00060, "MOV R0, R0, R0 RRX #0"},            // ROR by 0 is RRX
    {0xE0821313, "ADD R1, R2, R3 LSL R3"},            // register shift, Rs from 11..8
    {0xE1B01356, "MOV R1, R0, R6 ASR R3"},            // register shift, arithmetic
    {0xE3A00C01, "MOV R0,R0,#1 ROR #24"},             // unrotated immediate, rotation in bits
    {0xE2811004, "ADD R1,R1,#4"},                     // no rotation
    {0xE3500000, "CMP R0,R0,#0"},                     // CMP shows Rd
    {0xE5910004, "LDR R0,[R1,#4]"},                   // pre-indexed, no write-back
    {0xE5112008, "LDR R2,[R1,-#8]"},                  // negative offset
    {0xE5F21001, "LDRB !R1,[R2,#1],#1"},              // byte, pre-indexed, write-back
    {0xE4910004, "LDR !R0,[R1],#4"},                  // post-indexed
    {0xE4C12004, "STRB !R2,[R1],#4"},                 // post-indexed byte store
    {0xE7910002, "[LDR_SHIFT]"},                      // register offset
    {0xEAFFFFFE, "B 0"},                              // branch to itself
    {0x0BFFFFFE, "BLEQ 0"},                           // link and condition
    {0x1A000000, "BNE 8"},                            // forward
    {0xEA7FFFFF, "B 33554436"},                       // largest positive field
    {0xEA800000, "B -33554424"},                      // 0x800000 is negative
    {0xEF000000, "SWI OS_WriteC (0) *"},              // named SWI
    {0xEF020000, "SWI OS_WriteC (0) *"},              // X bit ignored
    {0xEF000141, "SWI OS_WriteI (321) (VDU 65)"},     // OS_WriteI range
    {0xEF000016, "SWI OS_EnterOS (22)"},              // the name without " *"
    {0xEF000042, "SWI OS_ReadMonotonicTime (66) *"},  // the clock
    {0xEF0000D4, "SWI OS_ConvertHex8 (212) *"},       // highest named
    {0xEF0400D4, "SWI Unknown (262356)"},             // unnamed
    {0xE0010392, "[Multiply]"},                       // marker, no condition
    {0xE8BD8000, "[LDM]"},                            // block transfer
    {0xE7000010, "[EXTENDED]"},                       // key 29
    {0xE1000090, "Undefined instruction (7)"},
    {0xE6000010, "Undefined instruction (25)"},
    {0xEC000000, "Undefined instruction (48 to 55)"},
    {0xEE000000, "Undefined instruction (56 or 57)"},
    {0xEE000080, "Undefined instruction (58 or 59)"},
    // Beyond the rows above: the other forms' corners.
    {0x56000090, "Undefined instruction (27)"},  // condition not added
    {0xE60000F0, "Undefined instruction (27)"},
    {0xE70000F0, "Undefined instruction (31)"},
    {0xF1A00000, "MOVNV R0, R0, R0 LSL #0"},  // NV is written
    {0xE1A00F74, "MOV R0, R0, R4 ROR R15"},   // register shift has no RRX
    {0xE1A01FA2, "MOV R1, R0, R2 LSR #31"},
    {0xE1A01022, "MOV R1, R0, R2 LSR #0"},  // raw amount, not 32
    {0xE1A010C2, "MOV R1, R0, R2 ASR #1"},
    {0xC3A0F4FF, "MOVGT R15,R0,#255 ROR #8"},
    {0xE5210004, "STR !R0,[R1,-#4],-#4"},  // pre-indexed write-back, negative
    {0x34110FFF, "LDRCC !R0,[R1],-#4095"},
    {0x95C0F000, "STRBLS R15,[R0,#0]"},  // byte letter before condition
    {0x4BFFFFFF, "BLMI 4"},
    {0xEB000010, "BL 72"},
    {0x0F0001FF, "SWI OS_WriteI (511) (VDU 255)"},  // condition not shown
    {0xEF000100, "SWI OS_WriteI (256) (VDU 0)"},
    {0xEF000200, "SWI Unknown (512)"},
    {0xEFFFFFFF, "SWI Unknown (16646143)"},  // bit 17 cleared
    {0xEF000011, "SWI OS_Exit (17) *"},
};

TEST(Disassembler, GivesTheTextOfEveryForm) {
    for (const TextCase& c : textCases) EXPECT_EQ(disassemble(c.word), c.text) << std::hex << "word 0x" << c.word;
}

// A word with the given DecodeKey and every other bit from `fill`.
uint32_t wordWithKey(uint32_t key, uint32_t fill) {
    uint32_t w = fill & ~0x0F000090u;
    return w | ((key >> 2) << 24) | (((key >> 1) & 1) << 7) | ((key & 1) << 4);
}

TEST(Disassembler, EveryKeyHasAText) {
    for (uint32_t key = 0; key < 64; ++key) {
        for (uint32_t fill : {0x00000000u, 0xFFFFFFFFu, 0xE5A5A5A5u}) {
            uint32_t w = wordWithKey(key, fill);
            ASSERT_EQ(fields::decodeKey(w), key);
            std::string text = disassemble(w);
            EXPECT_FALSE(text.empty()) << "key " << key;
            if (instructionClasses[key] == InstructionClass::Undefined)
                EXPECT_EQ(text.rfind("Undefined instruction (", 0), 0u) << "key " << key << ": " << text;
            else
                EXPECT_EQ(text.find("Undefined"), std::string::npos) << "key " << key << ": " << text;
        }
    }
}

// A word's text calls it undefined exactly when the core refuses it (raises
// Undefined and traces it), and names a run of keys, every one of which the
// core refuses, that holds the word's key.
TEST(Disassembler, UndefinedTextsNameTheKeysTheCoreRefuses) {
    std::vector<bool> refused(64);
    std::vector<std::pair<uint32_t, std::string>> undefinedTexts;
    for (uint32_t key = 0; key < 64; ++key) {
        uint32_t w = wordWithKey(key, 0xE0012345u);  // condition AL
        test::TestMachine t;
        t.loadWords(0x8000, {w});
        t.startAt(0x8000);
        t.step();
        std::vector<std::string> lines = t.traceLog.texts();
        refused[key] = std::any_of(lines.begin(), lines.end(),
                                   [](const std::string& s) { return s.starts_with("Undefined instruction h"); });
        std::string text = disassemble(w);
        EXPECT_EQ(text.starts_with("Undefined instruction ("), bool(refused[key])) << "key " << key << ": " << text;
        if (refused[key]) undefinedTexts.emplace_back(key, text);
    }
    std::regex named(R"(Undefined instruction \((\d+)(?: (or|to) (\d+))?\))");
    for (const auto& [key, text] : undefinedTexts) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, named)) << text;
        uint32_t first = uint32_t(std::stoul(m[1])), last = m[3].matched ? uint32_t(std::stoul(m[3])) : first;
        EXPECT_TRUE(first <= key && key <= last) << "key " << key << ": " << text;
        if (m[2].matched) {
            EXPECT_EQ(m[2] == "or", last == first + 1) << text;  // "or" names two keys
        }
        for (uint32_t k = first; k <= last && k < 64; ++k) EXPECT_TRUE(refused[k]) << text << " names key " << k;
    }
}

TEST(Disassembler, RandomWordsGiveOneTrimmedLine) {
    std::mt19937 random(20240611);
    for (int i = 0; i < 300000; ++i) {
        uint32_t w = random();
        std::string text = disassemble(w);
        ASSERT_FALSE(text.empty()) << std::hex << w;
        ASSERT_NE(text.front(), ' ') << std::hex << w << ": " << text;
        ASSERT_NE(text.back(), ' ') << std::hex << w << ": " << text;
        ASSERT_EQ(text.find('\n'), std::string::npos) << std::hex << w << ": " << text;
        ASSERT_EQ(text, disassemble(w));  // a pure function
    }
}

TEST(Disassembler, SymbolsNameTargetsAndPcRelativeAddresses) {
    const SymbolTable symbols = {{0x8000, "start"}, {0x8100, "table"}};
    struct Row {
        uint32_t word, address;
        const char* suffix;
    };
    const Row rows[] = {
        {0xEAFFFFFE, 0x8008, " <start+0x8>"},  // B to itself
        {0x1AFFFFFC, 0x8010, " <start+0x8>"},  // BNE back 4 words
        {0xE59F20E8, 0x8010, " <table>"},      // LDR R2, [R15, #0xE8]
        {0xE51F2004, 0x80FC, " <table>"},      // LDR R2, [R15, #-4]
        {0xE28F1F3A, 0x8010, " <table>"},      // ADD R1, R15, #0xE8
        {0xE2811001, 0x8010, ""},              // ADD R1, R1, #1: no address
        {0xEA000000, 0x7000, ""},              // below every symbol
    };
    for (const Row& r : rows) {
        EXPECT_EQ(disassemble(r.word, r.address, symbols), disassemble(r.word) + r.suffix) << std::hex << r.word;
        EXPECT_EQ(disassemble(r.word, r.address, {}), disassemble(r.word)) << "without symbols as before";
    }
}

TEST(Disassembler, FullOperandsInAssemblerSyntax) {
    const SymbolTable symbols = {{0x8000, "start"}, {0x8100, "table"}};
    struct Row {
        uint32_t word, address;
        const char* text;
    };
    const Row rows[] = {
        {0xE92D402F, 0x8000, "STMDB SP!, {R0-R3, R5, LR}"},  // a run of three or more as a range
        {0xE8FD8010, 0x8000, "LDMIA SP!, {R4, PC}^"},        // the S bit
        {0xE8900006, 0x8000, "LDMIA R0, {R1, R2}"},          // two in a row stay apart
        {0xE9A10001, 0x8000, "STMIB R1!, {R0}"},
        {0xE912FFFF, 0x8000, "LDMDB R2, {R0-PC}"},
        {0xEB00003E, 0x8000, "BL 0x00008100 <table>"},     // the absolute target and its label
        {0x1AFFFFBA, 0x8010, "BNE 0x00007F00"},            // below every symbol
        {0xEAFFFFFE, 0x8008, "B 0x00008008 <start+0x8>"},  // to itself
        {0xE1A00001, 0x8000, "MOV R0, R1"},                // MOV without Rn
        {0xE1B0F00E, 0x8000, "MOVS PC, LR"},               // the S bit
        {0xE3500000, 0x8000, "CMP R0, #0"},                // a test without Rd
        {0xE33FF003, 0x8000, "TEQP PC, #3"},               // Rd 15 on a test writes the PSR
        {0xE0821103, 0x8000, "ADD R1, R2, R3, LSL #2"},
        {0xE0821023, 0x8000, "ADD R1, R2, R3, LSR #32"},  // LSR by 0 is by 32
        {0xE0421473, 0x8000, "SUB R1, R2, R3, ROR R4"},   // a register shift
        {0xE0600060, 0x8000, "RSB R0, R0, R0, RRX"},
        {0xE3A00C01, 0x8000, "MOV R0, #0x100"},  // the rotated immediate
        {0xE0000291, 0x8000, "MUL R0, R1, R2"},
        {0xE0336594, 0x8000, "MLAS R3, R4, R5, R6"},
        {0xE5910000, 0x8000, "LDR R0, [R1]"},
        {0xE5710004, 0x8000, "LDRB R0, [R1, #-4]!"},
        {0xE4810004, 0x8000, "STR R0, [R1], #4"},
        {0xE7110102, 0x8000, "LDR R0, [R1, -R2, LSL #2]"},  // a register offset
        {0xE6B10002, 0x8000, "LDRT R0, [R1], R2"},
        {0xE59F00F8, 0x8010, "LDR R0, [PC, #248] ; 0x00008110 <table+0x10>"},  // the address reached
        {0x1F000141, 0x8000, "SWINE OS_WriteI (321) (VDU 65)"},
    };
    for (const Row& r : rows) EXPECT_EQ(disassembleFull(r.word, r.address, symbols), r.text) << std::hex << r.word;
}

TEST(Disassembler, FullOperandsOfRandomWordsGiveOneTrimmedLine) {
    std::mt19937 random(20270103);
    for (int i = 0; i < 100000; ++i) {
        uint32_t w = random();
        std::string text = disassembleFull(w, random() & 0x3FFFFFC, {});
        ASSERT_FALSE(text.empty()) << std::hex << w;
        ASSERT_NE(text.front(), ' ') << std::hex << w << ": " << text;
        ASSERT_NE(text.back(), ' ') << std::hex << w << ": " << text;
        ASSERT_EQ(text.find('\n'), std::string::npos) << std::hex << w << ": " << text;
    }
}

}  // namespace
}  // namespace nimbrel

// Memory as the debugger reads and writes it: never outside the block.

#include <gtest/gtest.h>

#include <cstring>

#include "frontend/MemoryDump.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

// A dump line holds 16 bytes as four words, and a request that runs past the block gives fewer
// lines.
TEST(MemoryDump, LinesOfWordsAndTheirTextStopAtTheEndOfTheBlock) {
    TestMachine t;
    Machine& m = *t.machine;
    // Sixteen bytes fill one line without the string's closing zero. 0x01, 0x7F and 0x80 must show
    // as dots, like the real full stop beside them.
    std::memcpy(m.bytes() + 0x8000, "Hello\x01world!\x7F\x80.x", 16);
    m.words()[0x8010 / 4] = 0xE3A00001;
    std::vector<DumpLine> lines = memoryDump(m, 0x8007, 2);  // rounded down to its line
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].address, 0x8000u);
    EXPECT_EQ(lines[0].words, 4);
    EXPECT_EQ(lines[0].values[0], 0x6C6C6548u);  // "Hell", little-endian
    EXPECT_EQ(lines[0].text, "Hello.world!...x");
    EXPECT_EQ(lines[1].values[0], 0xE3A00001u);

    uint32_t size = m.memorySize();
    lines = memoryDump(m, size - 16, 5);
    ASSERT_EQ(lines.size(), 1u) << "nothing past the end";
    EXPECT_EQ(lines[0].words, 4);
    EXPECT_TRUE(memoryDump(m, size, 3).empty());
    // Rounding gives 0xFFFFFFF0, and one line further the 32-bit address wraps to 0, which must
    // not bring low memory into the dump.
    EXPECT_TRUE(memoryDump(m, 0xFFFFFFFF, 3).empty());
}

TEST(MemoryDump, WordsAreReadAndWrittenOnlyInsideTheBlock) {
    TestMachine t;
    Machine& m = *t.machine;
    uint32_t last = m.memorySize() - 4;
    EXPECT_TRUE(writeMemoryWord(m, last + 3, 0x12345678));  // rounded down to its word
    EXPECT_EQ(readMemoryWord(m, last), 0x12345678u);
    // The second address rounds down to the memory size, the first word outside. Adding 4 to
    // 0xFFFFFFFC wraps to 0, so a check on the word's end alone would accept it.
    for (uint32_t outside : {m.memorySize(), m.memorySize() + 2, 0xFFFFFFFCu, 0xFFFFFFFFu}) {
        EXPECT_FALSE(writeMemoryWord(m, outside, 1)) << outside;
        EXPECT_FALSE(readMemoryWord(m, outside)) << outside;
    }
}

}  // namespace
}  // namespace nimbrel::test

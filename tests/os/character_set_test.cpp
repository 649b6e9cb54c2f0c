// The character set built from roms/charset/glyphs.txt: its size, that every
// printable character has a glyph of its own, and how glyphs land on screen.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/os/screen_fixture.h"

using namespace nimbrel;
using namespace nimbrel::test;

namespace {

std::vector<uint8_t> readCharData() {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(charDataPath().c_str(), "rb");
    if (!f) return bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
    std::fclose(f);
    return bytes;
}

}  // namespace

TEST(CharacterSet, FileHoldsDistinctGlyphsForEveryPrintableCharacter) {
    const std::vector<uint8_t> data = readCharData();
    ASSERT_EQ(data.size(), 16384u);
    auto glyph = [&](int code) {
        return std::vector<uint8_t>(data.begin() + code * 64, data.begin() + code * 64 + 64);
    };
    for (uint8_t b : data) ASSERT_TRUE(b == 0x00 || b == 0xFF);

    std::set<std::vector<uint8_t>> seen;
    std::vector<int> codes = {7, 163};
    for (int c = 33; c <= 126; ++c) codes.push_back(c);
    for (int code : codes) {
        SCOPED_TRACE(code);
        const std::vector<uint8_t> g = glyph(code);
        EXPECT_NE(g, std::vector<uint8_t>(64, 0));
        EXPECT_TRUE(seen.insert(g).second) << "same glyph as another character";
    }
    EXPECT_EQ(glyph(32), std::vector<uint8_t>(64, 0));
    EXPECT_EQ(glyph(8), std::vector<uint8_t>(64, 0));  // backspace erases the cell
}

TEST(CharacterSet, MachineLoadsItAndGlyphsStandUpright) {
    ScreenMachine t;
    ASSERT_TRUE(t.host.messages().empty());
    // 'T' has its bar on the cell's top line, '_' its stroke on the bottom
    // line; capitals leave the bottom line clear for descenders.
    t.vdu({'T', '_'});
    auto line = [&](int column, int y) {
        std::string s;
        for (int x = column * 8; x < column * 8 + 8; ++x) s += t.pixel(x, y) ? '#' : '.';
        return s;
    };
    EXPECT_EQ(line(0, 0), ".#####..");
    EXPECT_EQ(line(0, 7), "........");
    EXPECT_EQ(line(1, 0), "........");
    EXPECT_EQ(line(1, 7), ".#####..");
    EXPECT_EQ(t.pixel(1, 0), 0xFC);
}

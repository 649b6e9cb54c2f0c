// The VDU byte stream: sequences and their lengths, glyph drawing and the
// cursor's wrap rules, colours, clearing, and the shared queue under
// concurrent writers.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/os/screen_fixture.h"

using namespace nimbrel;
using namespace nimbrel::test;

namespace {

// A glyph table in which every byte differs from its neighbours, so a cell
// drawn upside down, mirrored or from the wrong glyph cannot match.
void patternGlyphs(OsContext& os) {
    // The cast keeps the low byte. Both factors are odd, so within a glyph no two of the 64 bytes
    // are equal, and two glyphs differ at every position. Glyph 0 starts 0x5A, then 0x25 ^ 0x5A =
    // 0x7F. A colour mask applied later can make some of these bytes equal again.
    for (int k = 0; k < 256; ++k)
        for (int p = 0; p < 64; ++p) os.glyphs[k][p] = uint8_t(k * 5 ^ p * 37 ^ 0x5A);
}

// The frame expected after drawing glyph b at (column, row) into a clear
// 640 x 512 frame with the given mask.
std::vector<uint8_t> frameWithCell(ScreenMachine& t, uint8_t b, int column, int row, uint8_t mask = 0xFC) {
    std::vector<uint8_t> f(size_t(t.width() * t.height()), 0);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
            f[size_t((row * 8 + 7 - j) * t.width() + column * 8 + i)] = t.os().glyphs[b][j * 8 + i] & mask;
    return f;
}

}  // namespace

TEST(VduDriver, TabThenCharacterDrawsTheGlyphBottomRowLowest) {
    ScreenMachine t;
    // VDU 31 takes the column first, then the row; 65 is then an ordinary character drawn at 5, 3.
    t.vdu({31, 5, 3, 65});
    EXPECT_EQ(t.os().cursorColumn, 6);
    EXPECT_EQ(t.os().cursorRow, 3);
    EXPECT_EQ(t.frame(), frameWithCell(t, 65, 5, 3));

    // One pixel, to pin the orientation: glyph row 0, column 0 is the
    // cell's bottom-left pixel.
    ScreenMachine u;
    // Blanking the whole glyph first leaves a single byte that can light a pixel.
    std::memset(u.os().glyphs[200], 0, 64);
    u.os().glyphs[200][0] = 0xFF;
    u.os().cursorColumn = 2;
    u.os().cursorRow = 1;
    printChar(u.os(), 200);
    // Column 2 starts at x = 16, and the bottom line of row 1 is 8 + 7 = 15. The initial text
    // colour masks 0xFF down to 0xFC.
    EXPECT_EQ(u.pixel(16, 15), 0xFC);
    EXPECT_EQ(u.setPixels(), 1);
}

// 640 x 512: 80 columns, 64 rows.
struct WrapCase {
    const char* what;
    // The cursor before the call, which may lie outside the 80 x 64 grid.
    int column, row;
    uint8_t b;
    int drawnColumn, drawnRow;  // -1: nothing drawn
    // May be one past the edge (column 80 or row 64), because wrapping is put off until the next
    // character arrives.
    int endColumn, endRow;
};

TEST(VduDriver, PrintCharWrapRules) {
    // The cursor is first brought into the grid, then the character acts. From 80, 63 the column
    // wraps to 0 and the row to 64, which wraps to 0; the line feed adds no row of its own, or the
    // end would be 0, 1. A negative column or row goes to the last one. Backspace draws its own
    // glyph in the cell it steps back to and leaves the cursor there.
    const WrapCase cases[] = {
        {"plain character", 10, 4, 'A', 10, 4, 11, 4},
        {"return on the last row goes one past it", 10, 63, 13, -1, -1, 0, 64},
        {"character after that wraps to the top", 0, 64, 'B', 0, 0, 1, 0},
        {"backspace at the origin goes to the last cell", 0, 0, 8, 79, 63, 79, 63},
        {"backspace in a row", 5, 7, 8, 4, 7, 4, 7},
        {"last column leaves the cursor past the edge", 79, 5, 'A', 79, 5, 80, 5},
        {"past the edge wraps to the next row", 80, 5, 'B', 0, 6, 1, 6},
        {"line feed only wraps", 80, 63, 10, -1, -1, 0, 0},
        {"code 0 draws nothing", 3, 3, 0, -1, -1, 3, 3},
        {"code 255 draws nothing", 3, 3, 255, -1, -1, 3, 3},
        {"code 127 is drawn", 3, 3, 127, 3, 3, 4, 3},
        {"bell is drawn and advances", 3, 3, 7, 3, 3, 4, 3},
        {"cursor left far out by a larger mode", 100, 70, 'C', 0, 0, 1, 0},
        {"negative cursor", -5, -3, 'D', 79, 63, 80, 63},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenMachine t;
        patternGlyphs(t.os());
        t.os().cursorColumn = c.column;
        t.os().cursorRow = c.row;
        printChar(t.os(), c.b);
        EXPECT_EQ(t.os().cursorColumn, c.endColumn);
        EXPECT_EQ(t.os().cursorRow, c.endRow);
        // Comparing the whole frame also catches a glyph drawn in the right cell with stray pixels
        // elsewhere.
        if (c.drawnColumn < 0)
            EXPECT_EQ(t.setPixels(), 0);
        else
            EXPECT_EQ(t.frame(), frameWithCell(t, c.b, c.drawnColumn, c.drawnRow));
    }
}

TEST(VduDriver, PrintingStaysInsideScreenMemoryWhateverTheGeometry) {
    struct Geometry {
        // The first two cursors are in the last cell: 1056 / 8 = 132 columns and 600 / 8 = 75 rows
        // give 131, 74. A 4 x 4 screen has no whole cell at all, and with width 641 column 80 has
        // just one pixel left of the edge.
        int width, height, column, row;
    } cases[] = {{1056, 600, 131, 74}, {800, 4000, 99, 499}, {4, 4, 0, 0}, {641, 512, 80, 63}};
    for (const Geometry& g : cases) {
        SCOPED_TRACE(g.width);
        ScreenMachine t;
        patternGlyphs(t.os());
        // The area after screen memory serves as a guard: it is filled with a known byte and must
        // read back unchanged. Its length is the part of memory that is not writable to programs,
        // so the check relies on that part following the screen directly.
        uint8_t* after = t.screen() + t.screenSize();
        const size_t rom = t.machine->memorySize() - t.machine->writableSize();
        std::memset(after, 0x5A, rom);
        // Set directly, not through VDU 22, so that sizes no mode offers can be tried.
        t.shared().screen.width = g.width;
        t.shared().screen.height = g.height;
        t.os().cursorColumn = g.column;
        t.os().cursorRow = g.row;
        printChar(t.os(), 'W');
        EXPECT_EQ(std::vector<uint8_t>(after, after + rom), std::vector<uint8_t>(rom, 0x5A));
    }
}

TEST(VduDriver, EveryByteGivenToPrintCharReachesTheHost) {
    ScreenMachine t;
    // Return gives the newline, while line feed and 127 add nothing to the transcript. 31 takes
    // both 1s as its parameters, so they do not show either.
    t.vdu({'H', 'i', 13, 10, '!', 127, 31, 1, 1, '?'});
    EXPECT_EQ(t.host.transcript(), "Hi\n!?");
}

TEST(VduDriver, SequenceLengthsAndTheirReports) {
    struct Code {
        // The length counts the code itself, so VDU 22 with its mode number is 2.
        int code, length;
        const char* debug;
        const char* standard;
    } codes[] = {
        {0, 1, "VDU 0\n", ""},
        {1, 2, "VDU 1\n", ""},
        {2, 1, "VDU 2\n", ""},
        {3, 1, "VDU 3\n", ""},
        {4, 1, "VDU 4\n", ""},
        {5, 1, "VDU 5\n", ""},
        {6, 1, "VDU 6\n", ""},
        {7, 1, "", ""},
        {8, 1, "", ""},
        {9, 1, "", ""},
        {10, 1, "", ""},
        {11, 1, "", ""},
        {12, 1, "", ""},
        {13, 1, "", ""},
        {14, 1, "VDU 14\n", ""},
        {15, 1, "VDU 15\n", ""},
        {16, 1, "", "Called VDU 16 clear graphics window\n"},
        {17, 2, "", ""},
        {18, 3, "", ""},
        {19, 6, "VDU 19\n", ""},
        {20, 1, "VDU 20\n", ""},
        {21, 1, "VDU 21\n", ""},
        {22, 2, "", ""},
        {23, 10, "", ""},
        {24, 9, "VDU 24\n", ""},
        {25, 6, "", ""},
        {26, 1, "VDU 26\n", ""},
        {27, 1, "VDU 27\n", ""},
        {28, 5, "", ""},
        {29, 5, "Setting graphics origin ... VDU 29\n", ""},
        {30, 1, "", ""},
        {31, 3, "", ""},
    };
    for (const Code& c : codes) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(vduSequenceLength(uint8_t(c.code)), c.length);
        // A new machine for each code keeps one code's reports out of the next one's expected
        // text.
        ScreenMachine t;
        VduQueue& q = t.shared().vdu;
        // Parameters are printable (21 keeps VDU 22 on a real mode), so each
        // would show in the transcript if it escaped the sequence.
        const uint32_t parameter = c.code == 22 ? 21 : 'P';
        vduWrite(t.os(), uint32_t(c.code) | 0xFFFFFF00u);  // only the low byte counts
        for (int i = 1; i < c.length; ++i) {
            // The code is already queued, so after i bytes i are pending. For VDU 23 the count
            // goes from 1 to 9, and the tenth byte runs the sequence and empties the queue.
            EXPECT_EQ(q.count, i);
            vduWrite(t.os(), parameter);
        }
        EXPECT_EQ(q.count, 0);
        EXPECT_EQ(t.host.transcript(), c.code == 13 ? "\n" : "");
        EXPECT_EQ(t.host.debug(), c.debug);
        EXPECT_EQ(t.host.standard(), c.standard);
    }
}

TEST(VduDriver, ColourNumbersMapToPixelBits) {
    struct Case {
        int n;
        // Bits 0 to 5 of the number map to 0x04, 0x10, 0x20, 0x40, 0x08 and 0x80, so 21 = 16 + 4 +
        // 1 gives 0x08 | 0x20 | 0x04 = 0x2C. Bits 6 and 7 are ignored: 135 gives the same as 7.
        // The two lowest pixel bits stay clear, which leaves them for the tint.
        uint8_t bits;
    } cases[] = {{0, 0x00},  {1, 0x04}, {2, 0x10},  {4, 0x20},   {8, 0x40},   {16, 0x08},
                 {32, 0x80}, {7, 0x34}, {63, 0xFC}, {135, 0x34}, {192, 0x00}, {21, 0x2C}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(colourBits(uint32_t(c.n)), c.bits);
        ScreenMachine t;
        t.vdu({17, c.n});
        EXPECT_EQ(t.os().textColour, c.bits);
    }
}

// The tint is the low two bits of the colour byte and GCOL sets the other six. GCOL 7 over 0xFF
// gives 0x34 | 0x03 = 0x37. The tint comes from the top two bits of the third byte after 23: 192
// gives 3 and 64 gives 1, so 0xFC becomes 0xFD.
TEST(VduDriver, GcolKeepsTintAndTintKeepsColour) {
    struct Case {
        const char* what;
        int initial;
        std::vector<int> bytes;
        int expected;
    } cases[] = {
        {"gcol keeps the initial tint", 0xFF, {18, 0, 7}, 0x37},
        {"gcol ignores its action", 0x00, {18, 3, 63}, 0xFC},
        {"tint 3", 0x00, {23, 17, 2, 192, 0, 0, 0, 0, 0, 0}, 0x03},
        {"tint 1 whatever the other bytes", 0xFC, {23, 99, 7, 64, 255, 255, 255, 255, 255, 255}, 0xFD},
        {"tint then gcol", 0x00, {23, 17, 2, 192, 0, 0, 0, 0, 0, 0, 18, 0, 63}, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenMachine t;
        t.os().graphicsColour = c.initial;
        // vdu() takes an initializer list, not a vector, so the bytes are sent one by one.
        for (int b : c.bytes) vduWrite(t.os(), uint32_t(b));
        EXPECT_EQ(t.os().graphicsColour, c.expected);
    }
}

TEST(VduDriver, TextColourMasksGlyphBytes) {
    ScreenMachine t;
    patternGlyphs(t.os());
    // Colour 7 becomes the mask 0x34, which differs from the initial 0xFC, so a colour change that
    // had no effect would fail.
    t.vdu({17, 7, 'M'});
    EXPECT_EQ(t.frame(), frameWithCell(t, 'M', 0, 0, 0x34));
}

TEST(VduDriver, PlotSequenceTakesSixteenBitCoordinates) {
    ScreenMachine t;
    t.os().graphicsColour = 0x9D;
    // Each coordinate comes low byte first: x = 0x0010 = 16, y = 0x0020 = 32.
    t.vdu({25, 69, 0x10, 0x00, 0x20, 0x00});
    // Mode 21 halves both: column 8, pixel row 16 from the bottom.
    EXPECT_EQ(t.pixel(8, 511 - 16), 0x9D);
    EXPECT_EQ(t.setPixels(), 1);
    EXPECT_EQ(t.shared().plotHistory.lastX.load(), 16);
    EXPECT_EQ(t.shared().plotHistory.lastY.load(), 32);

    // The history keeps coordinates unsigned: 0xFFFF is read back as 65535, not -1, and the bytes
    // 0x01, 0x80 as 0x8001.
    t.vdu({25, 4, 0xFF, 0xFF, 0x01, 0x80});
    EXPECT_EQ(t.shared().plotHistory.lastX.load(), 65535);
    EXPECT_EQ(t.shared().plotHistory.lastY.load(), 0x8001);
    // The second plot moves the first one's x into the previous point.
    EXPECT_EQ(t.shared().plotHistory.previousX.load(), 16);
}

TEST(VduDriver, Vdu23SwallowsNinePrintableBytes) {
    ScreenMachine t;
    t.vdu({23, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'});
    EXPECT_EQ(t.host.transcript(), "");
    EXPECT_EQ(t.os().cursorColumn, 0);
    EXPECT_EQ(t.setPixels(), 0);
    // The tenth letter prints, which shows that the sequence ended after exactly nine.
    t.vdu({'j'});
    EXPECT_EQ(t.host.transcript(), "j");
    EXPECT_EQ(t.os().cursorColumn, 1);
}

TEST(VduDriver, ClearScreenClearsTheFrameOnlyAndHomes) {
    ScreenMachine t;
    t.fillScreenMemory(0x55);
    t.os().cursorColumn = 12;
    t.os().cursorRow = 9;
    // VDU 16 leaves both pixels and cursor alone, unlike VDU 12 below.
    t.vdu({16});
    EXPECT_EQ(t.pixel(0, 0), 0x55);
    EXPECT_EQ(t.os().cursorColumn, 12);

    t.vdu({12});
    const size_t frame = 640 * 512;
    EXPECT_EQ(t.frame(), std::vector<uint8_t>(frame, 0));
    // The first byte after the frame and the last byte of screen memory bound the area the clear
    // must leave alone.
    EXPECT_EQ(t.screen()[frame], 0x55);
    EXPECT_EQ(t.screen()[t.screenSize() - 1], 0x55);
    EXPECT_EQ(t.os().cursorColumn, 0);
    EXPECT_EQ(t.os().cursorRow, 0);
}

// Several processors write interleaved streams at once: whatever sequences
// the interleaving forms, the queue never holds more bytes than its pending
// sequence needs and nothing is written outside screen memory.
TEST(VduDriver, SharedQueueSurvivesConcurrentWriters) {
    constexpr int Writers = 4;
    ScreenMachine t(Writers);
    // The stream mixes plain characters with sequences of many lengths. Once interleaved, one
    // writer's bytes become parameters of another's sequence, so the result on screen is
    // unpredictable and only the invariants are checked.
    const std::vector<int> stream = {31, 3,  4, 'A', 17, 7,  'B', 25, 69, 16, 0, 32, 0, 23, 17,  2,  192, 0, 0, 0, 0, 0,
                                     0,  18, 0, 63,  13, 22, 21,  8,  30, 28, 1, 2,  3, 4,  'C', 12, 29,  0, 0, 0, 0};
    uint8_t* after = t.screen() + t.screenSize();
    const size_t rom = t.machine->memorySize() - t.machine->writableSize();
    std::memset(after, 0x5A, rom);
    std::atomic<int> violations{0};
    std::vector<std::thread> writers;
    // Processors are numbered from 1. n is captured by copy because the loop changes it while the
    // threads run.
    for (int n = 1; n <= Writers; ++n)
        writers.emplace_back([&, n] {
            VduQueue& q = t.shared().vdu;
            for (int round = 0; round < 3000; ++round)
                for (int b : stream) {
                    vduWrite(t.os(n), uint32_t(b));
                    // Held so that the count and first byte are read as a pair, and released
                    // before this writer's next byte.
                    VduQueueLock lock(q);
                    // A sequence runs as soon as its last byte arrives, so a pending one is always
                    // short of its length: VDU 25 may rest at 1 to 5 bytes, never 6. With a count
                    // of 0 the first byte means nothing and is not looked at.
                    if (q.count < 0 || (q.count > 0 && q.count >= vduSequenceLength(q.bytes[0])))
                        violations.fetch_add(1, std::memory_order_relaxed);
                }
        });
    // All writers must finish before the guard bytes are compared and the machine they use is
    // destroyed.
    for (std::thread& w : writers) w.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(std::vector<uint8_t>(after, after + rom), std::vector<uint8_t>(rom, 0x5A));
}

#include "os/VduDriver.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "os/OsContext.h"
#include "os/Plotting.h"
#include "os/ScreenModes.h"
#include "os/SharedOsState.h"
#include "platform/HostServices.h"

namespace nimbrel {

namespace {

// A complete sequence: seq[0] is the code, seq[1..] its parameters.
using VduAction = void (*)(OsContext& os, const uint8_t* seq);

struct VduCode {
    uint8_t length;  // code byte included
    VduAction run;
};

HostServices& host(OsContext& os) { return *os.shared->host; }

// Codes the driver only reports.
void logCode(OsContext& os, const uint8_t* seq) { debugOutputf(host(os), "VDU %d\n", seq[0]); }
// Codes drawn or applied like characters (bell, backspace, tab, line feed...).
void printCode(OsContext& os, const uint8_t* seq) { printChar(os, seq[0]); }
void ignore(OsContext&, const uint8_t*) {}

void clearScreen(OsContext& os, const uint8_t*) {
    clearFrame(os);
    os.cursorColumn = 0;
    os.cursorRow = 0;
}

void clearGraphicsWindow(OsContext& os, const uint8_t*) {
    host(os).standardOutput("Called VDU 16 clear graphics window\n");
}

// COLOUR n
void textColour(OsContext& os, const uint8_t* seq) { os.textColour = colourBits(seq[1]); }

// GCOL action, n: the action is not applied; the tint bits stay.
void graphicsColour(OsContext& os, const uint8_t* seq) {
    os.graphicsColour = (os.graphicsColour & 3) | colourBits(seq[2]);
}

void selectMode(OsContext& os, const uint8_t* seq) { changeMode(os, seq[1]); }

// VDU 23: only the tint (top two bits of the third byte) has an effect.
void tint(OsContext& os, const uint8_t* seq) { os.graphicsColour = (os.graphicsColour & 0xFC) | (seq[3] >> 6); }

void plotSequence(OsContext& os, const uint8_t* seq) { plot(os, seq[1], seq[2] + 256 * seq[3], seq[4] + 256 * seq[5]); }

void graphicsOrigin(OsContext& os, const uint8_t*) { host(os).debugOutput("Setting graphics origin ... VDU 29\n"); }

void homeCursor(OsContext& os, const uint8_t*) { setTextCursor(os, 0, 0); }
void moveCursor(OsContext& os, const uint8_t* seq) { setTextCursor(os, seq[1], seq[2]); }

constexpr std::array<VduCode, 32> vduCodes = {{
    {1, logCode},              // 0  null
    {2, logCode},              // 1  next byte to the printer (dropped)
    {1, logCode},              // 2  printer on
    {1, logCode},              // 3  printer off
    {1, logCode},              // 4  text at text cursor
    {1, logCode},              // 5  text at graphics cursor
    {1, logCode},              // 6  enable screen
    {1, printCode},            // 7  bell: glyph 7, no sound
    {1, printCode},            // 8  back one cell
    {1, printCode},            // 9  forward one cell
    {1, printCode},            // 10 line feed: wrap checks only
    {1, printCode},            // 11 up one line
    {1, clearScreen},          // 12 clear screen
    {1, printCode},            // 13 carriage return and new line
    {1, logCode},              // 14 paged mode on
    {1, logCode},              // 15 paged mode off
    {1, clearGraphicsWindow},  // 16 clear graphics window
    {2, textColour},           // 17 COLOUR
    {3, graphicsColour},       // 18 GCOL
    {6, logCode},              // 19 palette
    {1, logCode},              // 20 default colours
    {1, logCode},              // 21 disable screen
    {2, selectMode},           // 22 MODE
    {10, tint},                // 23 define character / tint
    {9, logCode},              // 24 graphics window
    {6, plotSequence},         // 25 PLOT
    {1, logCode},              // 26 default windows
    {1, logCode},              // 27 escape
    {5, ignore},               // 28 text window
    {5, graphicsOrigin},       // 29 graphics origin
    {1, homeCursor},           // 30 home text cursor
    {3, moveCursor},           // 31 TAB(x, y)
}};

int clampToInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

// Writes glyph b into the cell at (column, row); pixels outside the frame or
// outside screen memory are skipped.
void drawGlyph(OsContext& os, uint8_t b, int64_t column, int64_t row, int64_t width, int64_t height,
               int64_t bytesPerPixel) {
    const uint8_t mask = uint8_t(os.textColour);
    const uint64_t limit = os.shared->screenMemorySize;
    const int64_t left = column * 8;
    const int64_t topLine = (int64_t(os.vduBank) - 1) * height + row * 8;
    for (int j = 0; j < 8; ++j) {
        const int64_t line = topLine + 7 - j;  // glyph row 0 is the cell's bottom line
        for (int i = 0; i < 8; ++i) {
            const int64_t x = left + i;
            if (x < 0 || x >= width) continue;
            const int64_t offset = bytesPerPixel * (line * width + x);
            if (offset < 0 || uint64_t(offset) >= limit) continue;
            os.screenBase[offset] = os.glyphs[b][j * 8 + i] & mask;
        }
    }
}

}  // namespace

int vduSequenceLength(uint8_t code) { return code < vduCodes.size() ? vduCodes[code].length : 1; }

uint8_t colourBits(uint32_t n) {
    return uint8_t((n & 1) << 2 | ((n >> 4) & 1) << 3 | ((n >> 1) & 1) << 4 | ((n >> 2) & 1) << 5 |
                   ((n >> 3) & 1) << 6 | ((n >> 5) & 1) << 7);
}

void vduWrite(OsContext& os, uint32_t value) {
    const uint8_t b = uint8_t(value);
    VduQueue& queue = os.shared->vdu;
    uint8_t sequence[VduQueueCapacity];
    {
        VduQueueLock lock(queue);
        if (queue.count == 0 && b >= 32) {
            sequence[0] = b;  // a character outside any sequence
        } else {
            queue.bytes[queue.count++] = b;
            if (queue.count < vduSequenceLength(queue.bytes[0])) return;
            std::memcpy(sequence, queue.bytes, size_t(queue.count));
            queue.count = 0;
        }
    }
    // Run outside the lock: a sequence may draw, clear or change mode.
    if (sequence[0] >= 32)
        printChar(os, b);
    else
        vduCodes[sequence[0]].run(os, sequence);
}

void printChar(OsContext& os, uint8_t b) {
    os.shared->host->characterPrinted(b);
    const ScreenGeometry& screen = os.shared->screen;
    const int64_t width = screen.w(), height = screen.h(), bytesPerPixel = screen.bpp();
    int64_t column = os.cursorColumn, row = os.cursorRow;

    if (b == 13) {  // the next character does the wrap checks
        os.cursorRow = clampToInt(row + 1);
        os.cursorColumn = 0;
        return;
    }
    if (b == 8) --column;
    if (column < 0) {
        --row;
        column = (width - 8) / 8;
    }
    if (row < 0) row = (height - 8) / 8;
    if (column * 8 >= width) {
        column = 0;
        ++row;
    }
    if (row * 8 >= height) row = 0;  // no scrolling: back to the top row

    if (b != 0 && b != 10 && b != 255) {
        drawGlyph(os, b, column, row, width, height, bytesPerPixel);
        if (b != 8) ++column;
    }
    os.cursorColumn = clampToInt(column);
    os.cursorRow = clampToInt(row);
}

void setTextCursor(OsContext& os, int column, int row) {
    os.cursorColumn = column;
    os.cursorRow = row;
}

}  // namespace nimbrel

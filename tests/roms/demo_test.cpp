// The bundled OS ROM and demo program, run whole through nimbrel-run in its
// deterministic mode with queued keys and checked by the transcript, the
// registers and the screenshot, which must equal its PNG in baselines/
// pixel for pixel. When the queued keys run out the menu's processor pauses
// and the runner ends with status 3 (budget spent).
//
// After an intended change to a screen: tests/roms/refresh-baselines.sh [BUILD_DIR]

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "machine/ScreenImage.h"
#include "tests/support/Command.h"
#include "tests/support/PngImage.h"
#include "tests/support/TestMachine.h"

namespace {

using nimbrel::Rgb;
using nimbrel::screenPaletteTable;
using nimbrel::test::RgbImage;

namespace fs = std::filesystem;

constexpr int BudgetSpent = 3;
constexpr int AllHalted = 0;
constexpr uint32_t DemoBase = 2000000;

struct Run {
    int processors = 1;
    std::string keys;             // runner escapes: \r \xHH ...
    uint64_t budget = 8'000'000;  // instructions per processor
    uint64_t stagger = 64;
    bool registers = false;
    std::string screenshot;       // path, or none
    std::string directory = ".";  // the runner's working directory
};

// The runner's exit status and its output: the transcript, then the registers.
using Result = nimbrel::test::CommandResult;

Result run(const Run& r) {
    std::string command = "cd '" + r.directory + "' && '" NIMBREL_RUNNER "'" + nimbrel::test::runnerCoreOption() +
                          " --rom '" NIMBREL_ROM_DIR "/OS.arm@0'" +
                          " --rom '" NIMBREL_ROM_DIR "/Basic.arm@2000000' --start 2000000" +
                          " --chardata '" NIMBREL_CHARDATA "' --transcript" + " --processors " +
                          std::to_string(r.processors) + " --instructions " + std::to_string(r.budget) + " --stagger " +
                          std::to_string(r.stagger) + " --keys '" + r.keys + "'";
    if (r.registers) command += " --registers";
    if (!r.screenshot.empty()) command += " --screenshot '" + r.screenshot + "'";
    return nimbrel::test::runCommand(command + " 2>/dev/null");
}

// Every fragment occurs in `text`, each after the one before.
void expectInOrder(const std::string& text, const std::vector<std::string>& fragments) {
    size_t at = 0;
    for (const std::string& f : fragments) {
        size_t found = text.find(f, at);
        ASSERT_NE(found, std::string::npos) << "missing, in order: \"" << f << "\"\n--- transcript ---\n"
                                            << text.substr(0, 4000);
        at = found + f.size();
    }
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t wordAt(const std::vector<uint8_t>& image, uint32_t address) {
    uint32_t offset = address - DemoBase;
    if (offset + 4 > image.size()) return 0;
    return image[offset] | image[offset + 1] << 8 | image[offset + 2] << 16 | uint32_t(image[offset + 3]) << 24;
}

// Address of the first word `word` in the demo image, or 0.
uint32_t addressOfWord(const std::vector<uint8_t>& image, uint32_t word) {
    for (uint32_t a = DemoBase; a + 4 <= DemoBase + image.size(); a += 4)
        if (wordAt(image, a) == word) return a;
    return 0;
}

std::string hex8(uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// The 8-bit screenshot: one palette index per pixel, top row first.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;

    explicit Screenshot(const std::string& path) {
        std::vector<uint8_t> bytes = readFile(path);
        if (bytes.size() < 54) return;
        auto get32 = [&](size_t at) {
            return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
        };
        size_t offset = get32(10), w = get32(18), h = get32(22);
        size_t stride = (w + 3) & ~size_t(3);
        if (offset + stride * h > bytes.size()) return;
        width = int(w);
        height = int(h);
        for (size_t y = 0; y < h; ++y) {  // the file holds the bottom row first
            auto row = bytes.begin() + std::ptrdiff_t(offset + (h - 1 - y) * stride);
            pixels.insert(pixels.end(), row, row + std::ptrdiff_t(w));
        }
    }
};

// "" when `shot` mapped through the palette equals `baseline`, else what differs.
std::string difference(const Screenshot& shot, const RgbImage& baseline) {
    if (shot.width != baseline.width || shot.height != baseline.height)
        return "screen " + std::to_string(shot.width) + "x" + std::to_string(shot.height) + ", baseline " +
               std::to_string(baseline.width) + "x" + std::to_string(baseline.height);
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < shot.pixels.size(); ++i) {
        const uint8_t* b = &baseline.rgb[3 * i];
        if (screenPaletteTable()[shot.pixels[i]] != Rgb{b[0], b[1], b[2]} && differing++ == 0) first = i;
    }
    if (differing == 0) return "";
    return std::to_string(differing) + (differing == 1 ? " pixel differs" : " pixels differ") + ", the first at x " +
           std::to_string(first % shot.width) + ", y " + std::to_string(first / shot.width) + " from the top";
}

bool writePng(const Screenshot& shot, const std::string& path, std::string& error) {
    return nimbrel::test::writePalettePng(path, shot.pixels, shot.width, shot.height, screenPaletteTable(), error);
}

// The screenshot equals baselines/NAME.png. With NIMBREL_REFRESH_BASELINES=1
// in the environment it becomes that baseline instead.
void expectMatchesBaseline(const Screenshot& shot, const std::string& name) {
    const std::string baseline = NIMBREL_BASELINE_DIR "/" + name + ".png";
    // Apart for each core: both runs of a test may differ at once.
    const fs::path actualDir = fs::path(NIMBREL_BASELINE_ACTUAL_DIR) / nimbrel::coreName(nimbrel::test::testCore());
    const std::string actual = (actualDir / (name + ".png")).string();
    std::string error;
    const char* refresh = std::getenv("NIMBREL_REFRESH_BASELINES");
    if (refresh && std::string(refresh) == "1") {
        ASSERT_TRUE(writePng(shot, baseline, error)) << baseline << ": " << error;
        std::printf("Refreshed baseline %s\n", baseline.c_str());
        return;
    }
    RgbImage expected;
    std::string mismatch = nimbrel::test::readPngRgb(baseline, expected, error) ? difference(shot, expected)
                                                                                : "no baseline (" + error + ")";
    if (mismatch.empty()) {
        fs::remove(actual);
        return;
    }
    fs::create_directories(actualDir);
    std::string written = writePng(shot, actual, error) ? actual : "not written: " + error;
    ADD_FAILURE() << baseline << ": " << mismatch << "\nactual image: " << written
                  << "\nif the change is intended: tests/roms/refresh-baselines.sh";
}

// The contrast against black of the darkest lit pixel (WCAG: 4.5 and more
// reads well), and that pixel's palette index.
std::pair<double, int> darkestContrast(const Screenshot& shot) {
    auto linear = [](uint8_t v) {
        double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    std::pair<double, int> darkest{21.0, -1};
    for (uint8_t pixel : shot.pixels) {
        if (pixel == 0) continue;
        Rgb c = screenPaletteTable()[pixel];
        double luminance = 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
        darkest = std::min(darkest, {(luminance + 0.05) / 0.05, int(pixel)});
    }
    return darkest;
}

// Where the runner writes the screenshot of the screen `name`.
std::string shotPath(const std::string& name) {
    return nimbrel::test::tempPath("nimbrel_demo_" + name + ".bmp").string();
}

const std::vector<std::string> menuLines = {
    "Nimbrel demo",       "Mode 21 640x512", "Processors 1",        "1 Text and modes", "2 Graphics",
    "3 Keyboard",         "4 Mouse",         "5 Host files",        "6 Processors",     "7 Exit",
    "8 Undefined instr.", "9 Data abort",    "A Address exception", "P Prefetch abort", "S Unknown SWI",
    "M Next screen mode", "Choice? "};

TEST(Demo, MenuAppearsAndWaitsForAKey) {
    std::string shot = shotPath("menu-mode21");
    Result r = run({.screenshot = shot});
    EXPECT_EQ(r.status, BudgetSpent);
    expectInOrder(r.out, menuLines);
    expectMatchesBaseline(Screenshot(shot), "menu-mode21");
    std::remove(shot.c_str());
}

// The screens of text only, a text page in colours and a fault report among
// them, read well: every lit pixel stands out from the black.
TEST(Demo, TextScreensReadWell) {
    struct Screen {
        const char* name;
        std::string keys;
    };
    for (const Screen& s : {Screen{"menu-mode21", ""}, Screen{"text-mode10", "1"}, Screen{"text-mode21", "1   "},
                            Screen{"fault-report", "8"}, Screen{"error-report", "5x\\r"}}) {
        SCOPED_TRACE(s.name);
        fs::path dir = nimbrel::test::tempPath("nimbrel_demo_screens");
        fs::create_directories(dir);
        std::string shot = shotPath(s.name);
        Result r = run({.keys = s.keys, .screenshot = shot, .directory = dir.string()});
        EXPECT_EQ(r.status, BudgetSpent);
        Screenshot screen(shot);
        auto [contrast, pixel] = darkestContrast(screen);
        EXPECT_GE(contrast, 4.5) << "pixel byte " << pixel;
        if (std::string(s.name) != "menu-mode21") expectMatchesBaseline(screen, s.name);
        std::remove(shot.c_str());
        fs::remove_all(dir);
    }
}

struct EntryCase {
    const char* name;
    std::string keys;
    std::vector<std::string> expected;
};

// Each entry's output, then the menu again (except for the mouse, which
// waits for a click that never comes).
TEST(Demo, MenuEntriesProduceTheirOutput) {
    const EntryCase cases[] = {
        {"text pages in every mode",
         "1         ",
         {"Mode 10 160x256",
          "20 x 32 characters",
          "COLOUR 43",
          "COLOUR 63",
          "This line wraps:",
          "012345678901234567890123456789TR",
          "BL",
          "BR",
          "Centre",
          "Press a key",
          "Mode 13 320x256",
          "Mode 15 640x256",
          "Mode 21 640x512",
          "80 x 64 characters",
          "Mode 24 1056x256",
          "132 x 32 characters",
          "Mode 28 640x480",
          "Mode 36 768x288",
          "Mode 40 896x352",
          "Mode 50 800x600",
          "100 x 75 characters",
          "Press a key",
          "Nimbrel demo",
          "Mode 21 640x512",
          "Choice? "}},
        {"text pages end early on Q", "1 q", {"Mode 10 160x256", "Mode 13 320x256", "Nimbrel demo", "Choice? "}},
        {"keyboard echoes the line and its length",
         "3hello world\\r ",
         {"Type a line, Return:", "hello world", "You typed: hello world", "Length: 11", "Press a key", "Nimbrel demo",
          "Choice? "}},
        {"keyboard with an empty line", "3\\r ", {"You typed: ", "Length: 0", "Choice? "}},
        {"mouse shows position and buttons", "4", {"Mouse", "Click to return", "X    0 Y    0 B 0"}},
        {"menu in every mode of the table",
         "mmmmmmmmm",
         {"Mode 24 1056x256", "Mode 28 640x480", "Mode 36 768x288", "Mode 40 896x352", "Mode 50 800x600",
          "Mode 10 160x256", "Mode 13 320x256", "Mode 15 640x256", "Mode 21 640x512", "Choice? "}},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = run({.keys = c.keys});
        EXPECT_EQ(r.status, BudgetSpent);
        expectInOrder(r.out, c.expected);
    }
}

// The graphics page (points, lines, circles and the moving pattern, one per
// quarter) in every mode size; the page ends with the menu.
TEST(Demo, GraphicsDrawsEveryQuarter) {
    struct Mode {
        std::string keys;  // M presses from mode 21
        const char* size;
    };
    for (const Mode& m : {Mode{"", "640x512"}, Mode{"mmmmmm", "160x256"}, Mode{"mmmmm", "800x600"}}) {
        SCOPED_TRACE(m.size);
        std::string name = std::string("graphics-") + m.size, shot = shotPath(name);
        Result r = run({.keys = m.keys + "2", .budget = 100'000'000, .screenshot = shot});
        EXPECT_EQ(r.status, BudgetSpent);
        expectInOrder(r.out, {"Graphics", "Press a key"});
        expectMatchesBaseline(Screenshot(shot), name);
        std::remove(shot.c_str());
    }
    Result back = run({.keys = "2 ", .budget = 100'000'000});
    expectInOrder(back.out, {"Press a key", "Nimbrel demo", "Choice? "});
}

TEST(Demo, HostFileIsSavedLoadedBackAndAMissingFileReportsItsError) {
    fs::path dir = nimbrel::test::tempPath("nimbrel_demo_files");
    fs::remove_all(dir);
    fs::create_directories(dir);
    Result r = run({.keys = "5saved text\\r ", .directory = dir.string()});
    EXPECT_EQ(r.status, BudgetSpent);
    expectInOrder(r.out, {"Line to save:", "saved text", "Saved to nimbrel-demo.txt",
                          "in the working directory (or the Host Files folder, when one is chosen)",
                          "Loaded: saved text", "Loading a missing file:", "Error 2: Can't open file for reading",
                          "Press a key", "Nimbrel demo", "Choice? "});
    std::vector<uint8_t> saved = readFile((dir / "nimbrel-demo.txt").string());
    EXPECT_EQ(std::string(saved.begin(), saved.end()), "saved text\r");
    fs::remove_all(dir);
}

// Each fault is reported with its kind and the faulting instruction's
// address, and the menu comes back after a key.
TEST(Demo, FaultsAreReportedAndReturnToTheMenu) {
    std::vector<uint8_t> image = readFile(NIMBREL_ROM_DIR "/Basic.arm");
    ASSERT_FALSE(image.empty());
    uint32_t undefinedAt = addressOfWord(image, 0xE6000010);
    uint32_t swiAt = addressOfWord(image, 0xEF012345);
    ASSERT_NE(undefinedAt, 0u);
    ASSERT_NE(swiAt, 0u);

    Result r = run({.keys = "8 9 a p s "});
    EXPECT_EQ(r.status, BudgetSpent);
    expectInOrder(r.out, {"An undefined instruction:",
                          "Fault: undefined instruction at &" + hex8(undefinedAt),
                          "Press a key",
                          "Choice? ",
                          "A load beyond memory:",
                          "Fault: data abort at &",
                          "Press a key",
                          "Choice? ",
                          "A load beyond 64 MB:",
                          "Fault: address exception at &",
                          "Press a key",
                          "Choice? ",
                          "A jump beyond memory:",
                          "Fault: prefetch abort at &03FFFFF0",
                          "Press a key",
                          "Choice? ",
                          "An unknown OS call:",
                          "Fault: unknown SWI &00012345 at &" + hex8(swiAt),
                          "Press a key",
                          "Choice? "});
    // The aborts name the load that faulted: LDR R0, [R0].
    for (const char* kind : {"data abort", "address exception"}) {
        std::smatch m;
        std::string pattern = std::string("Fault: ") + kind + " at &([0-9A-F]{8})";
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex(pattern))) << kind;
        EXPECT_EQ(wordAt(image, uint32_t(std::stoul(m[1], nullptr, 16))), 0xE5900000u) << kind;
    }
}

TEST(Demo, ExitHaltsEveryProcessor) {
    for (int processors : {1, 4}) {
        SCOPED_TRACE(processors);
        Result r = run({.processors = processors, .keys = "7"});
        EXPECT_EQ(r.status, AllHalted);
        expectInOrder(r.out, {"Choice? ", "OS_Exit on every processor", "OS_EXIT with no handler - Halt!"});
    }
}

// R13 of IRQ mode keeps each processor's number (see basic.s).
std::vector<int> processorNumbers(const std::string& out) {
    std::vector<int> numbers;
    std::regex irq("\"irq\":\\[(\\d+),");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), irq); it != std::sregex_iterator(); ++it)
        numbers.push_back(std::stoi((*it)[1]));
    return numbers;
}

// Every processor gets its own number and draws its own cell: labels P1..PN
// in turn, and the cells as in the screen's baseline.
TEST(Demo, EveryProcessorFindsItsOwnNumberAndDrawsItsCell) {
    struct Case {
        int processors;
        uint64_t stagger;
    };
    for (Case c : {Case{1, 64}, Case{4, 64}, Case{4, 2}, Case{16, 64}}) {
        std::string name = "processors-" + std::to_string(c.processors) + "-stagger-" + std::to_string(c.stagger);
        SCOPED_TRACE(name);
        std::string shot = shotPath(name);
        Result r = run({.processors = c.processors,
                        .keys = "6",
                        .budget = c.processors == 1 ? 12'000'000u : 8'000'000u,
                        .stagger = c.stagger,
                        .registers = true,
                        .screenshot = shot});
        EXPECT_EQ(r.status, BudgetSpent);
        std::string labels;
        for (int n = 1; n <= c.processors; ++n) labels += "P" + std::to_string(n);
        std::string drew = c.processors == 1 ? "1 processor drew" : std::to_string(c.processors) + " processors drew";
        expectInOrder(r.out, {"Processors " + std::to_string(c.processors), "Choice? ", labels + drew, "Press a key"});

        std::vector<int> numbers = processorNumbers(r.out);
        ASSERT_EQ(int(numbers.size()), c.processors);
        std::set<int> distinct(numbers.begin(), numbers.end());
        EXPECT_EQ(int(distinct.size()), c.processors);
        EXPECT_EQ(*distinct.begin(), 1);
        EXPECT_EQ(*distinct.rbegin(), c.processors);

        expectMatchesBaseline(Screenshot(shot), name);
        std::remove(shot.c_str());
    }
}

// The translator and the interpreter end a deterministic run of several
// processors in passes of many instructions in the same machine, the same
// screen and the same transcript: the processors entry on four processors,
// released 2 instructions of lockstep time apart, passes of 1000.
TEST(Demo, BothCoresEndALongPassRunOfSeveralProcessorsInTheSameMachine) {
    std::string ended[2], out[2];
    const char* cores[] = {"translator", "interpreter"};
    for (int k = 0; k < 2; ++k) {
        std::string image = nimbrel::test::tempPath(std::string("nimbrel-demo-") + cores[k] + ".acn").string();
        Result r = nimbrel::test::runCommand(
            "'" NIMBREL_RUNNER "' --core " + std::string(cores[k]) +
            " --rom '" NIMBREL_ROM_DIR "/OS.arm@0' --rom '" NIMBREL_ROM_DIR
            "/Basic.arm@2000000' --start 2000000 --chardata '" NIMBREL_CHARDATA
            "' --processors 4 --keys 6 --instructions 6000000 --stagger 2 --slice 1000 --transcript --registers "
            "--save-image '" +
            image + "' 2>/dev/null");
        EXPECT_EQ(r.status, BudgetSpent) << cores[k];
        expectInOrder(r.out, {"Choice? ", "P1P2P3P44 processors drew"});
        std::ifstream in(image, std::ios::binary);
        ended[k] = std::string(std::istreambuf_iterator<char>(in), {});
        out[k] = r.out;
        std::remove(image.c_str());
    }
    EXPECT_EQ(out[0], out[1]);
    EXPECT_GT(ended[0].size(), 1000u);
    EXPECT_TRUE(ended[0] == ended[1]) << "the machines differ";
}

// A round in the narrowest mode, and a second round after the first.
TEST(Demo, ProcessorsEntryRepeatsAndWorksInTheNarrowestMode) {
    Result r = run({.processors = 4, .keys = "mmmmmm6 6"});
    EXPECT_EQ(r.status, BudgetSpent);
    expectInOrder(r.out, {"Mode 10 160x256", "Choice? ", "P1P2P3P44 processors drew", "Press a key", "Choice? ",
                          "P1P2P3P44 processors drew"});
}

}  // namespace

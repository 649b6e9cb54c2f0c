// The headless runner end to end: exit status, the register lines and the
// transcript, on small programs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "machine/Recording.h"
#include "tests/support/BmpImage.h"
#include "tests/support/Command.h"
#include "tests/support/PngImage.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

using RunResult = CommandResult;

RunResult runner(const std::string& arguments) {
    return runCommand(std::string("'") + NIMBREL_RUNNER + "'" + runnerCoreOption() + " --chardata '" + charDataPath() +
                      "' " + arguments + " 2>/dev/null");
}

std::string program(const std::string& name) { return "--rom '" + armImagePath(name) + "@0x8000' --start 0x8000"; }

TEST(Runner, HaltedProgramEndsWithZeroAndItsRegisters) {
    for (const char* mode : {"--instructions 1000", "--seconds 5"}) {
        RunResult r = runner(program("exit_sum") + " --registers " + mode);
        EXPECT_EQ(r.status, 0) << mode;
        EXPECT_NE(r.out.find("\nOS_EXIT with no handler - Halt!\n"), std::string::npos) << mode;
        EXPECT_NE(r.out.find("{\"processor\":1,\"runState\":\"Halted\",\"r15\":"), std::string::npos) << mode;
        EXPECT_NE(r.out.find(",\"usr\":[55,0,0,0,0,0,0,0,0,0,0,0,0,0,0],\"fiq\":[0,0,0,0,0,0,0],"
                             "\"irq\":[0,0],\"svc\":[0,0]}\n"),
                  std::string::npos)
            << mode << ": " << r.out;
    }
}

// Stepped one instruction a pass or run in blocks on a thread, programs
// leave the same registers: code rewritten by itself runs as rewritten (R1
// holds the last word stored, add r0, r0, #16), and R15 read in the middle
// of a straight run holds that instruction's PC.
TEST(Runner, SteppedAndThreadedRunsAgree) {
    struct Row {
        const char* program;
        const char* registers;
    };
    const Row rows[] = {
        {"self_modifying", ",\"usr\":[117,3800039440,0,1,15,0,"},
        {"pc_reads", ",\"usr\":[0,32772,32788,1,32796,"},
    };
    for (const Row& row : rows)
        for (const char* mode : {"--instructions 1000", "--seconds 5"}) {
            RunResult r = runner(program(row.program) + " --registers " + mode);
            EXPECT_EQ(r.status, 0) << row.program << " " << mode;
            EXPECT_NE(r.out.find(row.registers), std::string::npos) << row.program << " " << mode << ": " << r.out;
        }
}

TEST(Runner, KeysRunningOutPauseTheProcessorAndEndWithThree) {
    RunResult r = runner(program("echo_keys") + " --instructions 100000 --transcript --registers --keys 'Hi\\x21'");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out.substr(0, 4), "Hi!\n") << "the open transcript line is closed before the registers";
    EXPECT_NE(r.out.find("\"runState\":\"Paused\""), std::string::npos) << r.out;

    r = runner(program("echo_keys") + " --instructions 100000 --transcript --keys 'ok\\r'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 2), "ok");
}

// Without --rom the runner starts from the machine's default table, as the
// desktop program does: the bundled OS ROM and the demo, entered at 2000000.
TEST(Runner, WithoutRomRowsTheDefaultTableRunsTheDemo) {
    RunResult r = runner("--instructions 8000000 --transcript");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("Nimbrel demo"), std::string::npos) << r.out.substr(0, 400);
    EXPECT_NE(r.out.find("Choice? "), std::string::npos);
}

// Processors on threads print at once; each line of the transcript stays
// whole (the ThreadSanitizer run checks the output state they share). The
// demo's processors number themselves by timing, which a host thread held
// up while it takes its number can break on threads: all 4, or fewer, draw.
TEST(Runner, TranscriptOfSeveralProcessorsOnThreads) {
    RunResult r = runner("--processors 4 --keys 6 --seconds 2 --transcript");
    EXPECT_EQ(r.status, 3);
    std::smatch drew;
    ASSERT_TRUE(std::regex_search(r.out, drew, std::regex(R"(((?:P[1-4])+)([1-4]) processors? drew\n)")))
        << r.out.substr(0, 600);
    EXPECT_EQ(drew[1].length(), 2 * std::stoi(drew[2].str())) << "each processor's label, then the count: " << drew[0];
}

// Requests that cannot be run as asked end at once with status 2 and a line
// that says why.
TEST(Runner, RefusalsSayWhy) {
    struct Case {
        std::string arguments;
        const char* message;
    } cases[] = {
        {"--host-files /nonexistent-folder", "--host-files: '/nonexistent-folder' is not a folder"},
        {"--core fast", "--core takes translator or interpreter, not 'fast'"},
        {program("exit_sum") + " --start 0x8002", "--start 32770: the start address must be a multiple of 4"},
        {program("exit_sum") + " --start 0x400000", "the start address must lie inside memory, below 64 MB"},
        {"--rom /nonexistent/prog.bin@0x8000 --start 0x8000",
         "row 1, '/nonexistent/prog.bin' at 32768: the file is missing.\n\nNothing was loaded at the start address "
         "32768: the machine has no program to run."},
        {"--rom /tmp@0", "row 1, '/tmp' at 0: it is not a regular file."},
        {"--pace original", "--instructions and --pace exclude each other"},
        {"--pace slow", "--pace takes original or full, not 'slow'"},
        {"--processors 4 --stagger 1000000000",
         "--stagger 1000000000 holds the last processor back for 3000000000 instructions, more than the --instructions "
         "budget of 10"},
        {"--slice 0", "--slice takes a count of instructions from 1 to 1000000, not '0'"},
        {"--slice 1000001", "--slice takes a count of instructions from 1 to 1000000, not '1000001'"},
        {"--record a.rec --replay b.rec", "--record and --replay exclude each other"},
        {"--replay a.rec --keys x", "--replay starts from the recording: not with --load-image, --keys or --stagger"},
        {"--history-mb 0", "--history-mb takes a count of MB from 1 to 65536, not '0'"},
        {"--replay /nonexistent/a.rec",
         "can't replay the recording '/nonexistent/a.rec': it is not a file that can be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        CommandResult r = runCommand(std::string("'") + NIMBREL_RUNNER + "'" + runnerCoreOption() + " --chardata '" +
                                     charDataPath() + "' " + c.arguments + " --instructions 10 2>&1");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

// --core names the core; the trace log says which one runs: the
// interpreter when asked for, or when the build or the host cannot
// translate.
// At the original machine's pace each processor on its thread runs about 4
// million instructions a second of host time: count_loop's R0 counts every
// second one. At full speed a second holds more than that band.
TEST(Runner, TheOriginalPaceHoldsEachProcessorToAboutFourMips) {
    auto counts = [](const std::string& out) {
        std::vector<uint64_t> r0;
        for (size_t at = out.find("\"usr\":["); at != std::string::npos; at = out.find("\"usr\":[", at + 1))
            r0.push_back(std::stoull(out.substr(at + 7)));
        return r0;
    };
    RunResult r = runner(program("count_loop") + " --processors 2 --registers --seconds 1 --pace original");
    EXPECT_EQ(r.status, 3);
    std::vector<uint64_t> paced = counts(r.out);
    ASSERT_EQ(paced.size(), 2u) << r.out;
    for (uint64_t r0 : paced) {
        EXPECT_GE(2 * r0, 2'000'000u) << r.out;
        EXPECT_LE(2 * r0, 6'000'000u) << r.out;
    }
    r = runner(program("count_loop") + " --registers --seconds 1 --pace full");
    EXPECT_EQ(r.status, 3);
    std::vector<uint64_t> full = counts(r.out);
    ASSERT_EQ(full.size(), 1u) << r.out;
    EXPECT_GT(2 * full[0], 6'000'000u) << r.out;
}

TEST(Runner, TheTraceLogSaysWhichCoreRuns) {
    for (const char* core : {"translator", "interpreter"}) {
        SCOPED_TRACE(core);
        CommandResult r = runCommand(std::string("'") + NIMBREL_RUNNER + "' --chardata '" + charDataPath() + "' " +
                                     program("exit_sum") + " --core " + core + " --instructions 1000 --trace 2>&1");
        EXPECT_EQ(r.status, 0);
        bool interpreted = r.out.find("Running on the interpreter") != std::string::npos;
        bool translated = r.out.find("Running on the translator") != std::string::npos;
        bool cannot = r.out.find("The translator cannot run (") != std::string::npos &&
                      r.out.find("): running on the interpreter") != std::string::npos;
        if (std::string(core) == "interpreter")
            EXPECT_TRUE(interpreted && !translated && !cannot) << r.out;
        else if (!translatorBuilt())
            EXPECT_TRUE(cannot && !translated && !interpreted) << r.out;
        else
            EXPECT_TRUE(translated != cannot && !interpreted) << r.out;
    }
}

// A ROM larger than the whole memory is loaded as far as it fits, and the
// runner says so.
TEST(Runner, RomLargerThanMemorySaysSo) {
    std::string big = tempPath("nimbrel-runner-big.rom").string();
    std::ofstream(big, std::ios::binary) << std::string(800 * 1024, '\xEA');
    CommandResult r =
        runCommand(std::string("'") + NIMBREL_RUNNER + "'" + runnerCoreOption() + " --chardata '" + charDataPath() +
                   "' --main-kb 256 --rom-kb 0 --rom '" + big + "@0' --instructions 10 2>&1");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("nimbrel-run: ROM '" + big +
                         "' has 819200 bytes, more than the whole memory (753664 bytes): only what fits from 0 was "
                         "loaded"),
              std::string::npos)
        << r.out;
    std::filesystem::remove(big);
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two processors run a session over the screen, the shared keys and a host
// file, stepped: N instructions each, saved, loaded and run for M more, end
// in exactly the machine (the image's bytes: registers, screen, memory and
// all), the transcript and the host file of a run of N + M, wherever the run
// is cut between rounds: anywhere in passes of one instruction, at the end
// of a pass in longer ones. With 300 in all the session ends in the second
// run (after 195): one processor halts on Return, the other pauses when the
// keys run out.
TEST(Runner, ARunCutByAnImageEndsAsTheWholeRun) {
    const std::filesystem::path dir = tempPath("nimbrel-runner-images");
    std::filesystem::remove_all(dir);
    auto run = [&](const std::string& name, const std::string& arguments) {
        std::filesystem::create_directories(dir / name);
        return runner("--host-files '" + (dir / name).string() + "' " + arguments + " --save-image '" +
                      (dir / name / "end.acn").string() + "'");
    };
    struct Slicing {
        uint32_t slice;
        std::vector<uint64_t> cuts;
    };
    for (const Slicing& s : {Slicing{1, {1, 2, 3, 40, 97, 119}}, Slicing{40, {40, 80}}}) {
        const std::string slice = " --slice " + std::to_string(s.slice);
        const std::string session =
            program("image_session") + " --processors 2 --keys 'hello world\\r' --transcript" + slice;
        for (uint64_t total : {120u, 300u}) {
            RunResult whole = run("whole", session + " --instructions " + std::to_string(total));
            for (uint64_t cut : s.cuts) {
                SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(total) + slice);
                std::filesystem::remove_all(dir / "first");
                std::filesystem::remove_all(dir / "second");
                RunResult first = run("first", session + " --instructions " + std::to_string(cut));
                std::filesystem::copy(dir / "first", dir / "second");
                RunResult second =
                    run("second", "--load-image '" + (dir / "first" / "end.acn").string() + "' --transcript" + slice +
                                      " --instructions " + std::to_string(total - cut));
                EXPECT_EQ(second.status, whole.status);
                EXPECT_EQ(first.out + second.out, whole.out);
                EXPECT_EQ(fileText(dir / "second" / "keys"), fileText(dir / "whole" / "keys"));
                std::string ended = fileText(dir / "second" / "end.acn");
                EXPECT_GT(ended.size(), 32u);
                EXPECT_TRUE(ended == fileText(dir / "whole" / "end.acn")) << "the machines differ";
            }
        }
        EXPECT_EQ(fileText(dir / "whole" / "keys").size(), 6u) << "the buffer of the processor that saved last";
    }
    std::filesystem::remove_all(dir);
}

// R0 of processor n from the --registers lines.
uint32_t registerZero(const std::string& out, int n) {
    size_t at = out.find("{\"processor\":" + std::to_string(n) + ",");
    size_t usr = at == std::string::npos ? at : out.find("\"usr\":[", at);
    return usr == std::string::npos ? UINT32_MAX : uint32_t(std::stoul(out.substr(usr + 7)));
}

// Processor n is released once (n-1) x P instructions of lockstep time have
// passed, whatever the pass length: the round before is cut short to end
// there, and in each round processor 1 runs its whole pass first. R0 of a
// later processor is release_marks' beat when it read it, in its ninth
// instruction (Reset's entry and its branch to the program come first): it
// tells how many instructions the first had run by the end of that round.
TEST(Runner, StaggeredProcessorsAreReleasedAfterTheirShareOfLockstepTime) {
    auto beatAfter = [](uint64_t k) { return uint32_t(k < 11 ? 0 : (k - 11) / 3 + 1); };  // the first store is the 11th
    struct Case {
        uint32_t slice;
        uint64_t stagger;
        uint64_t ranBy[2];  // by processor 1 at the end of the round in which 2 and 3 read
    };
    const Case cases[] = {
        {1, 10, {10 + 9, 20 + 9}},                 // lockstep: the read in the release's ninth round
        {64, 100, {100 + 64, 200 + 64}},           // rounds of 64, 36 (cut), 64, 36 (cut), then 64
        {1000, 2500, {2500 + 1000, 5000 + 1000}},  // 1000, 1000, 500 (cut), 1000, 1000, 500 (cut)
        {1000, 3, {6 + 1000, 6 + 1000}},           // 3 (cut), 3 (cut): 2 reads in the round of 3's release
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("--slice " + std::to_string(c.slice) + " --stagger " + std::to_string(c.stagger));
        RunResult r = runner(program("release_marks") + " --processors 3 --instructions 20000 --registers --slice " +
                             std::to_string(c.slice) + " --stagger " + std::to_string(c.stagger));
        EXPECT_EQ(r.status, 3);
        for (int n = 2; n <= 3; ++n) {
            EXPECT_EQ(registerZero(r.out, n), beatAfter(c.ranBy[n - 2])) << "processor " << n << ": " << r.out;
            EXPECT_NE(r.out.find("{\"processor\":" + std::to_string(n) + ",\"runState\":\"Running\",\"r15\":"),
                      std::string::npos);
        }
    }
}

// A demo session on four processors recorded, then replayed from the
// recording alone: the same registers, screen and host file; a replay of
// the recording with one byte of a file load changed stops at its check, saying
// where and what differed.
TEST(Runner, ARecordedRunReplaysAndAChangedOneStopsAtItsCheck) {
    const std::filesystem::path dir = tempPath("nimbrel-runner-recording");
    std::filesystem::remove_all(dir);
    for (const char* sub : {"record", "replay"}) std::filesystem::create_directories(dir / sub);
    const std::string file = (dir / "demo.rec").string();
    RunResult recorded = runner(
        "--processors 4 --keys '5a line\\r 6' --instructions 20000000 --registers --screenshot '" +
        (dir / "record.png").string() + "' --host-files '" + (dir / "record").string() + "' --record '" + file + "'");
    ASSERT_EQ(recorded.status, 3);
    RunResult replayed = runner("--replay '" + file + "' --registers --screenshot '" + (dir / "replay.png").string() +
                                "' --host-files '" + (dir / "replay").string() + "'");
    EXPECT_EQ(replayed.status, 3);
    EXPECT_EQ(replayed.out, recorded.out);
    EXPECT_EQ(fileText(dir / "replay.png"), fileText(dir / "record.png"));
    EXPECT_NE(fileText(dir / "record" / "nimbrel-demo.txt").find("a line"), std::string::npos);
    EXPECT_EQ(fileText(dir / "replay" / "nimbrel-demo.txt"), fileText(dir / "record" / "nimbrel-demo.txt"));
    RunResult shorter = runner("--replay '" + file + "' --instructions 1000 --registers");
    EXPECT_EQ(shorter.status, 3);
    EXPECT_NE(shorter.out, recorded.out);

    // One byte of what the demo's file load read, its record's checksum
    // mended.
    Recording recording;
    MachineImage start;
    std::string error;
    CapturingHost host;
    ASSERT_TRUE(readRecordingFile(host, file, recording, start, error)) << error;
    bool changed = false;
    for (RecordedEvent& e : recording.events)
        if (auto* load = std::get_if<FileLoad>(&e.data); load && !load->bytes.empty() && !changed) {
            load->bytes[0] ^= 0x10;
            changed = true;
        }
    ASSERT_TRUE(changed);
    std::vector<uint8_t> bytes = encodeRecording(recording);
    const std::string tampered = (dir / "tampered.rec").string();
    std::ofstream(tampered, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    CommandResult r =
        runCommand(std::string("'") + NIMBREL_RUNNER + "'" + runnerCoreOption() + " --replay '" + tampered + "' 2>&1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("nimbrel-run: The replay left the recording at instruction "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the registers or memory differ from the recording's"), std::string::npos) << r.out;
    std::filesystem::remove_all(dir);
}

// A recorded run with a stagger releases every processor in turn, each at
// once when those before it have halted before its release was due.
TEST(Runner, ARecordedStaggerReleasesEveryProcessor) {
    const std::string file = tempPath("nimbrel-runner-stagger.rec").string();
    RunResult r =
        runner(program("exit_sum") + " --processors 3 --stagger 1000000 --instructions 10000000 --registers " +
               "--record '" + file + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    size_t halted = 0;
    for (size_t at = r.out.find("\"Halted\""); at != std::string::npos; at = r.out.find("\"Halted\"", at + 1)) ++halted;
    EXPECT_EQ(halted, 3u) << r.out;
    std::filesystem::remove(file);
}

TEST(Runner, AnImageRefusedEndsWithTwoAndSaysWhy) {
    std::string notImage = tempPath("nimbrel-runner-not-an-image.acn").string();
    std::ofstream(notImage, std::ios::binary) << "not an image";
    CommandResult r = runCommand(std::string("'") + NIMBREL_RUNNER + "'" + runnerCoreOption() + " --load-image '" +
                                 notImage + "' --instructions 10 2>&1");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("nimbrel-run: can't load the machine image '" + notImage + "': it is not a machine image"),
              std::string::npos)
        << r.out;
    r = runCommand(std::string("'") + NIMBREL_RUNNER + "'" + runnerCoreOption() + " --load-image '" + notImage +
                   "' --stagger 2 2>&1");
    EXPECT_EQ(r.status, 2);
    std::filesystem::remove(notImage);
}

// --screenshot writes PNG for a name ending in .png and BMP for any other;
// the demo's menu comes out the same in both.
TEST(Runner, TheScreenshotsFormatFollowsItsName) {
    const std::filesystem::path dir = tempPath("nimbrel-runner-shots");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    RgbImage shots[3];
    const char* names[] = {"menu.png", "menu.bmp", "menu"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        std::string path = (dir / names[i]).string();
        EXPECT_EQ(runner("--instructions 8000000 --screenshot '" + path + "'").status, 3);
        std::string error;
        bool png = i == 0;
        ASSERT_EQ(fileText(path).substr(0, png ? 4 : 2), png ? "\x89PNG" : "BM");
        ASSERT_TRUE(png ? readPngRgb(path, shots[i], error) : readBmpRgb(path, shots[i], error)) << error;
    }
    EXPECT_EQ(shots[0].width, 640);
    EXPECT_EQ(shots[0].height, 512);
    EXPECT_NE(std::count(shots[0].rgb.begin(), shots[0].rgb.end(), 0), std::ptrdiff_t(shots[0].rgb.size()))
        << "the menu is drawn";
    EXPECT_TRUE(shots[0].rgb == shots[1].rgb) << "PNG and BMP differ";
    EXPECT_TRUE(shots[2].rgb == shots[1].rgb);
    std::filesystem::remove_all(dir);
}

// --version names the program and the build's version and runs nothing;
// --help lists it.
TEST(Runner, VersionNamesTheProgramAndTheBuild) {
    CommandResult r = runCommand(std::string("'") + NIMBREL_RUNNER + "' --version 2>&1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "nimbrel-run " NIMBREL_VERSION "\n");
    r = runCommand(std::string("'") + NIMBREL_RUNNER + "' --help 2>&1");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\n  --version "), std::string::npos) << r.out;
}

// The first processor to take a ticket halts, the other spins until the
// time runs out: the end of the run leaves the halted one Halted.
TEST(Runner, AHaltedProcessorStaysHaltedWhenTheTimeRunsOut) {
    RunResult r = runner(program("ticket_exit") + " --processors 2 --seconds 0.5 --registers --keys ab");
    EXPECT_EQ(r.status, 3) << "one still ran";
    size_t halted = r.out.find("\"runState\":\"Halted\"");
    EXPECT_NE(halted, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"runState\":\"Halted\"", halted + 1), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"runState\":\"Paused\""), std::string::npos) << r.out;
}

TEST(Runner, BudgetSpentAndRefusals) {
    EXPECT_EQ(runner(program("count_loop") + " --instructions 500").status, 3);
    EXPECT_EQ(runner(program("count_loop") + " --seconds 0.2").status, 3);
    EXPECT_EQ(runner("--processors 65").status, 2);
    EXPECT_EQ(runner("--screen-kb 100").status, 2);
    EXPECT_EQ(runner("--rom-kb -1").status, 2);
    EXPECT_EQ(runner("--rom /nonexistent@0 --instructions 10").status, 2);
    EXPECT_EQ(runner("--no-such-option").status, 2);
}

}  // namespace
}  // namespace nimbrel::test

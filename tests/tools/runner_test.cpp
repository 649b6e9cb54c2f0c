// The headless runner end to end: exit status, the register lines and the
// transcript, on small programs.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/Command.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

using RunResult = CommandResult;

RunResult runner(const std::string& arguments) {
    return runCommand(std::string("'") + NIMBREL_RUNNER + "' --chardata '" + charDataPath() + "' " + arguments +
                      " 2>/dev/null");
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

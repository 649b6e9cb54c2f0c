// GDB itself against the runner: gdb-multiarch in batch mode debugs an ELF
// program on four processors through --gdb, the port picked by the system;
// the runner loads the same ELF file and starts at its entry point.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/support/Command.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

// watch_loop linked at 0x8000: start, loop at +0x08, stored (the STR to
// counter) at +0x0C, counter at +0x20.
const char* const Script = R"(set architecture arm
set pagination off
set confirm off
break stored
continue
info registers
x/4wx start
delete
watch *(int*)&counter
continue
delete
stepi
stepi
stepi
stepi
info threads
thread 3
set $r5 = 0x1234
detach
)";

bool haveGdb() { return std::system("command -v gdb-multiarch >/dev/null 2>&1") == 0; }

TEST(GdbEndToEnd, BreakWatchStepThreadsRegistersAndDetach) {
    if (!haveGdb()) GTEST_SKIP() << "gdb-multiarch is not installed: the end-to-end GDB test is skipped";
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("nimbrel-gdb-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "script.gdb") << Script;
    std::string d = dir.string();
    // The runner says where it listens on stderr; GDB connects there once it
    // has. The runner's own output follows GDB's.
    std::string command = "cd '" + d + "' || exit; ('" + NIMBREL_RUNNER + "'" + runnerCoreOption() + " --chardata '" +
                          charDataPath() + "' --rom '" + NIMBREL_GDB_PROGRAM +
                          ".elf' --processors 4 --gdb 0 "
                          "--seconds 60 --registers > runner.out 2> runner.err; echo $? > runner.status) & "
                          "for i in $(seq 200); do grep -q 'listening on' runner.err && break; sleep 0.05; done && "
                          "port=$(sed -n 's/.*GDB server listening on .*:\\([0-9]*\\)$/\\1/p' runner.err) && "
                          "timeout 60 gdb-multiarch -nx -batch -ex 'target remote 127.0.0.1:'$port -x script.gdb '" +
                          NIMBREL_GDB_PROGRAM +
                          ".elf' 2>&1; "
                          "for i in $(seq 600); do [ -s runner.status ] && break; sleep 0.05; done; "
                          "echo \"== runner exit $(cat runner.status)\"; cat runner.out";
    CommandResult r = runCommand(command);
    std::filesystem::remove_all(dir);
    const std::string& out = r.out;
    auto has = [&](const std::string& pattern) { return std::regex_search(out, std::regex(pattern)); };

    EXPECT_TRUE(has(R"(Thread \d "processor \d" hit Breakpoint 1, 0x0000800c in stored \(\))")) << out;
    EXPECT_TRUE(has(R"(\npc +0x800c +0x800c <stored>\n)")) << out;
    EXPECT_TRUE(has(R"(\ncpsr +0x)")) << out;
    EXPECT_TRUE(has(R"(\nr1 +0x8020 +32800\n)")) << "the ADR of counter ran";
    EXPECT_TRUE(has("0x8000 <start>:\t0xe3a00000\t0xe28f1014\t0xe2800001\t0xe5810000")) << out;
    // The first write stops right after the STR, with the value it wrote.
    EXPECT_TRUE(has(R"(hit Hardware watchpoint 2: \*\(int\*\)&counter\n\nOld value = 0\nNew value = 1\n)"
                    R"(0x00008010 in stored \(\))"))
        << out;
    // Round the loop: the BNE goes back to loop.
    EXPECT_TRUE(has("0x00008014 in stored \\(\\)\n0x00008018 in stored \\(\\)\n0x00008008 in loop \\(\\)\n"
                    "0x0000800c in stored \\(\\)\n"))
        << out;
    for (int n = 1; n <= 4; ++n)
        EXPECT_TRUE(has("\n[ *] +" + std::to_string(n) + " +Thread " + std::to_string(n) + " \"processor " +
                        std::to_string(n) + "\""))
            << n << out;
    EXPECT_TRUE(has(R"(\[Switching to thread 3 \(Thread 3\)\])")) << out;
    EXPECT_TRUE(has(R"(\[Inferior 1 \(Remote target\) detached\])")) << out;
    EXPECT_TRUE(has("\n== runner exit 0\n")) << "detached: the run ends normally";
    EXPECT_TRUE(has(R"(\{"processor":3,[^\n]*"usr":\[\d+,32800,\d+,0,0,4660,)")) << "R5 of processor 3 set";
}

}  // namespace
}  // namespace nimbrel::test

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

// stray_write linked at 0x8000: failure at +0x54, wcheck +0x60, wown +0x64,
// wbug +0x68, stray (processor 3's store into processor 2's word) +0x6C.
const char* const ReverseScript = R"(set architecture arm
set pagination off
set confirm off
break failure
continue
watch *(int*)&variable2
reverse-continue
print $pc
reverse-stepi
print $pc
reverse-stepi
print $pc
reverse-stepi
print $pc
delete 2
continue
thread 1
reverse-stepi
detach
)";

bool haveGdb() { return std::system("command -v gdb-multiarch >/dev/null 2>&1") == 0; }

// Runs the runner on `program` (an ELF file) with four processors and
// `options`, and gdb-multiarch on `script` against it once it listens.
// GDB's output, then "== runner exit N" and the runner's own output.
std::string gdbSession(const std::string& name, const std::string& script, const std::string& program,
                       const std::string& options) {
    std::filesystem::path dir = tempPath("gdb-" + name);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "script.gdb") << script;
    std::string d = dir.string();
    // The runner says where it listens on stderr; GDB connects there once it
    // has. The runner's own output follows GDB's.
    std::string command = "cd '" + d + "' || exit; ('" + NIMBREL_RUNNER + "'" + runnerCoreOption() + " --chardata '" +
                          charDataPath() + "' --rom '" + program + "' --processors 4 --gdb 0 " + options +
                          " > runner.out 2> runner.err; echo $? > runner.status) & "
                          "for i in $(seq 200); do grep -q 'listening on' runner.err && break; sleep 0.05; done && "
                          "port=$(sed -n 's/.*GDB server listening on .*:\\([0-9]*\\)$/\\1/p' runner.err) && "
                          "timeout 60 gdb-multiarch -nx -batch -ex 'target remote 127.0.0.1:'$port -x script.gdb '" +
                          program +
                          "' 2>&1; "
                          "for i in $(seq 600); do [ -s runner.status ] && break; sleep 0.05; done; "
                          "echo \"== runner exit $(cat runner.status)\"; cat runner.out";
    CommandResult r = runCommand(command);
    std::filesystem::remove_all(dir);
    return r.out;
}

TEST(GdbEndToEnd, BreakWatchStepThreadsRegistersAndDetach) {
    if (!haveGdb()) GTEST_SKIP() << "gdb-multiarch is not installed: the end-to-end GDB test is skipped";
    const std::string out = gdbSession("watch", Script, NIMBREL_GDB_PROGRAM ".elf", "--seconds 60 --registers");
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

// Processor 2 finds its word wrong; going back with a watchpoint on it finds
// processor 3's store, then the three instructions before it, and going on
// from there is the same run, back at the failure.
TEST(GdbEndToEnd, ReverseContinueFindsTheStrayStoreOfAnotherProcessor) {
    if (!haveGdb()) GTEST_SKIP() << "gdb-multiarch is not installed: the end-to-end GDB test is skipped";
    std::string recording = (tempPath("gdb-reverse") += ".rec").string();
    const std::string out = gdbSession("reverse", ReverseScript, NIMBREL_REVERSE_PROGRAM ".elf",
                                       "--seconds 60 --record '" + recording + "'");
    EXPECT_TRUE(std::filesystem::exists(recording)) << "the run is saved when GDB detaches";
    std::filesystem::remove(recording);
    auto has = [&](const std::string& pattern) { return std::regex_search(out, std::regex(pattern)); };

    const std::string failure = R"(Thread 2 "processor 2" hit Breakpoint 1, 0x00008054 in failure \(\)\n)";
    EXPECT_TRUE(has(R"(Breakpoint 1 at 0x8054\n\[Switching to Thread 2\]\n\n)" + failure +
                    R"(Hardware watchpoint 2: \*\(int\*\)&variable2\n\[Switching to Thread 3\]\n)"))
        << out;
    // Back to processor 3's store: the server stops right after it, and GDB
    // steps back over it (the access of an ARM watchpoint is not done when
    // the stop is told, as GDB has it) to see the value before: processor
    // 3's own count of the round before.
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(out, m,
                          std::regex(R"(\nThread 3 "processor 3" hit Hardware watchpoint 2: \*\(int\*\)&variable2\n)"
                                     R"(\nOld value = (\d+)\nNew value = (\d+)\n0x0000806c in stray \(\)\n)"
                                     R"(\$1 = \(void \(\*\)\(\)\) 0x806c <stray>\n)")))
        << out;
    uint64_t written = std::stoull(m[1]), before = std::stoull(m[2]);
    EXPECT_EQ(written, before + 1) << out;
    EXPECT_GE(before, 0x02000000u + 1000) << "a count of processor 3 past the round of the bug";
    EXPECT_TRUE(has(R"(\n0x00008068 in wbug \(\)\n\$2 = \(void \(\*\)\(\)\) 0x8068 <wbug>\n)"
                    R"(0x00008064 in wown \(\)\n\$3 = \(void \(\*\)\(\)\) 0x8064 <wown>\n)"
                    R"(0x00008060 in wcheck \(\)\n\$4 = \(void \(\*\)\(\)\) 0x8060 <wcheck>\n)"))
        << out;
    // Forward again from processor 3's past: the same run comes back to the
    // failure.
    EXPECT_TRUE(has(R"(<wcheck>\n\[Switching to Thread 2\]\n\n)" + failure)) << out;
    // Back on another thread than the one that stopped: that one, though
    // GDB first steps the stopped one back off its breakpoint.
    EXPECT_TRUE(has(R"(\[Switching to thread 1 \(Thread 1\)\]\n#0  0x0000(802c|8030|8034) in count \(\)\n)"
                    R"(0x0000(802c|8030|8034) in count \(\)\n\[Inferior 1 \(Remote target\) detached\])"))
        << out;
    EXPECT_TRUE(has("\n== runner exit 0\n")) << out;
}

}  // namespace
}  // namespace nimbrel::test

// The runner at the edges of its host: a file-size limit, a stderr nobody
// reads, a GDB client that stops reading. Each run is a child process
// watched with bounded waits; none asserts how fast anything is.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gdb/GdbPacket.h"
#include "platform/TcpSocket.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Loopback.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

namespace fs = std::filesystem;

constexpr int EndMs = 30000;  // generous: only a runner that hangs misses it

// The runner's command line with the test's core and the character set.
std::vector<std::string> runner(std::vector<std::string> arguments) {
    std::vector<std::string> argv{NIMBREL_RUNNER, "--chardata", charDataPath()};
    if (std::string core = runnerCoreOption(); !core.empty()) {
        argv.push_back("--core");
        argv.push_back(core.substr(core.rfind(' ') + 1));
    }
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

std::vector<std::string> program(const std::string& name, std::vector<std::string> more) {
    std::vector<std::string> arguments{"--rom", armImagePath(name) + "@0x8000", "--start", "0x8000"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return runner(arguments);
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

// A fresh folder of the test's own.
fs::path freshFolder(const std::string& name) {
    fs::path dir = tempPath(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Under a file-size limit a save fails as any failed write does, the
// program goes on, and no temporary file is left: OS_File reports "Can't
// open file for writing" to the emulated program, --save-image says so and
// ends with 1. Without the limit the same runs write their files.
TEST(RunnerHostLimits, WritesPastTheFileSizeLimitFailAndLeaveNothing) {
    const fs::path dir = freshFolder("nimbrel-file-size-limit");
    const std::string image = (dir / "end.acn").string();
    struct Row {
        const char* what;
        std::vector<std::string> argv;
        int failedStatus;
        std::string failedOut, failedErr;  // what the failed run says, on stdout and stderr
        const char* written;
    };
    const Row rows[] = {
        {"OS_File save",
         program("save_large", {"--host-files", dir.string(), "--instructions", "100000", "--transcript"}), 0,
         "Can't open file for writing\n", "", "large"},
        {"--save-image", program("exit_sum", {"--instructions", "1000", "--save-image", image}), 1, "",
         "nimbrel-run: can't save the machine image '" + image + "': the file cannot be written\n", "end.acn"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        {
            ChildProcess limited(row.argv, {.fileSizeLimit = 4096});
            ASSERT_TRUE(limited.waitForEnd(EndMs));
            EXPECT_EQ(limited.signal, 0) << "ended by a signal";
            EXPECT_EQ(limited.status, row.failedStatus) << limited.err;
            EXPECT_NE(limited.out.find(row.failedOut), std::string::npos) << limited.out;
            EXPECT_EQ(limited.err, row.failedErr);
            EXPECT_EQ(namesIn(dir), std::vector<std::string>{}) << "nothing written, no temporary left";
        }
        ChildProcess free(row.argv, {});
        ASSERT_TRUE(free.waitForEnd(EndMs));
        EXPECT_EQ(free.status, 0) << free.err;
        EXPECT_EQ(free.out.find("Can't open file"), std::string::npos) << free.out;
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{row.written});
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    fs::remove_all(dir);
}

// Debug output reaches stderr only with --debug-output: a program that
// writes a debug line at each of 20480 OS calls runs to its end with a
// stderr nobody reads, and with --debug-output every line is there.
TEST(RunnerHostLimits, DebugOutputOnlyWhenAskedSoAnUnreadStderrNeverBlocks) {
    const std::vector<std::string> run = program("debug_lines", {"--instructions", "10000000"});
    ChildProcess undrained(run, {.drainStderr = false});
    ASSERT_TRUE(undrained.waitForEnd(EndMs)) << "blocked on a full stderr";
    EXPECT_EQ(undrained.status, 0);

    std::vector<std::string> asked = run;
    asked.push_back("--debug-output");
    ChildProcess debug(asked, {});
    ASSERT_TRUE(debug.waitForEnd(EndMs));
    EXPECT_EQ(debug.status, 0);
    size_t lines = 0;
    for (size_t at = 0; (at = debug.err.find("UNKNOWN OS_BYTE: pc:", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 20480u);

    ChildProcess quiet(run, {});
    ASSERT_TRUE(quiet.waitForEnd(EndMs));
    EXPECT_EQ(quiet.err, "") << "no debug output unless asked";
}

// A GDB client that asks for 2,000 reads of 8 KB of bytes that do not
// compress (their hex replies, 32 MB, are far more than the socket buffers
// hold) and never reads a reply; the runner still ends when --seconds runs
// out, the client still connected.
TEST(RunnerHostLimits, AGdbClientThatStopsReadingDoesNotHoldTheRunner) {
    const fs::path noise = tempPath("nimbrel-gdb-noise.bin");
    {
        std::ofstream out(noise, std::ios::binary);
        uint32_t x = 12345;
        for (int i = 0; i < 0x2000; ++i) out.put(char((x = x * 1103515245 + 12345) >> 24));
    }
    ChildProcess run(program("count_loop", {"--rom", noise.string() + "@0x20000", "--gdb", "0", "--seconds", "2"}), {});
    const std::string listening = "GDB server listening on ";
    ASSERT_TRUE(run.waitForStderr(listening, EndMs)) << run.err;
    ASSERT_TRUE(run.waitForStderr("\n", EndMs)) << run.err;
    std::string line = run.err.substr(run.err.find(listening));
    line = line.substr(0, line.find('\n'));
    uint16_t port = uint16_t(std::atoi(line.substr(line.rfind(':') + 1).c_str()));
    std::unique_ptr<TcpConnection> client = connectLoopback(port);
    ASSERT_TRUE(client) << line;
    std::string requests;
    const std::string read = "$m20000,2000#" + gdb::hexNumber(gdb::checksum("m20000,2000"));  // as GDB frames it
    for (int i = 0; i < 2000; ++i) requests += read;
    client->limitSends(EndMs, nullptr);
    EXPECT_TRUE(client->send(requests));
    EXPECT_TRUE(run.waitForEnd(EndMs)) << "the runner outlived --seconds by far";
    EXPECT_EQ(run.status, 3) << run.err;
    fs::remove(noise);
}

}  // namespace
}  // namespace nimbrel::test

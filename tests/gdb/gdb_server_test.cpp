// The GDB server packet by packet over a real socket, against a machine on
// host threads: the handshake, registers, memory, breakpoints, watchpoints,
// stepping one processor while the others run, the interrupt, malformed
// input, and a client that goes away.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "gdb/GdbPacket.h"
#include "gdb/GdbServer.h"
#include "os/Keyboard.h"
#include "platform/TcpSocket.h"
#include "tests/gdb/GdbClient.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

using namespace gdb;

// Load address shared by the test programs. Packets spell it out in hex, so 8000, 8004 and 8008 in
// the tests below are the first three instructions of the program.
constexpr uint32_t Code = 0x8000;

// A machine on host threads, every processor paused in front of `program`
// at Code, and a server on a port the system picked, started once the test
// has set the processors up. The test reads a processor only after an
// acquire of its runState, which the processor's pause published.
struct ServedMachine {
    // The processors have to be in place before start(), because from then on the server thread
    // works on them too. Two are the default, so that a test can tell the processor that stopped
    // from one that was paused with it.
    explicit ServedMachine(const char* program, int count = 2) : t(processors(count), Threading::HostThreads) {
        t.loadImage(program, Code);
        for (int n = 1; n <= count; ++n) {
            // r15 runs 8 bytes ahead of the instruction about to execute, so Code + 8 makes the
            // word at Code the next one to run.
            t.cpu(n).r15 = Code + 8;
            t.cpu(n).pcWritten = 0;
        }
    }
    // Port 0 has the system pick a free port, so the real number has to be read back from the
    // server. A failed start is recorded with the server's own error text and gives 0 instead of
    // dereferencing a null server.
    uint16_t start() {
        std::string error;
        server = GdbServer::start(*t.machine, t.traceLog, "", 0, error);
        EXPECT_TRUE(server) << error;
        return server ? server->port() : 0;
    }
    // The server works on the machine and trace log held in t, so it has to be gone before t is
    // destroyed. Reverse member order would give the same result; the reset spells the dependency
    // out.
    ~ServedMachine() { server.reset(); }

    RunState state(int n) { return t.cpu(n).runState.load(std::memory_order_acquire); }
    // This neither waits nor checks for a pause. The acquire in state() is there for its ordering
    // alone, so the caller must already know from a stop reply that the processor has stopped.
    Processor& paused(int n) {
        state(n);
        return t.cpu(n);
    }
    uint32_t nextAddress(int n = 1) {
        state(n);
        return t.nextAddress(n);
    }

    TestMachine t;
    std::unique_ptr<GdbServer> server;
};

TEST(GdbServer, HandshakeAdvertisesFeaturesAndDropsAcksWhenAsked) {
    ServedMachine s("count_loop");
    Client c(s.start());
    ASSERT_TRUE(c.connected);
    std::string features = c.ask("qSupported:multiprocess+;swbreak+;xmlRegisters=i386");
    // Sizes in this protocol are hex, so PacketSize=4000 announces 16384 bytes.
    for (const char* f : {"PacketSize=4000", "qXfer:features:read+", "qXfer:threads:read+", "QStartNoAckMode+",
                          "swbreak+", "hwbreak+", "vContSupported+"})
        EXPECT_NE(features.find(f), std::string::npos) << f;
    EXPECT_EQ(features.find("Reverse"), std::string::npos) << "going back needs the recording schedule";
    EXPECT_EQ(c.ask("QStartNoAckMode"), "OK");
    // The client goes on acknowledging until the OK has arrived and stops only then, because the
    // exchange that switches acknowledgements off is still an acknowledged one.
    c.acks = false;
    EXPECT_EQ(c.ask("qAttached"), "1");
    EXPECT_EQ(c.ask("qC"), "QC1");
    EXPECT_EQ(c.ask("?"), "T05thread:1;");
    EXPECT_EQ(c.ask("vMustReplyEmpty"), "");
    EXPECT_EQ(c.ask("vCont?"), "vCont;c;C;s;S;t");
    EXPECT_NE(s.t.traceLog.texts().end(), std::find(s.t.traceLog.texts().begin(), s.t.traceLog.texts().end(),
                                                    "GDB server listening on " + s.server->where()));
}

TEST(GdbServer, MalformedAndUnknownPacketsGetAnErrorOrNothing) {
    ServedMachine s("count_loop");
    Client c(s.start());
    struct Row {
        const char* packet;
        const char* reply;
    };
    // Several rows sit right at a limit. mffffff00,200 ends at 0x100000100, which wraps to 0x100
    // in 32 bits, and Mffffffff,2 and Z2,fffffffe,4 wrap the same way. m3ffffc,8 starts at the
    // word that ends at 0x400000 and asks for one more. p1a is one above cpsr, which is register
    // 19 hex. M8000,4:0102 promises four bytes and brings two, and X8000,1:} ends in an escape
    // with nothing after it. T3 asks about a third processor where there are two.
    const Row rows[] = {
        {"mzz,4", "E01"},
        {"m8000", "E01"},
        {"mffffff00,200", "E01"},  // outside the block
        {"m8000,ffffffff", "E01"},
        {"m3ffffc,8", "E01"},
        {"p99", "E01"},
        {"p1a", "E01"},
        {"P0=123", "E01"},
        {"Gxyz", "E01"},
        {"M8000,4:0102", "E01"},
        {"M8000,2:zz11", "E01"},
        {"X8000,1:}", "E01"},
        {"Mffffffff,2:0000", "E01"},
        {"Z9,8000,4", "E01"},
        {"Z0,8000", "E01"},
        {"Z2,8000,0", "E01"},
        {"Z2,fffffffe,4", "E01"},
        {"Hg99", "E01"},
        {"T3", "E01"},
        {"T0", "E01"},
        {"vCont;x", "E01"},
        {"vCont;c:99", "E01"},
        {"qXfer:features:read:other.xml:0,10", "E00"},
        {"qXfer:features:read:target.xml:zz", "E00"},
        {"qRcmd,7a", "E01"},
        {"qRcmd,z", "E01"},
        {"bs", ""},  // going back: only on the recording schedule
        {"bc", ""},
        {"qFooBar", ""},
        {"!", ""},
        {"", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(c.ask(r.packet), r.reply) << r.packet;

    // The checksum is the sum of the payload bytes modulo 256. For "qC" that is 0x71 + 0x43 =
    // 0xb4, so 00 cannot match.
    c.sendRaw("$qC#00");
    EXPECT_EQ(c.next().kind, InputKind::Nak) << "a bad checksum is answered with '-'";
    c.sendRaw("$" + std::string(MaxPayload + 10, 'm') + "#00");
    // An oversized packet is acknowledged and then refused. A '-' would ask the client to send the
    // same packet again, and it would be too long again.
    EXPECT_EQ(c.next().kind, InputKind::Ack);
    EXPECT_EQ(c.reply(), "E01") << "oversized";
    c.sendRaw("-");
    EXPECT_EQ(c.reply(), "E01") << "a '-' has the last reply sent again";
    EXPECT_EQ(c.ask("qC"), "QC1") << "still answering";
}

// A thread id is a processor's number in hex, or -1 (all) and 0 (any) where
// the packet allows them; anything else is refused and nothing resumes.
TEST(GdbServer, ThreadIdsThatNameNoProcessorAreRefused) {
    // With three processors, 3 is the highest id that exists and 4 the first that does not.
    ServedMachine s("count_loop", 3);
    Client c(s.start());
    struct Row {
        const char* packet;
        const char* reply;
    };
    // The order of the accepted rows matters: Hg3 selects processor 3, and Hg0 and Hg-1 after it
    // must leave that selection alone, which the qC below relies on. Hg100000001 would become 1 if
    // the number were cut to 32 bits. In vCont;s:1;c:q the first action is good and the second is
    // not, so the packet has to be checked as a whole before anything resumes.
    const Row rows[] = {
        {"Hgzz", "E01"},          {"Hg", "E01"},          {"Hg-2", "E01"},     {"Hg1x", "E01"},
        {"Hg4", "E01"},           {"Hg100000001", "E01"}, {"Hczz", "E01"},     {"Hc", "E01"},
        {"Hc 1", "E01"},          {"vCont;c:zz", "E01"},  {"vCont;c:", "E01"}, {"vCont;s:-2", "E01"},
        {"vCont;s:1;c:q", "E01"}, {"vCont;t:4", "E01"},   {"Hg3", "OK"},       {"Hg0", "OK"},
        {"Hg-1", "OK"},           {"Hc-1", "OK"},         {"Hc0", "OK"},       {"Hc2", "OK"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(c.ask(r.packet), r.reply) << r.packet;
        for (int n = 1; n <= 3; ++n) EXPECT_EQ(s.state(n), RunState::Paused) << r.packet << ": processor " << n;
    }
    EXPECT_EQ(c.ask("g").substr(0, 8), "00000000") << "Hg0 kept processor 3, which is there";
    EXPECT_EQ(c.ask("qC"), "QC3");
    EXPECT_EQ(c.ask("vCont;s:2"), "T05thread:2;") << "a good id still steps its processor";
}

TEST(GdbServer, RegistersAndMemoryReadAndWrite) {
    ServedMachine s("count_loop");
    Processor& p2 = s.t.cpu(2);
    // Processor 2 gets values that processor 1 lacks, so a reply that came from the wrong
    // processor shows up.
    p2.userBank[3] = 0x11223344;
    p2.r15 = FlagZ | FlagI | SVC | (Code + 8);
    p2.svcBank[0] = 0xABCD;
    Client c(s.start());
    EXPECT_EQ(c.ask("Hg2"), "OK");
    std::string g = c.ask("g");
    // Seventeen registers of eight hex digits each, in target byte order: r0 to r15, then cpsr. In
    // this block cpsr sits at index 16, while the single-register packets number it 19 hex.
    ASSERT_EQ(g.size(), 17u * 8);
    EXPECT_EQ(g.substr(3 * 8, 8), "44332211");
    EXPECT_EQ(g.substr(13 * 8, 8), "cdab0000") << "sp of SVC mode";
    EXPECT_EQ(g.substr(15 * 8, 8), "00800000") << "pc: the next instruction";
    EXPECT_EQ(g.substr(16 * 8, 8), "83000040") << "cpsr: Z, I, mode 3";
    EXPECT_EQ(c.ask("p19"), "83000040");

    // Read back through the protocol: the server thread wrote them.
    EXPECT_EQ(c.ask("Pf=10800000"), "OK");
    EXPECT_EQ(c.ask("pf"), "10800000");
    EXPECT_EQ(c.ask("P19=00000090"), "OK");  // N and V, mode 0
    EXPECT_EQ(c.ask("p19"), "00000090");
    EXPECT_EQ(c.ask("pd"), "00000000") << "sp of USR mode now";
    // g still holds the block read before the P packets changed pc and cpsr. Only r0 is replaced,
    // with 0x12345678, so sending it back must also undo those two writes.
    g.replace(0, 8, "78563412");
    EXPECT_EQ(c.ask("G" + g), "OK");
    EXPECT_EQ(c.ask("g").substr(0, 8), "78563412");
    EXPECT_EQ(c.ask("p19"), "83000040") << "G wrote pc and cpsr back";
    EXPECT_EQ(c.ask("pf"), "00800000");
    EXPECT_EQ(c.ask("Hg1"), "OK");
    EXPECT_EQ(c.ask("p3"), "00000000") << "processor 1's own";

    EXPECT_EQ(c.ask("m8000,8"), "0000a0e3010080e2") << "MOV R0,#0; ADD R0,R0,#1";
    EXPECT_EQ(c.ask("M9000,4:01020304"), "OK");
    EXPECT_EQ(s.t.word(0x9000), 0x04030201u);
    // In an X packet '}' marks an escape, and the byte after it is XORed with 0x20. The eight
    // bytes here stand for four: ']' gives 7d, 03 gives 23, 04 gives 24 and 0a gives 2a. The
    // length in the packet counts the bytes after unescaping.
    EXPECT_EQ(c.ask(std::string("X9004,4:") + "}]}\x03}\x04}\x0a"), "OK");
    EXPECT_EQ(s.t.word(0x9004), 0x2A24237Du);
    EXPECT_EQ(c.ask("m9000,8"), "010203047d23242a");
    EXPECT_EQ(c.ask("m" + hexNumber(s.t.machine->memorySize() - 4) + ",4"), "00000000") << "the last word";
    // Reading zero bytes is valid and gives an empty reply, unlike a watchpoint of length zero,
    // which is refused above.
    EXPECT_EQ(c.ask("m9000,0"), "");
}

TEST(GdbServer, BreakpointStopsOneAndPausesEveryProcessor) {
    ServedMachine s("count_loop", 3);
    Client c(s.start());
    // 0x8008 is the branch that closes the loop, so whichever processor runs reaches it within
    // three instructions.
    EXPECT_EQ(c.ask("Z0,8008,4"), "OK");
    EXPECT_EQ(c.ask("Z0,8008,4"), "OK") << "twice is once";
    std::string stop = c.ask("vCont;c");
    EXPECT_EQ(stop.substr(0, 3), "T05");
    EXPECT_NE(stop.find("swbreak:;"), std::string::npos) << stop;
    for (int n = 1; n <= 3; ++n) {
        RunState st = s.state(n);
        // Another processor may have reached the same breakpoint before the pause got to it, so
        // either state is right for the ones the reply does not name.
        EXPECT_TRUE(st == RunState::Paused || st == RunState::AtBreakpoint) << n << " " << runStateName(st);
    }
    // Which processor stops first is up to the host's scheduling, so its id is taken from the
    // reply. It is in hex, and the conversion ends at the ';' after it.
    int stopped = std::stoi(stop.substr(stop.find("thread:") + 7), nullptr, 16);
    // The stop comes in front of the instruction at the breakpoint, which has not run yet.
    EXPECT_EQ(s.nextAddress(stopped), 0x8008u);
    EXPECT_EQ(c.ask("qC"), "QC" + hexNumber(uint32_t(stopped)));
    EXPECT_EQ(s.t.machine->debugTarget().breakpoints(1), std::vector<uint32_t>{0x8008});

    // Removed, stepping the stopped processor moves it on while the others run.
    EXPECT_EQ(c.ask("z0,8008,4"), "OK");
    // The action with an id applies to that processor, and the bare c to the rest. The breakpoint
    // had to go first, or one of the running processors could stop on it and be reported instead
    // of the step.
    std::string stepped = c.ask("vCont;s:" + hexNumber(uint32_t(stopped)) + ";c");
    EXPECT_EQ(stepped, "T05thread:" + hexNumber(uint32_t(stopped)) + ";");
    EXPECT_EQ(s.nextAddress(stopped), 0x8004u) << "the B went back";
}

// Stepping one processor while the others are continued: each step is
// exactly one instruction of the stepped one, and its stop never one that
// came before (each was stepped alongside the other in the step before).
TEST(GdbServer, StepsOfOneWhileTheOthersAreContinuedAreOneInstructionEach) {
    ServedMachine s("count_loop", 8);
    Client c(s.start());
    for (int i = 0; i < 300; ++i) {
        // Processors 3 and 5 take turns, so the one stepped last time now runs freely. A stop left
        // over from the previous step would name the wrong one of the two.
        int n = i % 2 == 0 ? 3 : 5;
        s.state(n);
        // The count is read afresh in each round, because this processor ran on freely during the
        // other one's step.
        uint64_t before = s.t.cpu(n).instructionsRun.load();
        ASSERT_EQ(c.ask("vCont;s:" + hexNumber(uint32_t(n)) + ";c"), "T05thread:" + hexNumber(uint32_t(n)) + ";");
        s.state(n);
        ASSERT_EQ(s.t.cpu(n).instructionsRun.load(), before + 1) << i;
    }
}

TEST(GdbServer, InterruptStopsARunningMachine) {
    ServedMachine s("count_loop");
    Client c(s.start());
    // Sent raw, because ask() would wait for a stop reply and none comes until the interrupt
    // below.
    c.sendRaw(frame("c"));
    EXPECT_EQ(c.next().kind, InputKind::Ack);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The interrupt is a single byte outside any packet, with no frame or checksum. Its stop is
    // reported as signal 2, SIGINT, where breakpoints and steps give 5, SIGTRAP.
    c.sendRaw("\x03");
    EXPECT_EQ(c.reply(), "T02thread:1;");
    for (int n = 1; n <= 2; ++n) EXPECT_EQ(s.state(n), RunState::Paused);
    EXPECT_GT(s.paused(1).userBank[0], 0u) << "it ran";
}

TEST(GdbServer, WatchpointNamesTheAddressAndGdbsStepOverItIsDone) {
    ServedMachine s("watch_loop", 1);
    Client c(s.start());
    const uint32_t counter = Code + 0x20;
    struct Row {
        const char* type;
        const char* reply;
        uint32_t after;  // the next instruction once it stops
    };
    // The processor stops once the access is done, so each offset is that of the instruction after
    // it: 0x10 after the store, 0x14 after the load. The store comes first in the loop, which is
    // why a watch on both kinds of access stops at 0x10 as well.
    const Row rows[] = {{"2", "watch", 0x10}, {"3", "rwatch", 0x14}, {"4", "awatch", 0x10}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.reply);
        // Puts the processor back at the start of the program, so each kind of watchpoint meets
        // the same sequence of accesses.
        EXPECT_EQ(c.ask("Pf=00800000"), "OK");
        EXPECT_EQ(c.ask(std::string("Z") + r.type + "," + hexNumber(counter) + ",4"), "OK");
        EXPECT_EQ(c.ask("c"), std::string("T05thread:1;") + r.reply + ":" + hexNumber(counter) + ";");
        EXPECT_EQ(s.nextAddress(), Code + r.after);
        // GDB expects an ARM target to stop before the access and steps over it by itself. Here
        // the access has already happened, so that first step is answered with a stop and no
        // instruction runs. Running one would make GDB skip past an instruction unseen.
        EXPECT_EQ(c.ask("s"), "T05thread:1;") << "the step over the access";
        EXPECT_EQ(s.nextAddress(), Code + r.after) << "done already: nothing ran";
        EXPECT_EQ(c.ask(std::string("z") + r.type + "," + hexNumber(counter) + ",4"), "OK");
        // The step owed for the watchpoint is used up by now, so this one executes an instruction
        // and moves pc by 4.
        EXPECT_EQ(c.ask("s"), "T05thread:1;");
        EXPECT_EQ(s.nextAddress(), Code + r.after + 4) << "a real step";
    }
    EXPECT_TRUE(s.t.machine->debugTarget().breakpoints(1).empty());
}

TEST(GdbServer, AnOsCallsAccessStopsAsAWatchpointAndTheConsoleNamesTheCall) {
    ServedMachine s("oscall_watch", 1);
    std::filesystem::path folder = tempPath("gdb-os-watch");
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "in", std::ios::binary) << "ABCDEFGH";
    // The folder, its file and the queued keys are all in place before the server starts, so the
    // program finds them whenever it is continued.
    s.t.machine->shared().hostFolder.store(std::make_shared<const std::string>(folder.string()));
    for (char key : std::string("hi\r")) ASSERT_TRUE(queueKeyCode(s.t.machine->shared().keys, uint8_t(key)));
    Client c(s.start());
    EXPECT_EQ(c.ask("Z2,9300,4"), "OK");
    EXPECT_EQ(c.ask("c"), "T05thread:1;watch:9300;") << "a standard reply";
    // The name of the call goes out as console text and not in the stop reply, which keeps the
    // reply in the form GDB parses.
    EXPECT_EQ(c.console, "Watchpoint at 0x00009300 written by OS_ConvertHex8 (SWI 0xd4) at 0x00008048, processor 1\n");
    EXPECT_EQ(s.nextAddress(), Code + 0x4C) << "right after the SWI";
    EXPECT_EQ(c.ask("s"), "T05thread:1;") << "GDB's step over the access is done already";
    EXPECT_EQ(s.nextAddress(), Code + 0x4C);
    // The watch covers four bytes but the call writes eight digits. Finding all eight shows that
    // the call was completed before the stop and not cut off at the first watched byte.
    EXPECT_EQ(c.ask("m9300,8"), encodeHexBytes("89ABCDEF"));
    std::filesystem::remove_all(folder);
}

TEST(GdbServer, ThreadsAreProcessorsAndMonitorCommandsAnswerOnTheConsole) {
    // Twelve processors take the ids past 9, which shows that they are written in hex: a, b and c.
    ServedMachine s("count_loop", 12);
    Client c(s.start());
    EXPECT_EQ(c.ask("qfThreadInfo"), "m1,2,3,4,5,6,7,8,9,a,b,c");
    EXPECT_EQ(c.ask("qsThreadInfo"), "l");
    EXPECT_EQ(c.ask("Tc"), "OK");
    std::string xml;
    // The list is fetched in pieces of up to 0x40 bytes. Each reply begins with a marker, 'm' for
    // more or 'l' for the last piece, so the offset grows by one less than the reply's size and a
    // full piece is 0x41 long.
    for (uint32_t offset = 0;;) {
        std::string chunk = c.ask("qXfer:threads:read::" + hexNumber(offset) + ",40");
        ASSERT_FALSE(chunk.empty());
        xml += chunk.substr(1);
        offset += uint32_t(chunk.size() - 1);
        if (chunk[0] == 'l') break;
        ASSERT_EQ(chunk[0], 'm');
        ASSERT_EQ(chunk.size(), 0x41u);
    }
    EXPECT_EQ(xml, threadList(12));
    EXPECT_NE(xml.find("<thread id=\"c\" name=\"processor 12\"/>"), std::string::npos);
    std::string target = c.ask("qXfer:features:read:target.xml:0,3fff");
    EXPECT_EQ(target, "l" + targetDescription());
    EXPECT_NE(target.find("<feature name=\"org.gnu.gdb.arm.core\">"), std::string::npos);
    EXPECT_NE(target.find("<reg name=\"cpsr\" bitsize=\"32\" regnum=\"25\"/>"), std::string::npos);

    EXPECT_EQ(c.ask("qRcmd," + encodeHexBytes("info processors")), "OK");
    EXPECT_NE(c.console.find("processor 12: Paused, pc 0x00008000, mode 0\n"), std::string::npos) << c.console;
    // Console text gathers across requests, so it is cleared before the next command whose output
    // is checked.
    c.console.clear();
    EXPECT_EQ(c.ask("qRcmd," + encodeHexBytes("trace")), "OK");
    EXPECT_NE(c.console.find("GDB client connected"), std::string::npos) << c.console;
    c.console.clear();
    EXPECT_EQ(c.ask("qRcmd," + encodeHexBytes("pause")), "OK");
    EXPECT_EQ(c.console, "Processors paused\n");
    c.console.clear();
    EXPECT_EQ(c.ask("qRcmd," + encodeHexBytes("reset")), "OK");
    EXPECT_EQ(c.console, "Machine reset: paused until continued\n");
    // The reset has only been requested so far: the flag still stands at 1 because the processors
    // are paused.
    for (int n = 1; n <= 12; ++n) EXPECT_EQ(s.t.cpu(n).resetRequest.load(), 1) << n;
}

TEST(GdbServer, ProcessorsHaltQuietlyUntilAllHaveAndTheRunEnds) {
    ServedMachine s("watch_loop", 3);
    Client c(s.start());
    // No halt is reported by itself. The continue gets its one answer, exit status 0, after the
    // last of the three has halted.
    EXPECT_EQ(c.ask("c"), "W00");
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(s.paused(n).userBank[0], 5u) << "processor " << n << " counted to 5";
    // The server may finish a little after its reply has gone out, so this polls for up to a
    // second.
    for (int i = 0; i < 200 && !s.server->finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(s.server->finished());
}

// Processor 1 takes the first ticket and halts; 2 spins. Neither the stops
// that follow nor a new client let the halted one run again.
TEST(GdbServer, AHaltedProcessorStaysHaltedAcrossStopsAndClients) {
    constexpr uint32_t Spin = Code + 0x10;
    ServedMachine s("ticket_exit");
    for (char key : {'a', 'b'}) ASSERT_TRUE(queueKeyCode(s.t.machine->shared().keys, uint8_t(key)));
    uint64_t ranWhenHalted = 0;
    {
        Client c(s.start());
        // Only processor 1 is resumed, so it is sure to take the first ticket. Its halt sends no
        // reply while processor 2 has not halted, hence the raw send and the polling of its state.
        c.sendRaw(frame("vCont;c:1"));
        EXPECT_EQ(c.next().kind, InputKind::Ack);
        for (int i = 0; i < 1000 && s.state(1) != RunState::Halted; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(s.state(1), RunState::Halted);
        // Taken once the processor has halted, and compared at the end of the test: a single
        // instruction run in between would change it.
        ranWhenHalted = s.t.cpu(1).instructionsRun.load();
        c.sendRaw("\x03");
        EXPECT_EQ(c.reply(), "T02thread:2;") << "named by a processor that has not exited";
        EXPECT_EQ(s.state(1), RunState::Halted) << "the interrupt's stop";
        EXPECT_EQ(c.ask("qfThreadInfo"), "m2") << "processor 1 has exited";
        EXPECT_EQ(c.ask("T1"), "E01");
        EXPECT_EQ(c.ask("T2"), "OK");
        // The flags are indexed by processor number, so entry 0 stands for no processor and entry
        // 1 marks processor 1 as exited.
        EXPECT_EQ(c.ask("qXfer:threads:read::0,fff"), "l" + threadList(2, {false, true, false}));
        EXPECT_EQ(c.ask("Z0," + hexNumber(Spin) + ",4"), "OK");
        EXPECT_EQ(c.ask("c"), "T05thread:2;swbreak:;");
        EXPECT_EQ(s.state(1), RunState::Halted) << "the breakpoint's stop";
    }
    Client again(s.server->port());
    EXPECT_EQ(again.ask("qC"), "QC1");
    EXPECT_EQ(s.state(1), RunState::Halted) << "the disconnect";
    EXPECT_EQ(again.ask("qfThreadInfo"), "m2") << "the new client sees processor 1 exited";
    again.sendRaw(frame("c"));
    EXPECT_EQ(again.next().kind, InputKind::Ack);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    again.sendRaw("\x03");
    EXPECT_EQ(again.reply().substr(0, 3), "T02");
    EXPECT_EQ(s.state(1), RunState::Halted);
    EXPECT_EQ(s.t.cpu(1).instructionsRun.load(), ranWhenHalted) << "the halted processor ran nothing";
    EXPECT_GT(s.paused(2).userBank[1], 0u) << "the other one spun";
}

TEST(GdbServer, DisconnectLeavesThePauseAndListensAgainDetachFinishes) {
    ServedMachine s("count_loop");
    {
        Client c(s.start());
        EXPECT_EQ(c.ask("Z0,8004,4"), "OK");
        c.sendRaw(frame("c"));
        EXPECT_EQ(c.next().kind, InputKind::Ack);
    }
    // The first client left without reading its stop reply. An answer on this connection shows
    // that the server is done with the old one, so the states and breakpoints can be checked after
    // it.
    Client again(s.server->port());
    EXPECT_EQ(again.ask("qC"), "QC1") << "listening again";
    for (int n = 1; n <= 2; ++n) {
        RunState st = s.state(n);
        EXPECT_TRUE(st == RunState::Paused || st == RunState::AtBreakpoint) << runStateName(st);
    }
    EXPECT_TRUE(s.t.machine->debugTarget().breakpoints(1).empty()) << "the first client's breakpoint went with it";
    EXPECT_FALSE(s.server->finished());
    // Losing the connection keeps the server going, while an explicit detach ends it.
    EXPECT_EQ(again.ask("D"), "OK");
    for (int i = 0; i < 200 && !s.server->finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(s.server->finished());
}

// A client that sends many reads and never reads a reply is dropped once a
// reply cannot be sent for a while; the machine stays paused and the server
// serves the next client.
TEST(GdbServer, AClientThatStopsReadingIsDroppedAndTheNextIsServed) {
    ServedMachine s("count_loop");
    uint32_t x = 1;
    // Fills 8 KB with the top bytes of a linear congruential sequence: varied data, yet the same
    // on every run. The unsigned product wraps at 32 bits by definition.
    for (uint32_t a = 0x20000; a < 0x22000; ++a) s.t.machine->bytes()[a] = uint8_t((x = x * 1103515245 + 12345) >> 24);
    uint16_t port = s.start();
    auto dropped = [&] {
        const std::vector<std::string>& texts = s.t.traceLog.texts();
        return std::find(texts.begin(), texts.end(), "GDB client disconnected") != texts.end();
    };
    {
        Client stuck(port);
        std::string reads;
        for (int i = 0; i < 2000; ++i) reads += frame("m20000,2000");  // 32 MB of replies
        stuck.sendRaw(reads);
        // The wait has to stay inside this block. Once stuck is destroyed its socket closes, and
        // an ordinary disconnect could then pass for the server dropping it.
        for (int i = 0; i < 3000 && !dropped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(dropped()) << "still waiting on a client that does not read";
    }
    for (int n = 1; n <= 2; ++n) EXPECT_EQ(s.state(n), RunState::Paused);
    Client next(port);
    EXPECT_EQ(next.ask("qC"), "QC1");
    EXPECT_EQ(next.ask("m20000,4"),
              encodeHexBytes(std::string_view(reinterpret_cast<const char*>(s.t.machine->bytes()) + 0x20000, 4)));
}

}  // namespace
}  // namespace nimbrel::test

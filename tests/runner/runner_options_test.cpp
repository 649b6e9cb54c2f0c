// The runner's command line: values, defaults and refusals.

#include <gtest/gtest.h>

#include "runner/RunnerOptions.h"

namespace nimbrel {
namespace {

// Parses command lines for the runner and checks what comes out of them, without starting a
// machine. A thin wrapper lets each test pass its arguments as a braced list; the result is an
// optional that is empty on refusal, with the reason left in the error string. The later tests
// call the number parsers directly, since their edge values are easier to pin down there than
// through a whole command line.
std::optional<RunnerOptions> parse(std::vector<std::string> args, std::string& error) {
    return parseRunnerOptions(args, error);
}

TEST(RunnerOptions, DefaultsAndValues) {
    std::string error;
    auto o = parse({}, error);
    // ASSERT rather than EXPECT, because the lines below dereference the optional, which is
    // undefined when it is empty.
    ASSERT_TRUE(o);
    EXPECT_EQ(o->config.mainMemoryKB, 3104);
    EXPECT_EQ(o->config.screenMemoryKB, 480);
    EXPECT_EQ(o->config.highRomKB, 512);
    EXPECT_EQ(o->config.processorCount, 1);
    EXPECT_FALSE(o->startAddress);
    EXPECT_TRUE(o->roms.empty());
    EXPECT_FALSE(o->instructions);
    EXPECT_FALSE(o->core) << "the default core unless --core names one";
    EXPECT_EQ(o->pace, FullSpeed);
    for (auto [name, rate] : {std::pair{"original", OriginalPace}, std::pair{"full", FullSpeed}}) {
        o = parse({"--pace", name, "--seconds", "1"}, error);
        ASSERT_TRUE(o) << error;
        EXPECT_EQ(o->pace, rate) << name;
    }

    o = parse({"--core", "interpreter", "--rom", "a.bin@0x1E8480", "--rom", "/x/b@c.bin@32768", "--start", "2000000",
               "--instructions", "100", "--keys", "ab\\r\\x7F\\\\", "--processors", "4", "--load-image", "in.acn",
               "--save-image", "out.acn"},
              error);
    ASSERT_TRUE(o) << error;
    ASSERT_EQ(o->roms.size(), 2u);
    EXPECT_EQ(o->roms[0].path, "a.bin");
    EXPECT_EQ(o->roms[0].address, 2000000);
    EXPECT_EQ(o->roms[1].path, "/x/b@c.bin");
    EXPECT_EQ(o->roms[1].address, 32768);
    EXPECT_EQ(o->startAddress, 2000000);
    EXPECT_EQ(*o->instructions, 100u);
    EXPECT_EQ(o->keys, std::string("ab\r\x7F\\"));
    EXPECT_EQ(o->config.processorCount, 4);
    EXPECT_EQ(o->loadImage, "in.acn");
    EXPECT_EQ(o->saveImage, "out.acn");
    EXPECT_EQ(o->core, CoreKind::Interpreter);
    MachineConfig config;
    // Parsing leaves the core choice in the options; this separate step carries it into the
    // machine's configuration.
    ASSERT_TRUE(machineConfigFrom(*o, config, error)) << error;
    EXPECT_EQ(config.core, CoreKind::Interpreter);

    // Without an address, or with what is not one after the last '@', the
    // whole text is the path and the row is loaded at 0.
    o = parse({"--rom", "prog.elf", "--rom", "a@0x1G"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->roms[0].path, "prog.elf");
    EXPECT_EQ(o->roms[0].address, 0);
    EXPECT_EQ(o->roms[1].path, "a@0x1G");
    EXPECT_EQ(o->roms[1].address, 0);
}

TEST(RunnerOptions, Refusals) {
    // Several rows hold options that are valid alone and refused together: a fourth --rom, or
    // --pace with --instructions, tried in both orders so that the refusal cannot depend on which
    // comes first. 65536 is one past the largest port.
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--main-kb"},
        {"--main-kb", "12k"},
        {"--rom", "@0"},
        {"--rom", ""},
        {"--rom", "a@0", "--rom", "b@0", "--rom", "c@0", "--rom", "d@0"},
        {"--rom", std::string(256, 'p') + "@0"},
        {"--keys", "\\q"},
        {"--keys", "\\x4"},
        {"--instructions", "5", "--seconds", "1"},
        {"--seconds", "-1"},
        {"--instructions", "-3"},
        {"--load-image"},
        {"--save-image"},
        {"--load-image", "a.acn", "--stagger", "2"},
        {"--gdb", "x"},
        {"--gdb", "65536"},
        {"--gdb", ":1234"},
        {"--gdb", "localhost:"},
        {"--gdb", "1", "--instructions", "5"},
        {"--core"},
        {"--core", "jit"},
        {"--core", "Translator"},
        {"--pace"},
        {"--pace", "fast"},
        {"--pace", "full", "--instructions", "5"},
        {"--instructions", "5", "--pace", "original"},
    };
    for (const auto& args : bad) {
        // Fresh for each row, so a message left by an earlier refusal cannot satisfy the check
        // below.
        std::string error;
        EXPECT_FALSE(parse(args, error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
}

TEST(RunnerOptions, GdbAndAnElfRowWithoutAddress) {
    std::string error;
    auto o = parse({"--gdb", "1234", "--rom", ARM_DIR "/watch_loop.elf"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->gdb);
    EXPECT_EQ(o->gdbHost, "");
    EXPECT_EQ(o->gdbPort, 1234);
    EXPECT_FALSE(o->secondsGiven);
    ASSERT_EQ(o->roms.size(), 1u);
    EXPECT_EQ(o->roms[0].path, ARM_DIR "/watch_loop.elf");
    // A bare number is the port with an empty host, as above; with a colon the text before it is
    // the host. Port 0 is accepted.
    o = parse({"--gdb", "0.0.0.0:0", "--seconds", "2"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->gdbHost, "0.0.0.0");
    EXPECT_EQ(o->gdbPort, 0);
    EXPECT_TRUE(o->secondsGiven);
}

TEST(RunnerOptions, Addresses) {
    // Addresses cover the full unsigned 32-bit range but are stored signed, so 0xFFFFFFFF and
    // 4294967295 both come out as -1.
    const std::pair<const char*, int32_t> good[] = {
        {"0", 0}, {"2000000", 2000000}, {"0x8000", 0x8000}, {"0XFFFFFFFF", -1}, {"4294967295", -1}};
    for (auto [text, value] : good) {
        // Starts at a value no row expects, so a parser that returns true without storing anything
        // is caught, even for "0".
        int32_t v = 7;
        EXPECT_TRUE(parseAddress(text, v)) << text;
        EXPECT_EQ(v, value) << text;
    }
    // 0x100000000 and 4294967296 are both 2^32, one past the range.
    for (const char* text : {"", "0x", "0x100000000", "4294967296", "12a", " 1"}) {
        int32_t v;
        EXPECT_FALSE(parseAddress(text, v)) << text;
    }
}

TEST(RunnerOptions, HexWords) {
    // Digits are hexadecimal with or without the prefix: "8000" is 0x8000 here, whereas
    // parseAddress reads unprefixed digits as decimal.
    const std::pair<const char*, uint32_t> good[] = {
        {"0", 0}, {"8000", 0x8000}, {"0xe3a00001", 0xE3A00001}, {"FFFFFFFF", 0xFFFFFFFF}};
    for (auto [text, expected] : good) {
        uint32_t v = 7;
        EXPECT_TRUE(parseHexWord(text, v)) << text;
        EXPECT_EQ(v, expected) << text;
    }
    // Nine digits exceed 32 bits, and "-1" must not wrap round to 0xFFFFFFFF as strtoul would let
    // it.
    for (const char* text : {"", "0x", "123456789", "12G4", " 12", "-1"}) {
        uint32_t v;
        EXPECT_FALSE(parseHexWord(text, v)) << text;
    }
}

}  // namespace
}  // namespace nimbrel

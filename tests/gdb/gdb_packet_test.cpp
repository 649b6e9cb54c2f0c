// The GDB protocol's framing: checksums, escapes, run-length encoding, the
// packet reader on split, broken and oversized input, hex numbers, and the
// registers as GDB sees them.

#include <gtest/gtest.h>

#include <vector>

#include "core/Processor.h"
#include "gdb/GdbPacket.h"
#include "gdb/GdbServer.h"

namespace nimbrel::gdb {
namespace {

TEST(GdbPacket, FramesWithTheModuloChecksum) {
    EXPECT_EQ(checksum(""), 0);
    EXPECT_EQ(checksum("OK"), 0x9A);
    // The two digits are the sum of the payload bytes modulo 256, in lower case: 'O' is 0x4F and
    // 'K' is 0x4B, which add up to 0x9A.
    EXPECT_EQ(framePacket("OK"), "$OK#9a");
    EXPECT_EQ(framePacket(""), "$#00");
    EXPECT_EQ(checksum(std::string(256, '\x01')), 0) << "wraps at 256";
}

TEST(GdbPacket, EscapesTheFourSpecialBytesAndBack) {
    std::string all;
    for (int c = 0; c < 256; ++c) all += char(c);
    std::string escaped = escapeBinary(all);
    // Each of the four special bytes becomes two, so 256 bytes grow to 260. The loop below leaves
    // out '}', which stays in the output as the escape byte itself.
    EXPECT_EQ(escaped.size(), all.size() + 4);
    for (char c : {'$', '#', '*'}) EXPECT_EQ(escaped.find(c), std::string::npos) << c;
    // The byte after '}' is the original with bit 0x20 flipped: '}' is 0x7D and becomes 0x5D,
    // which is ']'. In the same way 0x03 turns back into '#', 0x23.
    EXPECT_EQ(escapeBinary("a}b"), "a}]b");
    EXPECT_EQ(unescapeBinary(escaped), all);
    EXPECT_EQ(unescapeBinary("}"), std::nullopt) << "a lone escape";
    EXPECT_EQ(unescapeBinary("}\x03"), std::string("#"));
}

TEST(GdbPacket, RunLengthEncodingAvoidsHashAndDollarAndSplitsLongRuns) {
    struct Row {
        std::string in, out;
    };
    // The character after '*' is the number of repeats plus 29, not counting the character before
    // the '*'. Five repeats give 34, the quote; six and seven would give 35 and 36, '#' and '$',
    // which have a meaning in the framing.
    const Row rows[] = {
        {"000", "000"},          // too short to shorten
        {"0000", "0* "},         // 3 repeats: ' '
        {"0000000", "00*\""},    // 6 repeats would be '#': one left out, then 5
        {"00000000", "000*\""},  // 7 would be '$'
        {"a00000b", "a0*!b"},
    };
    for (const Row& r : rows) EXPECT_EQ(runLengthEncode(r.in), r.out) << r.in;
    // 6 and 7 repeats (7 and 8 characters) would give '#' and '$': split.
    for (size_t n = 1; n <= 300; ++n) {
        std::string run(n, 'f');
        std::string encoded = runLengthEncode(run);
        EXPECT_EQ(encoded.find('#'), std::string::npos) << n;
        EXPECT_EQ(encoded.find('$'), std::string::npos) << n;
        // 126 is the last printable character and stands for 97 repeats, so one run covers at most
        // 98 characters and the longer inputs need several.
        for (char c : encoded) EXPECT_LE(uint8_t(c), 126) << n;
        EXPECT_EQ(runLengthDecode(encoded), run) << n;
        if (n >= 4) {
            EXPECT_LT(encoded.size(), n) << n;
        }
    }
    // Escaped pairs are never repeated.
    std::string escaped = escapeBinary(std::string(10, '#'));
    EXPECT_EQ(runLengthEncode(escaped), escaped);
    // A '*' needs a character before it to repeat and a count after it; each of these two inputs
    // lacks one.
    EXPECT_EQ(runLengthDecode("*a"), std::nullopt);
    EXPECT_EQ(runLengthDecode("a*"), std::nullopt);
}

// One reader takes all the pieces, so a packet begun in one piece can end in a later one.
std::vector<Input> readAll(std::initializer_list<std::string_view> pieces) {
    PacketReader reader;
    std::vector<Input> out;
    for (std::string_view p : pieces) reader.feed(p, out);
    return out;
}

TEST(GdbPacket, ReaderSplitsPacketsAcksAndInterrupts) {
    // The third packet is cut inside its payload and again between its two checksum digits. The
    // 0x03 counts as an interrupt because it comes between packets.
    std::vector<Input> in = readAll({"+$qC#b4-", "\x03", "$m80", "00,4#", "9", "5xx$g#67"});
    ASSERT_EQ(in.size(), 6u);
    EXPECT_EQ(in[0].kind, InputKind::Ack);
    EXPECT_EQ(in[1].kind, InputKind::Packet);
    EXPECT_EQ(in[1].payload, "qC");
    EXPECT_EQ(in[2].kind, InputKind::Nak);
    EXPECT_EQ(in[3].kind, InputKind::Interrupt);
    EXPECT_EQ(in[4].payload, "m8000,4") << "split over three reads";
    EXPECT_EQ(in[5].payload, "g") << "noise between packets ignored";
}

TEST(GdbPacket, ReaderRejectsBadChecksumsAndOversizedPackets) {
    struct Row {
        std::string bytes;
        InputKind kind;
    };
    // Each row must give exactly one input: the rest of an oversized packet is not reported again,
    // and neither is a packet cut off by a new '$'.
    const Row rows[] = {
        {"$qC#b5", InputKind::BadChecksum},
        {"$qC#zz", InputKind::BadChecksum},
        {"$" + std::string(MaxPayload + 1, 'a') + "#00", InputKind::Oversized},
        {"$qC$qC#b4", InputKind::Packet},  // a '$' starts afresh
    };
    for (const Row& r : rows) {
        std::vector<Input> in = readAll({r.bytes});
        ASSERT_EQ(in.size(), 1u) << r.bytes.substr(0, 20);
        EXPECT_EQ(in[0].kind, r.kind) << r.bytes.substr(0, 20);
    }
    // hexNumber writes no leading zero, while a packet needs two checksum digits, hence the
    // padding below 16.
    std::vector<Input> exact =
        readAll({"$" + std::string(MaxPayload, 'a') + "#" + (checksum(std::string(MaxPayload, 'a')) < 16 ? "0" : "") +
                 hexNumber(checksum(std::string(MaxPayload, 'a')))});
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_EQ(exact[0].kind, InputKind::Packet) << "MaxPayload itself fits";
}

TEST(GdbPacket, HexNumbersAndBytes) {
    uint64_t v;
    uint32_t w;
    EXPECT_TRUE(parseHex32("ffffffff", w));
    EXPECT_EQ(w, 0xFFFFFFFFu);
    EXPECT_TRUE(parseHex32("0000000000001A", w)) << "leading zeros";
    EXPECT_EQ(w, 0x1Au);
    // The limit is on the value, not on the number of digits: 100000000 is 2^32, one too many for
    // 32 bits.
    for (const char* bad : {"", "100000000", "12g", "-1", " 1"}) EXPECT_FALSE(parseHex32(bad, w)) << bad;
    EXPECT_FALSE(parseHex("10", v, 15));
    std::string bytes;
    EXPECT_TRUE(decodeHexBytes("00ff7F", bytes));
    EXPECT_EQ(bytes, std::string("\x00\xff\x7f", 3));
    EXPECT_FALSE(decodeHexBytes("abc", bytes));
    EXPECT_FALSE(decodeHexBytes("zz", bytes));
    EXPECT_EQ(encodeHexBytes(std::string("\x00\xff", 2)), "00ff");
    // Words go out lowest byte first, as they lie in little-endian memory.
    EXPECT_EQ(hexWord(0x12345678), "78563412");
    EXPECT_EQ(hexNumber(0), "0");
    EXPECT_EQ(hexNumber(0x40), "40");
}

TEST(GdbRegisters, CpsrIsBuiltFromR15AndWritesBack) {
    struct Row {
        uint32_t r15, cpsr;
    };
    const Row rows[] = {
        {0x00008008, 0x00000000},
        {FlagN | FlagC | SVC | 0x8008, 0xA0000003},
        {FlagZ | FlagV | FlagI | FlagF | IRQ | 0x100, 0x500000C2},
        {FlagI | FIQ, 0x00000081},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(cpsrOf(r.r15), r.cpsr) << std::hex << r.r15;
        EXPECT_EQ(r15WithCpsr(r.r15 & PcMask, r.cpsr), r.r15) << std::hex << r.r15;
    }
    EXPECT_EQ(r15WithCpsr(0x8008, 0xFFFFFFFF), 0xFC008008u | 3) << "only flags, I, F and the mode";
}

}  // namespace
}  // namespace nimbrel::gdb

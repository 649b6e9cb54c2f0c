#pragma once
// The framing of the GDB remote protocol, as pure functions: packets
// "$payload#cc" with a modulo-256 checksum, binary data escaped with '}'
// (the byte XOR 0x20), replies shortened by run-length encoding ("c*n"), and
// the hex numbers and bytes the packets carry.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel::gdb {

// The largest payload either side sends: advertised as PacketSize.
constexpr size_t MaxPayload = 0x4000;
constexpr uint8_t InterruptByte = 0x03;

uint8_t checksum(std::string_view payload);

// '$', '#', '}' and '*' each become '}' and the byte XOR 0x20.
std::string escapeBinary(std::string_view data);
// The reverse; nullopt when the data ends in a lone '}'.
std::optional<std::string> unescapeBinary(std::string_view data);

// Runs of 4 or more of one character become the character, '*' and the
// repeat count + 29; counts that would give '#' or '$' (6 and 7) and runs
// longer than the largest count are split.
std::string runLengthEncode(std::string_view payload);

// The reverse, as a client reads replies; nullopt for a '*' without a
// character before it or a count.
std::optional<std::string> runLengthDecode(std::string_view payload);

// A reply as sent: "$" + escaped, run-length encoded payload + "#" + checksum.
std::string framePacket(std::string_view payload);

// What the reader found in the bytes from the client.
enum class InputKind {
    Packet,       // `payload` holds it, checksum correct
    BadChecksum,  // a packet whose checksum does not match: answered with '-'
    Oversized,    // a packet longer than MaxPayload, dropped
    Ack,          // '+'
    Nak,          // '-'
    Interrupt,    // the byte 0x03 outside a packet
};

struct Input {
    InputKind kind;
    std::string payload;
};

// Splits the byte stream into packets, acknowledgements and interrupts.
// Bytes outside a packet other than those are ignored; a '$' inside a
// packet starts it afresh.
class PacketReader {
public:
    // Feeds bytes and appends what they completed to `out`.
    void feed(std::string_view bytes, std::vector<Input>& out);

private:
    enum class State { Idle, Payload, Checksum1, Checksum2 };
    State state = State::Idle;
    std::string payload;
    bool overflowed = false;
    uint8_t sum = 0;
    int high = 0;
};

// Hex digits to a number; false when empty, not hex, or above `limit`.
bool parseHex(std::string_view text, uint64_t& value, uint64_t limit = 0xFFFFFFFF);
bool parseHex32(std::string_view text, uint32_t& value);
// Two hex digits a byte; false when the length is odd or a digit is not hex.
bool decodeHexBytes(std::string_view text, std::string& out);
std::string encodeHexBytes(std::string_view bytes);
// A 32-bit value as 8 hex digits, least significant byte first (target order).
std::string hexWord(uint32_t value);
// A 32-bit value as a plain hex number, no leading zeros.
std::string hexNumber(uint32_t value);

// Splits "a,b" or "a:b" at the first `separator`; false when it is missing.
bool splitAt(std::string_view text, char separator, std::string_view& before, std::string_view& after);

}  // namespace nimbrel::gdb

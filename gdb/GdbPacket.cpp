/*
 * Encodes and decodes packets of the GDB remote protocol, with the hex helpers their contents
 * need. An outgoing payload is escaped, run-length encoded, summed and framed, in that order.
 * Incoming bytes pass through a state machine that keeps its place between calls, so a packet may
 * arrive in pieces. Its payload is handed on as received, with escapes and runs still in it;
 * undoing those is a separate call.
 */
#include "gdb/GdbPacket.h"

#include "platform/HexDigits.h"

namespace nimbrel::gdb {

namespace {

constexpr char Digits[] = "0123456789abcdef";
// 98 characters: one written out plus 97 repeats, whose count character is 97 + 29 = 126, '~'.
constexpr size_t LongestRun = 126 - 29 + 1;  // the repeat count's character stays printable

bool needsEscape(char c) { return c == '$' || c == '#' || c == '}' || c == '*'; }

}  // namespace

uint8_t checksum(std::string_view payload) {
    uint8_t sum = 0;
    for (char c : payload) sum = uint8_t(sum + uint8_t(c));
    return sum;
}

std::string escapeBinary(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (char c : data) {
        // '#' (0x23) becomes '}' and 0x03; the same XOR restores it.
        if (needsEscape(c)) {
            out += '}';
            c = char(c ^ 0x20);
        }
        out += c;
    }
    return out;
}

std::optional<std::string> unescapeBinary(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] != '}') {
            out += data[i];
            continue;
        }
        // A '}' at the very end has nothing to restore, so the data is rejected.
        if (++i == data.size()) return std::nullopt;
        out += char(data[i] ^ 0x20);
    }
    return out;
}

std::string runLengthEncode(std::string_view payload) {
    std::string out;
    out.reserve(payload.size());
    for (size_t i = 0; i < payload.size();) {
        char c = payload[i];
        // An escaped pair is copied as it is, never repeated.
        if (c == '}') {
            // When '}' is the last character, substr copies it alone and the loop ends with i one
            // past the size.
            out += payload.substr(i, 2);
            i += 2;
            continue;
        }
        size_t run = 1;
        while (i + run < payload.size() && payload[i + run] == c && run < LongestRun) ++run;
        size_t repeats = run - 1;
        // Three repeats are the least worth encoding, and the first whose count character is
        // printable: 3 + 29 = 32, a space.
        if (repeats < 3) {
            out.append(run, c);
        } else {
            // 6 + 29 and 7 + 29 are the codes of '#' and '$', which would break the framing. Eight
            // 'a's have 7 repeats: two are written plainly, then "a*" with the count character for
            // 5 stands for the other six.
            if (repeats == 6 || repeats == 7) {  // '#' and '$' are not counts
                out.append(repeats - 5, c);
                repeats = 5;
            }
            out += c;
            out += '*';
            out += char(repeats + 29);
        }
        i += run;
    }
    return out;
}

std::optional<std::string> runLengthDecode(std::string_view payload) {
    std::string out;
    for (size_t i = 0; i < payload.size(); ++i) {
        char c = payload[i];
        if (c == '}' && i + 1 < payload.size()) {
            out += payload.substr(i++, 2);
            continue;
        }
        if (c != '*') {
            out += c;
            continue;
        }
        // Rejects a run with nothing before it to repeat, with no count character, or with a count
        // below 3.
        if (out.empty() || i + 1 == payload.size() || uint8_t(payload[i + 1]) < 29 + 3) return std::nullopt;
        out.append(size_t(uint8_t(payload[++i]) - 29), out.back());
    }
    return out;
}

std::string framePacket(std::string_view payload) {
    // Escaping comes first so that the '*' marks of the encoding stay bare, and the sum covers the
    // bytes exactly as sent.
    std::string body = runLengthEncode(escapeBinary(payload));
    uint8_t sum = checksum(body);
    return "$" + body + "#" + Digits[sum >> 4] + Digits[sum & 15];
}

void PacketReader::feed(std::string_view bytes, std::vector<Input>& out) {
    for (char c : bytes) {
        switch (state) {
        case State::Idle:
            if (c == '$') {
                payload.clear();
                overflowed = false;
                sum = 0;
                state = State::Payload;
            } else if (c == '+') {
                out.push_back({InputKind::Ack, {}});
            } else if (c == '-') {
                out.push_back({InputKind::Nak, {}});
            } else if (uint8_t(c) == InterruptByte) {
                out.push_back({InputKind::Interrupt, {}});
            }
            break;
        case State::Payload:
            if (c == '#') {
                state = State::Checksum1;
            } else if (c == '$') {
                // Data carries '$' only in escaped form, so a bare one starts a new packet: the
                // unfinished one is dropped without a report.
                payload.clear();
                overflowed = false;
                sum = 0;
            } else {
                sum = uint8_t(sum + uint8_t(c));
                // Past the limit characters are dropped but the state stays until '#', so an
                // oversized packet is consumed whole and reported once, rather than its tail being
                // read as new input.
                if (payload.size() < MaxPayload)
                    payload += c;
                else
                    overflowed = true;
            }
            break;
        case State::Checksum1:
            // A bad digit is kept as a negative value, so both checksum characters are consumed
            // before the packet is judged.
            high = hexDigitValue(c);
            state = State::Checksum2;
            break;
        case State::Checksum2: {
            int low = hexDigitValue(c);
            state = State::Idle;
            if (overflowed)
                out.push_back({InputKind::Oversized, {}});
            else if (high < 0 || low < 0 || uint8_t(high * 16 + low) != sum)
                out.push_back({InputKind::BadChecksum, {}});
            else
                out.push_back({InputKind::Packet, std::move(payload)});
            // A moved-from string has unspecified contents, so it is cleared explicitly.
            payload.clear();
            break;
        }
        }
    }
}

bool parseHex(std::string_view text, uint64_t& value, uint64_t limit) { return parseHexDigits(text, value, limit); }

bool parseHex32(std::string_view text, uint32_t& value) {
    uint64_t v;
    if (!parseHex(text, v)) return false;
    value = uint32_t(v);
    return true;
}

bool decodeHexBytes(std::string_view text, std::string& out) {
    if (text.size() % 2 != 0) return false;
    out.clear();
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int h = hexDigitValue(text[i]), l = hexDigitValue(text[i + 1]);
        // A bad digit leaves the bytes decoded so far in out, while an odd length leaves it
        // untouched; use out only after true.
        if (h < 0 || l < 0) return false;
        out += char(h * 16 + l);
    }
    return true;
}

std::string encodeHexBytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        out += Digits[uint8_t(c) >> 4];
        out += Digits[uint8_t(c) & 15];
    }
    return out;
}

std::string hexWord(uint32_t value) {
    // Lowest byte first, as in memory: 0x12345678 gives "78563412".
    char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    return encodeHexBytes(std::string_view(bytes, 4));
}

std::string hexNumber(uint32_t value) {
    std::string out;
    // Highest digit first without leading zeros: 0x1F0 gives "1f0". Testing at the end makes 0
    // give "0", not an empty string.
    do {
        out.insert(out.begin(), Digits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return out;
}

bool splitAt(std::string_view text, char separator, std::string_view& before, std::string_view& after) {
    // Only the first separator splits: "a,b,c" gives "a" and "b,c". Both results are views into
    // text, so its characters must outlive them; without a separator they are left unchanged.
    size_t at = text.find(separator);
    if (at == std::string_view::npos) return false;
    before = text.substr(0, at);
    after = text.substr(at + 1);
    return true;
}

}  // namespace nimbrel::gdb

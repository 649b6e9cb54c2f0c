// Random bytes from a GDB client: fed to the packet reader in pieces whose
// sizes the input's first byte picks. Every packet found keeps the size
// limit and comes out of its own framing unchanged, and the hex, escape and
// run-length functions never fail on what they produce themselves.

#include <cstdlib>
#include <string>
#include <vector>

#include "gdb/GdbPacket.h"

using namespace nimbrel::gdb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = data[0] % 17 + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    PacketReader reader;
    std::vector<Input> inputs;
    for (size_t at = 0; at < bytes.size(); at += piece) reader.feed(bytes.substr(at, piece), inputs);
    for (const Input& in : inputs) {
        if (in.payload.size() > MaxPayload) std::abort();
        if (in.kind != InputKind::Packet) continue;
        // A reply made of the payload reads back as the payload.
        std::string framed = framePacket(in.payload);
        PacketReader again;
        std::vector<Input> back;
        again.feed(framed, back);
        if (back.size() != 1 || (back[0].kind != InputKind::Packet && back[0].kind != InputKind::Oversized))
            std::abort();
        if (back[0].kind == InputKind::Packet) {
            std::optional<std::string> expanded = runLengthDecode(back[0].payload);
            if (!expanded || unescapeBinary(*expanded) != in.payload) std::abort();
        }
        std::string decoded;
        if (decodeHexBytes(in.payload, decoded) && encodeHexBytes(decoded).size() != in.payload.size()) std::abort();
        uint64_t value;
        if (parseHex(in.payload, value) && value > 0xFFFFFFFF) std::abort();
        std::string_view before, after;
        if (splitAt(in.payload, ',', before, after) && before.size() + after.size() + 1 != in.payload.size())
            std::abort();
    }
    return 0;
}

#pragma once
// Text typed into the emulated keyboard (a paste): its characters as key
// codes, and the codes fed to the key buffer no faster than the program
// takes them.

#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

namespace nimbrel {

struct KeyBuffer;

// The key codes that type `text`: a line end (CR, LF or CR LF) is Return
// (13), a tab 9, printable ASCII and Latin-1 characters their own codes;
// anything else (control characters, characters beyond Latin-1) is left out.
std::vector<uint8_t> keyCodesForText(std::u32string_view text);

// Codes waiting to be typed, oldest first.
class PendingKeys {
public:
    void add(const std::vector<uint8_t>& codes);
    // Moves codes into `buffer` while it holds fewer than `backlog`; true
    // while codes are left to type.
    bool feed(KeyBuffer& buffer, int backlog);
    // The same through `queue` (false when the buffer is full), `queued`
    // codes waiting in the buffer now.
    bool feed(int queued, int backlog, const std::function<bool(uint8_t)>& queue);
    void clear() { codes.clear(); }
    size_t size() const { return codes.size(); }

private:
    std::deque<uint8_t> codes;
};

}  // namespace nimbrel

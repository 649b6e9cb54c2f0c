/*
 * Turns text into key codes and holds them until the key buffer has room. A code leaves the queue
 * only after the buffer accepts it, so a refused one is offered again at the next feed.
 */
#include "frontend/TypedText.h"

#include "os/Keyboard.h"

namespace nimbrel {

std::vector<uint8_t> keyCodesForText(std::u32string_view text) {
    constexpr uint8_t Return = 13, Tab = 9;
    std::vector<uint8_t> codes;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c == U'\r' || c == U'\n') {
            codes.push_back(Return);
            // CR LF is one line end, so its LF is skipped: "a\r\nb" gives 97, 13, 98.
            if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
        } else if (c == U'\t') {
            codes.push_back(Tab);
        } else if ((c >= 32 && c < 127) || (c >= 160 && c <= 255)) {
            codes.push_back(uint8_t(c));
        }
    }
    return codes;
}

void PendingKeys::add(const std::vector<uint8_t>& more) { codes.insert(codes.end(), more.begin(), more.end()); }

bool PendingKeys::feed(KeyBuffer& buffer, int backlog) {
    return feed(queuedKeyCount(buffer), backlog, [&buffer](uint8_t code) { return queueKeyCode(buffer, code); });
}

bool PendingKeys::feed(int queued, int backlog, const std::function<bool(uint8_t)>& queue) {
    // With a backlog of 8 and 5 queued, at most 3 codes move.
    for (int room = backlog - queued; room > 0 && !codes.empty(); --room) {
        if (!queue(codes.front())) break;
        codes.pop_front();
    }
    return !codes.empty();
}

}  // namespace nimbrel

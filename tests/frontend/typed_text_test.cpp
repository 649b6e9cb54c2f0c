// Pasted text as key codes, fed to the key buffer no faster than it is read.

#include <gtest/gtest.h>

#include "frontend/TypedText.h"
#include "os/Keyboard.h"

namespace nimbrel {
namespace {

TEST(TypedText, CharactersBecomeTheirKeyCodes) {
    struct Case {
        const char* name;
        std::u32string text;
        std::vector<uint8_t> codes;
    } cases[] = {
        {"letters keep their case", U"aB", {'a', 'B'}},
        {"every line end is one Return", U"a\nb\r\nc\rd", {'a', 13, 'b', 13, 'c', 13, 'd'}},
        {"a tab", U"\tx", {9, 'x'}},
        {"Latin-1 is kept", U"\u00a3\u00e9", {163, 233}},
        {"control and wide characters are left out",
         U"a\x01\u20ac\U0001F600\x7f"
         U"b",
         {'a', 'b'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keyCodesForText(c.text), c.codes);
    }
}

// A long paste does not overflow the buffer: codes wait until the program
// has read what went before, and none is lost or reordered.
TEST(TypedText, ALongPasteIsFedAsTheProgramReads) {
    KeyBuffer buffer;
    PendingKeys pending;
    std::vector<uint8_t> text(1000);
    for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t('a' + i % 26);
    pending.add(text);
    std::vector<uint8_t> read;
    while (pending.feed(buffer, 16)) {
        EXPECT_EQ(buffer.count, 16) << "no more than the backlog waits";
        for (int i = 0; i < buffer.count; ++i) read.push_back(uint8_t(buffer.codes[i]));
        buffer.count = 0;  // the program reads them all
    }
    for (int i = 0; i < buffer.count; ++i) read.push_back(uint8_t(buffer.codes[i]));
    EXPECT_EQ(read, text);

    buffer.count = 0;
    pending.add({'x', 'y'});
    queueKeyCode(buffer, 'k');  // a key the user pressed meanwhile stays first
    EXPECT_FALSE(pending.feed(buffer, 16));
    EXPECT_EQ((std::vector<int>(buffer.codes, buffer.codes + buffer.count)), (std::vector<int>{'k', 'x', 'y'}));
}

}  // namespace
}  // namespace nimbrel

// The setup dialog: each press of "Go" reports and corrects the first
// failing rule only; values that cannot be a machine keep it open.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "desktop/AcornSetup.h"
#include "desktop/toolkit/DialogExchange.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

// Drives AcornSetupDialog through its edits and Go button, with CapturingHost collecting the
// messages it reports. A SetupCase types four strings, presses Go once per expected message, then
// once more, when the dialog must close with the accepted values. A second test uses input that is
// refused rather than corrected, so two presses must give the same message and leave the text
// alone. The last test checks the decimal parsers directly, reading the same text as signed and as
// unsigned.
struct SetupCase {
    const char* name;
    std::array<const char*, 4> typed;   // main, screen, high ROM, processors
    // Empty when the first press must already close the dialog. The order matters: it is the order
    // in which the rules are expected to fail.
    std::vector<std::string> messages;  // one per press that keeps it open
    std::array<int32_t, 4> accepted;    // the values it closes with
};

class SetupDialogTest : public testing::TestWithParam<SetupCase> {};

TEST_P(SetupDialogTest, GoReportsOneRuleAtATimeUntilTheValuesHold) {
    const SetupCase& c = GetParam();
    CapturingHost host;
    AcornSetupDialog dialog(MachineConfig{}, host);
    for (int i = 0; i < 4; ++i) dialog.edit(i)->setText(c.typed[i]);

    // Each failing press corrects one value, so the next press meets the next rule. In
    // processorsThenScreen, press one reports the 0 processors, press two the screen memory of
    // 100, and press three closes with 1 and 480.
    for (size_t press = 0; press < c.messages.size(); ++press) {
        dialog.goButton()->click();
        // A QDialog that has not finished also has the result Rejected, its initial value, so this
        // shows that Go did not accept.
        ASSERT_EQ(dialog.result(), QDialog::Rejected) << "closed at press " << press + 1;
        ASSERT_EQ(host.messages().size(), press + 1);
        EXPECT_EQ(host.messages().back(), c.messages[press]);
    }
    dialog.goButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(host.messages().size(), c.messages.size());
    const MachineConfig& v = dialog.values();
    EXPECT_EQ((std::array{v.mainMemoryKB, v.screenMemoryKB, v.highRomKB, v.processorCount}), c.accepted);
    // The edits show what was accepted.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dialog.edit(i)->text().toInt(), c.accepted[i]);
}

// Compared as whole strings, so these must match the dialog's wording letter for letter, capitals
// included.
const char* processors = "Nimbrel only allows 1 to 64 processors";
const char* screen = "Nimbrel requires 480k screen ram to emulate an acorn sensibly";
const char* tooLittle = "The Acorn must have at least 256k ram";
const char* tooMuch = "The acorn can not have more than 256Megs of ram";

// Limits are tested in pairs, the last good value and the first bad one: 262144 KB (256 MB)
// passes, while 262145 is reported and brought back to 262144. The case names become part of the
// test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, SetupDialogTest,
    testing::Values(
        SetupCase{"defaults", {"3104", "480", "512", "1"}, {}, {3104, 480, 512, 1}},
        SetupCase{"processorsThenScreen", {"3104", "100", "512", "0"}, {processors, screen}, {3104, 480, 512, 1}},
        SetupCase{"mainAtMaximum", {"262144", "480", "512", "1"}, {}, {262144, 480, 512, 1}},
        SetupCase{"mainAboveMaximum", {"262145", "480", "512", "1"}, {tooMuch}, {262144, 480, 512, 1}},
        SetupCase{"mainBelowMinimum", {"255", "480", "512", "1"}, {tooLittle}, {256, 480, 512, 1}},
        SetupCase{"mainAtMinimum", {"256", "480", "512", "1"}, {}, {256, 480, 512, 1}},
        SetupCase{"processorsAboveMaximum", {"3104", "480", "512", "65"}, {processors}, {3104, 480, 512, 64}},
        SetupCase{"processorsAtMaximum", {"3104", "480", "512", "64"}, {}, {3104, 480, 512, 64}},
        SetupCase{"blanksAndSign", {" +3104 ", "480", "0", "1"}, {}, {3104, 480, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Values that are no number, or sizes no memory block can have, are refused
// on every press and nothing is corrected.
TEST(SetupDialog, RefusedValuesKeepTheDialogOpen) {
    struct Refused {
        std::array<const char*, 4> typed;
        std::string message;
    };
    // The expected text for a high ROM size of -1 comes from sizeProblem itself, so its wording is
    // not repeated here.
    MachineConfig sizes{};
    sizes.highRomKB = -1;
    // 99999999999 does not fit 32 bits and gets the integer prompt. 2147483647 does fit, but as a
    // count of KB it is far above the 4194304 KB that make 4 GB, so it fails on the total instead.
    const Refused cases[] = {
        {{"3104", "4x0", "512", "1"}, integerPrompt},
        {{"3104", "480", "", "1"}, integerPrompt},
        {{"3104", "480", "512", "99999999999"}, integerPrompt},
        {{"3104", "480", "-1", "1"}, sizeProblem(sizes)},
        {{"262144", "2147483647", "512", "1"}, "Main memory, screen memory and high ROM together must stay below 4 GB"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.message);
        CapturingHost host;
        AcornSetupDialog dialog(MachineConfig{}, host);
        for (int i = 0; i < 4; ++i) dialog.edit(i)->setText(c.typed[i]);
        // The second press would show a silent correction made by the first: the message would
        // change or the dialog would close.
        for (int press = 1; press <= 2; ++press) {
            dialog.goButton()->click();
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
            ASSERT_EQ(host.messages().size(), size_t(press));
            EXPECT_EQ(host.messages().back(), c.message);
        }
        for (int i = 0; i < 4; ++i) EXPECT_EQ(dialog.edit(i)->text(), c.typed[i]);
    }
}

TEST(DialogExchange, DecimalNumbers) {
    struct Case {
        const char* text;
        // An empty optional means the text is refused, which keeps it apart from a valid 0.
        std::optional<int32_t> signedValue;
        std::optional<uint32_t> unsignedValue;
    };
    // The rows sit on the edges where the two readings part: 2147483648 is one too many for signed
    // but fits unsigned, and 4294967296 fits neither.
    const Case cases[] = {
        {"0", 0, 0u},
        {"  42 ", 42, 42u},
        {"-8", -8, std::nullopt},
        {"2147483647", 2147483647, 2147483647u},
        {"-2147483648", INT32_MIN, std::nullopt},
        {"2147483648", std::nullopt, 2147483648u},
        {"4294967295", std::nullopt, 4294967295u},
        {"4294967296", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"12a", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseSignedDecimal(c.text), c.signedValue);
        EXPECT_EQ(parseUnsignedDecimal(c.text), c.unsignedValue);
    }
}

}  // namespace
}  // namespace nimbrel::test

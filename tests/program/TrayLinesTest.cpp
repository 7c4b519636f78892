/*
 * Checks the text the tray formatters produce against literal lines, so a moved or reformatted
 * field fails a test. Display lines come from a table: small builders make a state and an intent,
 * each row adds a support code and the expected line, and one parameterized test runs them all.
 * USB lines start from a default status that each test fills as needed, and the last test fixes
 * the encoding their text fields use.
 */
#include "program/TrayLines.h"

#include "core/DisplayRequest.h"
#include "core/DisplayState.h"
#include "usb/UsbStatus.h"
#include "windows/VirtualDisplaySupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// The structured lines the tray parses field by field: their order, their forms and the fields
// that come from elsewhere than the record they carry.

namespace Vonari {
namespace {

DisplayState enabledState(bool mirror)
{
    DisplayState state;
    state.enabled = true;
    state.width = 1584;
    state.height = 1184;
    state.hidpi = true;
    state.mirror = mirror;
    state.scale = 150;
    // Above the signed 32-bit range, so it shows that the id is printed unsigned: 2147488009, not
    // a negative number. The request id below does the same for 64 bits.
    state.targetId = 0x80001109;
    state.primaryTargetId = 0x1001;
    state.requestId = 18446744073709551615ull;
    state.settled = false;
    return state;
}

DisplayRequest intent(bool enabled, bool mirror)
{
    DisplayRequest request;
    request.enabled = enabled;
    request.mirror = mirror;
    return request;
}

// The fields no Windows state sets, filled to show each one's place and form.
DisplayState withExtras(DisplayState state)
{
    state.extraId1 = 18446744073709551615ull;
    state.extraId2 = 7;
    state.extraInt1 = -4;
    state.extraInt2 = 60;
    state.extraReal1 = 2.5;
    // Rounded to two decimals, not cut: 1.999 prints as 2.00.
    state.extraReal2 = 1.999;
    // This value, extraInt4 and extraText2 are absent from the expected line; as the whole line is
    // compared, printing one of them would fail the case.
    state.extraInt3 = 11;
    state.extraInt4 = 12;
    state.extraFlag = true;
    state.extraText1 = "edid";
    state.extraText2 = "left-out";
    state.extraText3 = "panel";
    state.standin = true;
    return state;
}

// One row of the table. In the expected lines field 10 is 1 only when the display is on, both it
// and the mirror are wanted, and the state is not mirroring; the other enabledState rows and the
// row with the display off each break one of these conditions.
struct DisplayStateCase
{
    const char* name;
    DisplayState state;
    DisplayRequest intent;
    int support;
    const char* line;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name on failure.
void PrintTo(const DisplayStateCase& stateCase, std::ostream* out)
{
    *out << stateCase.name;
}

// Fields 1 to 13, then the extras 14 to 21; field 7 the support code, field 10 mirror held.
const std::vector<DisplayStateCase> kDisplayStateCases = {
    {"ResetStateUsable", DisplayState{}, DisplayRequest{}, kVirtualDisplayUsable,
     "DISPLAY_STATE 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0.00 0.00 none none"},
    {"ExtendingWhileAMirrorIsWantedHoldsTheMirror", enabledState(false), intent(true, true),
     kVirtualDisplayNotInstalled,
     "DISPLAY_STATE 1 1584 1184 1 0 2147488009 1 150 0 1 18446744073709551615 0 4097"
     " 0 0 0 0 0.00 0.00 none none"},
    {"MirroringAsWanted", enabledState(true), intent(true, true), kVirtualDisplayDriverProblem,
     "DISPLAY_STATE 1 1584 1184 1 1 2147488009 4 150 0 0 18446744073709551615 0 4097"
     " 0 0 0 0 0.00 0.00 none none"},
    {"ExtendingAsWanted", enabledState(false), intent(true, false), kVirtualDisplayOldWindows,
     "DISPLAY_STATE 1 1584 1184 1 0 2147488009 5 150 0 0 18446744073709551615 0 4097"
     " 0 0 0 0 0.00 0.00 none none"},
    {"NothingHeldWhileTheDisplayIsOff", DisplayState{}, intent(true, true),
     kVirtualDisplayArmMachine,
     "DISPLAY_STATE 0 0 0 0 0 0 2 0 0 0 0 1 0 0 0 0 0 0.00 0.00 none none"},
    {"NothingHeldWhenTheWantedDisplayIsOff", enabledState(false), intent(false, true),
     kVirtualDisplayUsable,
     "DISPLAY_STATE 1 1584 1184 1 0 2147488009 0 150 0 0 18446744073709551615 0 4097"
     " 0 0 0 0 0.00 0.00 none none"},
    {"ExtraFieldsInTheirForms", withExtras(DisplayState{}), DisplayRequest{},
     kVirtualDisplayUsable,
     "DISPLAY_STATE 0 0 0 0 0 0 0 0 1 0 0 1 0 18446744073709551615 7 -4 60 2.50 2.00 edid panel"},
};

class DisplayStateLine : public testing::TestWithParam<DisplayStateCase>
{
};

TEST_P(DisplayStateLine, CarriesTheStateInItsTwentyOneFields)
{
    const DisplayStateCase& stateCase = GetParam();
    EXPECT_EQ(displayStateLine(stateCase.state, stateCase.intent, stateCase.support).toStdString(),
              stateCase.line);
}

// GoogleTest requires these names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(States, DisplayStateLine, testing::ValuesIn(kDisplayStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UsbStateLine, WithoutAStatusCarriesZerosNoSerialAndTheMessageOfNoFault)
{
    // The dash holds the empty serial's place, so the message stays the seventh field. Its nine
    // bytes make twelve base64 characters without padding.
    EXPECT_EQ(usbStateLine(UsbStatus{}).toStdString(), "USB_STATE 0 0 0 0 0 - Tm8gZmF1bHQu");
    EXPECT_EQ(usbFaultMessage(UsbStatus::NoFault), "No fault.");
}

TEST(UsbStateLine, AMissingDriverCarriesItsMarkAndTheUsersMessageNotTheDetail)
{
    UsbStatus status;
    status.state = UsbStatus::Faulted;
    status.fault = UsbStatus::DriverMissing;
    status.vid = 0x18D1;
    status.pid = 0x2D01;
    status.serial = "AB12";
    status.detail = "LIBUSB_ERROR_NOT_SUPPORTED";
    EXPECT_EQ(usbStateLine(status).toStdString(),
              "USB_STATE 9 2 1 6353 11521 QUIxMg== "
                  + base64OrDash(usbFaultMessage(UsbStatus::DriverMissing)).toStdString());
}

TEST(UsbStateLine, OnlyTheDriverFaultIsMarkedMissing)
{
    UsbStatus status;
    status.state = UsbStatus::Faulted;
    status.fault = UsbStatus::Busy;
    // The third field is 0 here and 1 for the missing driver. Only the start is compared, leaving
    // the message's wording free.
    EXPECT_TRUE(usbStateLine(status).startsWith(QStringLiteral("USB_STATE 9 4 0 0 0 - ")));
}

TEST(Base64OrDash, FillsToFourCharactersAndDashesNothing)
{
    EXPECT_EQ(base64OrDash(""), QStringLiteral("-"));
    EXPECT_EQ(base64OrDash("a"), QStringLiteral("YQ=="));
    EXPECT_EQ(base64OrDash("ab"), QStringLiteral("YWI="));
    EXPECT_EQ(base64OrDash("abc"), QStringLiteral("YWJj"));
    // The standard alphabet, not the URL-safe one the tray's origins use.
    EXPECT_EQ(base64OrDash("\xFB\xFF"), QStringLiteral("+/8="));
    // The explicit length keeps the leading zero byte; a bare literal would end there and give an
    // empty string.
    EXPECT_EQ(base64OrDash(std::string("\0x", 2)), QStringLiteral("AHg="));
}

} // namespace
} // namespace Vonari

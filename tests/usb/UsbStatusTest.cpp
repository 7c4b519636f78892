/*
 * Pins the numbers, words and messages of UsbStatus and the mapping from libusb errors to faults.
 * The tables hold plain integers beside the enumerators, so that values outside the enumerations
 * can be passed too. Each test walks its table and names the row in a SCOPED_TRACE, and the last
 * test checks that Qt can find the type by name.
 */
#include "usb/UsbStatus.h"

#include <QMetaType>

#include <gtest/gtest.h>
#include <libusb.h>

namespace Vonari {
namespace {

struct WordCase
{
    int value;
    const char* word;
};

// The last two rows lie just outside the numbering, above and below. They must give "?" and not
// read past a table of words.
constexpr WordCase kStateWords[] = {
    {UsbStatus::Disabled, "disabled"},
    {UsbStatus::Starting, "starting"},
    {UsbStatus::Searching, "searching"},
    {UsbStatus::Probing, "probing"},
    {UsbStatus::Switching, "switching"},
    {UsbStatus::WaitingReenum, "waiting-reenum"},
    {UsbStatus::Opening, "opening"},
    {UsbStatus::Ready, "ready"},
    {UsbStatus::Streaming, "streaming"},
    {UsbStatus::Faulted, "fault"},
    {10, "?"},
    {-1, "?"},
};

TEST(UsbStatusTest, StateWordsFollowTheNumbering)
{
    for (const WordCase& c : kStateWords) {
        SCOPED_TRACE(c.value);
        EXPECT_STREQ(usbStateWord(c.value), c.word);
    }
}

struct FaultCase
{
    int value;
    const char* word;
    const char* message;
};

// Both the word and the message have a fallback for numbers that are no fault, here 8 and -1.
constexpr FaultCase kFaults[] = {
    {UsbStatus::NoFault, "none", "No fault."},
    {UsbStatus::LibusbInit, "libusb-init",
     "USB support could not start. Reinstall Brevane Link."},
    {UsbStatus::DriverMissing, "driver-missing",
     "Your KV-4 needs the Brevane Link USB driver before it can connect over the cable."},
    {UsbStatus::AccessDenied, "access-denied",
     "Windows would not grant access to the KV-4. Unplug the cable, plug it back in, and try "
     "again."},
    {UsbStatus::Busy, "busy",
     "Another program is using the KV-4's USB connection. Close it and reconnect the cable."},
    {UsbStatus::NoAccessoryInterface, "no-accessory-interface",
     "The KV-4 did not offer a USB connection. Unlock it and reconnect the cable."},
    {UsbStatus::SwitchRefused, "switch-refused",
     "The KV-4 refused the USB connection. Make sure the Glance app is installed, then reconnect "
     "the cable."},
    {UsbStatus::TransferError, "transfer-error",
     "The USB connection dropped. Reconnect the cable."},
    {8, "?", "Unknown USB fault."},
    {-1, "?", "Unknown USB fault."},
};

TEST(UsbStatusTest, FaultWordsTextsAndTheDriverFlagFollowTheNumbering)
{
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.value);
        EXPECT_STREQ(usbFaultWord(c.value), c.word);
        EXPECT_EQ(usbFaultMessage(c.value), c.message);
        // The literal 2 is deliberate in effect: it ties the flag to the number itself, so moving
        // DriverMissing to another value fails here even if the words still match.
        EXPECT_EQ(isDriverMissing(c.value), c.value == 2);
    }
}

// One libusb error and the fault it becomes, depending on whether opening the device or claiming
// its interface failed.
struct ErrorCase
{
    int libusbError;
    UsbStatus::Fault onOpen;
    UsbStatus::Fault onClaim;
};

// The two columns differ in one row: NOT_FOUND means denied access when opening but a missing
// driver when claiming. A mapping shared by both steps would get one of them wrong. The errors
// from IO down have no fault of their own here and become AccessDenied.
constexpr ErrorCase kErrors[] = {
    {LIBUSB_ERROR_NOT_SUPPORTED, UsbStatus::DriverMissing, UsbStatus::DriverMissing},
    {LIBUSB_ERROR_NOT_FOUND, UsbStatus::AccessDenied, UsbStatus::DriverMissing},
    {LIBUSB_ERROR_BUSY, UsbStatus::Busy, UsbStatus::Busy},
    {LIBUSB_ERROR_ACCESS, UsbStatus::AccessDenied, UsbStatus::AccessDenied},
    {LIBUSB_ERROR_IO, UsbStatus::AccessDenied, UsbStatus::AccessDenied},
    {LIBUSB_ERROR_NO_DEVICE, UsbStatus::AccessDenied, UsbStatus::AccessDenied},
    {LIBUSB_ERROR_OTHER, UsbStatus::AccessDenied, UsbStatus::AccessDenied},
};

TEST(UsbStatusTest, FailedOpenAndClaimMapToFaultKinds)
{
    for (const ErrorCase& c : kErrors) {
        SCOPED_TRACE(libusb_error_name(c.libusbError));
        EXPECT_EQ(openErrorFault(c.libusbError), c.onOpen);
        EXPECT_EQ(claimErrorFault(c.libusbError), c.onClaim);
    }
}

// Queued signals between the USB threads and the main thread find the type by this name.
TEST(UsbStatusTest, IsKnownToQtByItsName)
{
    const QMetaType type = QMetaType::fromType<UsbStatus>();
    ASSERT_TRUE(type.isValid());
    // The name includes the namespace, so moving or renaming the type breaks lookups by the old
    // string.
    EXPECT_STREQ(type.name(), "Vonari::UsbStatus");
    // Asking for the id registers the type with Qt. fromName() finds registered types, so the
    // lookup below depends on this call coming first.
    type.id();
    EXPECT_EQ(QMetaType::fromName("Vonari::UsbStatus"), type);
}

} // namespace
} // namespace Vonari

/*
 * Turns the plain numbers of a UsbStatus into short words and user sentences, and libusb error
 * codes into fault kinds. The word and message lookups index a table by the number itself and
 * answer with a placeholder outside it. The error lookups search a table by code, and what it does
 * not list becomes AccessDenied.
 */
#include "usb/UsbStatus.h"

#include <libusb.h>

#include <iterator>

namespace Vonari {

namespace {

// The position is the UsbStatus::State value: 0 gives "disabled" and 9 "fault". A state added or
// moved in the enum needs the same change here.
constexpr const char* kStateWords[] = {
    "disabled", "starting", "searching", "probing", "switching",
    "waiting-reenum", "opening", "ready", "streaming", "fault",
};

struct FaultText
{
    const char* word;
    const char* message;
};

// Ordered by UsbStatus::Fault in the same way: Busy is 4 and finds the fifth row.
constexpr FaultText kFaultTexts[] = {
    {"none", "No fault."},
    {"libusb-init", "USB support could not start. Reinstall Brevane Link."},
    {"driver-missing",
     "Your KV-4 needs the Brevane Link USB driver before it can connect over the cable."},
    {"access-denied", "Windows would not grant access to the KV-4. Unplug the cable, plug it "
                      "back in, and try again."},
    {"busy", "Another program is using the KV-4's USB connection. Close it and reconnect the "
             "cable."},
    {"no-accessory-interface",
     "The KV-4 did not offer a USB connection. Unlock it and reconnect the cable."},
    {"switch-refused", "The KV-4 refused the USB connection. Make sure the Glance app is "
                       "installed, then reconnect the cable."},
    {"transfer-error", "The USB connection dropped. Reconnect the cable."},
};

constexpr FaultText kUnknownFault = {"?", "Unknown USB fault."};

const FaultText& faultText(int fault)
{
    // With eight rows, 7 is the last number that finds one; 8 and -1 both get kUnknownFault. Both
    // results have static storage, so the reference and the word taken from it stay valid.
    return fault >= 0 && fault < int(std::size(kFaultTexts)) ? kFaultTexts[fault] : kUnknownFault;
}

// Every libusb code not listed means the system refused access.
struct ErrorFaults
{
    int libusbError;
    UsbStatus::Fault onOpen;
    UsbStatus::Fault onClaim;
};

// Opening and claiming have separate columns because one code can mean different things: NOT_FOUND
// is AccessDenied from an open but DriverMissing from a claim.
constexpr ErrorFaults kErrorFaults[] = {
    {LIBUSB_ERROR_NOT_SUPPORTED, UsbStatus::DriverMissing, UsbStatus::DriverMissing},
    // A claim answers NOT_FOUND when no driver serves the interface.
    {LIBUSB_ERROR_NOT_FOUND, UsbStatus::AccessDenied, UsbStatus::DriverMissing},
    {LIBUSB_ERROR_BUSY, UsbStatus::Busy, UsbStatus::Busy},
};

const ErrorFaults* errorFaults(int libusbError)
{
    for (const ErrorFaults& entry : kErrorFaults) {
        if (entry.libusbError == libusbError)
            return &entry;
    }
    // LIBUSB_ERROR_ACCESS, for one, has no row and ends here. So would LIBUSB_SUCCESS, which the
    // callers would turn into AccessDenied: ask only after a failure.
    return nullptr;
}

} // namespace

const char* usbStateWord(int state)
{
    return state >= 0 && state < int(std::size(kStateWords)) ? kStateWords[state] : "?";
}

const char* usbFaultWord(int fault)
{
    return faultText(fault).word;
}

std::string usbFaultMessage(int fault)
{
    return faultText(fault).message;
}

bool isDriverMissing(int fault)
{
    return fault == UsbStatus::DriverMissing;
}

UsbStatus::Fault openErrorFault(int libusbError)
{
    const ErrorFaults* entry = errorFaults(libusbError);
    return entry != nullptr ? entry->onOpen : UsbStatus::AccessDenied;
}

UsbStatus::Fault claimErrorFault(int libusbError)
{
    const ErrorFaults* entry = errorFaults(libusbError);
    return entry != nullptr ? entry->onClaim : UsbStatus::AccessDenied;
}

} // namespace Vonari

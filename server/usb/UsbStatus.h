#pragma once

#include <QMetaType>

#include <cstdint>
#include <string>

namespace Vonari {

// The USB accessory host's progress, copied whole from the USB threads to the main thread and
// on to the tray. The state and fault travel as plain numbers, so both enums are unscoped.
struct UsbStatus
{
    enum State : int32_t
    {
        Disabled = 0,
        Starting = 1,
        Searching = 2,
        Probing = 3,
        Switching = 4,
        WaitingReenum = 5,
        Opening = 6,
        Ready = 7,
        Streaming = 8, // named for the tray; the host reports ready while a client is connected
        Faulted = 9,
    };

    enum Fault : int32_t
    {
        NoFault = 0,
        LibusbInit = 1,
        DriverMissing = 2,
        AccessDenied = 3,
        Busy = 4,
        NoAccessoryInterface = 5,
        SwitchRefused = 6,
        TransferError = 7,
    };

    int32_t state = Disabled;
    int32_t fault = NoFault; // not NoFault only while the state is Faulted
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::string serial; // UTF-8; empty when the device gave none
    std::string detail; // UTF-8; the cause of a fault, empty in every other state
};

// "?" for a number outside the tables.
const char* usbStateWord(int state);
const char* usbFaultWord(int fault);
// The sentence the user sees, ending with a full stop.
std::string usbFaultMessage(int fault);
// The one fault that installing the accessory driver package repairs.
bool isDriverMissing(int fault);

// The fault kind behind a failed libusb_open or libusb_claim_interface, from libusb's code.
UsbStatus::Fault openErrorFault(int libusbError);
UsbStatus::Fault claimErrorFault(int libusbError);

} // namespace Vonari

Q_DECLARE_METATYPE(Vonari::UsbStatus)

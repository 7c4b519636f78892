#pragma once

#include <QString>

#include <cstdint>
#include <string_view>

namespace Vonari {

class Beacon;
class Server;
struct DisplayRequest;
struct DisplayState;
struct UsbStatus;

// The structured lines the server sends to the tray, built without their line end.

// Standard Base64 of the bytes, with its "=" fill, or "-" for none.
QString base64OrDash(std::string_view bytes);

// "STARTED", tab-separated: the beacon's address ("127.0.0.1" while it has none), the port,
// the host name, whether the beacon is supported and the machine's kind.
QString startedLine(const Beacon& beacon, uint16_t port);

// "DISPLAY_STATE" with its 21 fields, from the published state, the last display intent and
// the virtual display support code.
QString displayStateLine(const DisplayState& state, const DisplayRequest& intent, int support);
// The same for the server's state and intent and the support this PC has now.
QString displayStateLine(const Server& server);

// "USB_STATE" with its 7 fields; the last one is the fault's message for the user, not the
// status's own detail.
QString usbStateLine(const UsbStatus& status);

} // namespace Vonari

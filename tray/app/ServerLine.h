#pragma once

#include <QString>
#include <QtGlobal>

#include <string_view>
#include <variant>

// The tray's reading of one line the server sent on the local socket: what it means, apart from
// what the host does about it. Keywords are case-sensitive and tried in a fixed order; a field
// that should be a number and is not reads as 0, and a flag is a number other than 0.
namespace ServerLine {

struct Started
{
    QString ip;
    int port = 0;
    QString hostname;
    QString kind;
    bool beaconSupported = false;
    friend bool operator==(const Started&, const Started&) = default;
};

// A line of a keyword whose fields make no sense ("STARTED" with fewer than five, a negative
// client count): the keyword and the whole line, for the host's complaint.
struct Malformed
{
    const char* keyword = "";
    QString line;
    friend bool operator==(const Malformed& a, const Malformed& b)
    {
        return std::string_view(a.keyword) == b.keyword && a.line == b.line;
    }
};

struct BeaconIp
{
    QString ip;
    friend bool operator==(const BeaconIp&, const BeaconIp&) = default;
};

struct BeaconSupported
{
    bool supported = false;
    friend bool operator==(const BeaconSupported&, const BeaconSupported&) = default;
};

// Both "CLIENT_CONNECTED" and "CLIENT_DISCONNECTED" carry the sessions there are now, never
// fewer than none.
struct ClientCount
{
    int count = 0;
    friend bool operator==(const ClientCount&, const ClientCount&) = default;
};

struct ClientBacklight
{
    int level = 0;
    friend bool operator==(const ClientBacklight&, const ClientBacklight&) = default;
};

// 255: the client has no warmth control.
struct ClientWarmth
{
    int warmth = 0;
    friend bool operator==(const ClientWarmth&, const ClientWarmth&) = default;
};

struct ClientOrientation
{
    bool portrait = false;
    friend bool operator==(const ClientOrientation&, const ClientOrientation&) = default;
};

struct ClientDebugBeam
{
    QString content;
    friend bool operator==(const ClientDebugBeam&, const ClientDebugBeam&) = default;
};

struct CapNeeded
{
    friend bool operator==(const CapNeeded&, const CapNeeded&) = default;
};

struct CapWaiting
{
    friend bool operator==(const CapWaiting&, const CapWaiting&) = default;
};

struct CapGranted
{
    friend bool operator==(const CapGranted&, const CapGranted&) = default;
};

struct NetworkDone
{
    friend bool operator==(const NetworkDone&, const NetworkDone&) = default;
};

struct PortConflict
{
    int port = 0;
    friend bool operator==(const PortConflict&, const PortConflict&) = default;
};

// The fields a short line lacks keep these defaults.
struct DisplayState
{
    bool enabled = false;
    int w = 0;
    int h = 0;
    bool hidpi = false;
    bool mirror = false;
    int support = -1;
    int scale = -1;
    bool standin = false;
    bool mirrorHeld = false;
    qulonglong requestID = 0;
    bool settled = true;
    friend bool operator==(const DisplayState&, const DisplayState&) = default;
};

struct UsbState
{
    int stage = 0;
    int fault = 0;
    bool remediable = false;
    QString message;
    friend bool operator==(const UsbState&, const UsbState&) = default;
};

// The two trace lines go whole to the debug store.
struct DebugEvent
{
    QString line;
    friend bool operator==(const DebugEvent&, const DebugEvent&) = default;
};

struct DisplayTrace
{
    QString line;
    friend bool operator==(const DisplayTrace&, const DisplayTrace&) = default;
};

// std::monostate: a line that means nothing to the tray, or one too short for its keyword.
using Event = std::variant<std::monostate, Started, Malformed, BeaconIp, BeaconSupported,
                           ClientCount, ClientBacklight, ClientWarmth, ClientOrientation,
                           ClientDebugBeam, CapNeeded, CapWaiting, CapGranted, NetworkDone,
                           PortConflict, DisplayState, UsbState, DebugEvent, DisplayTrace>;

// The line as given: a line end or blanks around it are not taken off here.
Event read(const QString& line);

} // namespace ServerLine

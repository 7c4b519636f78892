/*
 * Formats beacon, display and USB state as one line of text each and does no I/O itself. Fields
 * are told apart only by their position, so small helpers turn flags into "1" or "0" and give some
 * empty values a visible mark, since a blank field would leave two separators side by side. The
 * display builder that takes a server gathers the state, intent and support code and passes them
 * to the one that works on plain values.
 */
#include "program/TrayLines.h"

#include "core/DisplayRequest.h"
#include "core/DisplayState.h"
#include "core/Server.h"
#include "program/Beacon.h"
#include "usb/UsbStatus.h"
#include "windows/VirtualDisplaySupport.h"

#include <QByteArray>
#include <QStringList>

#include <string>

namespace Vonari {

namespace {

constexpr char kLoopbackAddress[] = "127.0.0.1";

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString twoDecimals(double value)
{
    // QString::number ignores the system locale, so the separator is a point everywhere: 1.5 gives
    // "1.50".
    return QString::number(value, 'f', 2);
}

QString textOrNone(const std::string& text)
{
    return text.empty() ? QStringLiteral("none") : QString::fromStdString(text);
}

// The tray wanted a mirror, but the display extends the desktop.
bool mirrorHeld(const DisplayState& state, const DisplayRequest& intent)
{
    return state.enabled && intent.enabled && intent.mirror && !state.mirror;
}

} // namespace

QString base64OrDash(std::string_view bytes)
{
    if (bytes.empty())
        return QStringLiteral("-");
    // The raw array only borrows the view's memory; toBase64 makes its own copy before this
    // returns, so the bytes need to live no longer than the call.
    return QString::fromLatin1(
        QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())).toBase64());
}

QString startedLine(const Beacon& beacon, uint16_t port)
{
    const QString ip = beacon.ip().isEmpty() ? QString::fromLatin1(kLoopbackAddress) : beacon.ip();
    // One arg() call with five strings fills every place in a single pass. With chained calls, a
    // host name holding "%5" would itself be filled in.
    return QStringLiteral("STARTED\t%1\t%2\t%3\t%4\t%5")
        .arg(ip, QString::number(port), beacon.hostname(), flag(beacon.supported()), beacon.kind());
}

QString displayStateLine(const DisplayState& state, const DisplayRequest& intent, int support)
{
    // The order here is the order on the wire; a field put in the middle moves all those after it.
    const QStringList fields{
        flag(state.enabled),
        QString::number(state.width),
        QString::number(state.height),
        flag(state.hidpi),
        flag(state.mirror),
        QString::number(state.targetId),
        QString::number(support),
        QString::number(state.scale),
        flag(state.standin),
        flag(mirrorHeld(state, intent)),
        QString::number(state.requestId),
        flag(state.settled),
        QString::number(state.primaryTargetId),
        QString::number(state.extraId1),
        QString::number(state.extraId2),
        QString::number(state.extraInt1),
        QString::number(state.extraInt2),
        twoDecimals(state.extraReal1),
        twoDecimals(state.extraReal2),
        textOrNone(state.extraText1),
        textOrNone(state.extraText3),
    };
    return QStringLiteral("DISPLAY_STATE ") + fields.join(QLatin1Char(' '));
}

QString displayStateLine(const Server& server)
{
    return displayStateLine(server.publishedDisplayState(), server.displayIntent(),
                            virtualDisplaySupport());
}

QString usbStateLine(const UsbStatus& status)
{
    // Base64 keeps the spaces in a serial or message from splitting the field: "AB 1" goes out as
    // "QUIgMQ==".
    return QStringLiteral("USB_STATE %1 %2 %3 %4 %5 %6 %7")
        .arg(QString::number(status.state), QString::number(status.fault),
             flag(isDriverMissing(status.fault)), QString::number(status.vid),
             QString::number(status.pid), base64OrDash(status.serial),
             base64OrDash(usbFaultMessage(status.fault)));
}

} // namespace Vonari

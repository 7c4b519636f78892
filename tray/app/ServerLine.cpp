/*
 * Turns one text line from the server into a typed event. read() walks a fixed table of keywords,
 * and the first row that matches has its parser build the event from the rest of the line or from
 * the whole of it. The parsers share small helpers that read bad numbers as 0, so a broken number
 * doesn't reject a line; too few fields or a negative client count does. Nothing is kept between
 * calls.
 */
#include "app/ServerLine.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QStringList>

namespace ServerLine {

namespace {

// Whole needs the line to equal the keyword: "CAP_NEEDED" matches, "CAP_NEEDED 1" doesn't.
enum class Match { Prefix, Whole };

// The rest of the line after the keyword (empty for a whole match), and the whole line.
using Parser = Event (*)(const QString& rest, const QString& line);

struct Row
{
    const char* keyword; // a prefix ends in its separator
    Match match;
    Parser parse;
};

// A number too large for an int also gives 0: "5901" reads as 5901, "59x" and "99999999999" as 0.
int number(QStringView text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

qulonglong unsignedNumber(QStringView text)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    return ok ? value : 0;
}

// "2" is true; "true" is no number and so reads as false.
bool flag(QStringView text)
{
    return number(text) != 0;
}

// Standard Base64 of UTF-8 bytes.
QString base64Text(QStringView text)
{
    return QString::fromUtf8(QByteArray::fromBase64(text.toLatin1()));
}

// The line's blank-separated parts, the keyword first; empty parts count.
QStringList parts(const QString& line)
{
    return line.split(QLatin1Char(' '), Qt::KeepEmptyParts);
}

Event started(const QString& rest, const QString& line)
{
    const QStringList fields = rest.split(QLatin1Char('\t'), Qt::KeepEmptyParts);
    // Empty fields count, so a blank host name still leaves five. On the line the flag comes
    // fourth and the kind fifth, the other way round from Started.
    if (fields.size() < 5)
        return Malformed{"STARTED", line};
    return Started{fields[0], number(fields[1]), fields[2], fields[4], flag(fields[3])};
}

// `keyword` without its separator, for the complaint.
Event clientCount(const char* keyword, const QString& rest, const QString& line)
{
    // Unreadable text becomes a count of 0; only a negative number is reported.
    const int count = number(rest);
    if (count < 0)
        return Malformed{keyword, line};
    return ClientCount{count};
}

Event displayState(const QString&, const QString& line)
{
    const QStringList part = parts(line);
    // The keyword is part 0, so six parts are the keyword and the five required fields. A line of
    // nine parts also fills support and scale and leaves the later fields at their defaults.
    if (part.size() < 6)
        return std::monostate{};
    const auto has = [&](qsizetype index) { return index < part.size(); };
    DisplayState state;
    state.enabled = flag(part[1]);
    state.w = number(part[2]);
    state.h = number(part[3]);
    state.hidpi = flag(part[4]);
    state.mirror = flag(part[5]);
    // Part 6, the virtual target, is not the tray's business.
    if (has(7))
        state.support = number(part[7]);
    if (has(8))
        state.scale = number(part[8]);
    if (has(9))
        state.standin = flag(part[9]);
    if (has(10))
        state.mirrorHeld = flag(part[10]);
    if (has(11))
        state.requestID = unsignedNumber(part[11]);
    if (has(12))
        state.settled = flag(part[12]);
    return state;
}

Event usbState(const QString&, const QString& line)
{
    const QStringList part = parts(line);
    // Eight parts are the least, because the message sits in part 7. There "-" stands for no
    // message and can't clash with a real one, as the standard Base64 alphabet lacks it.
    if (part.size() < 8)
        return std::monostate{};
    // Parts 4 to 6 (vendor, product, serial) are not shown; part 3 is the missing driver.
    const QString message =
        part[7] == QLatin1String("-") ? QString() : base64Text(part[7]);
    return UsbState{number(part[1]), number(part[2]), flag(part[3]), message};
}

// The separator in a prefix keeps a keyword from matching a longer one that begins the same way.
// Lambdas that build a specific event name Event as their return type, since the function pointer
// needs exactly that type.
constexpr Row kRows[] = {
    {"STARTED\t", Match::Prefix, started},
    {"BEACON_IP ", Match::Prefix,
     [](const QString& rest, const QString&) -> Event { return BeaconIp{rest}; }},
    {"BEACON_SUPPORTED ", Match::Prefix,
     [](const QString& rest, const QString&) -> Event { return BeaconSupported{flag(rest)}; }},
    {"CLIENT_CONNECTED ", Match::Prefix,
     [](const QString& rest, const QString& line) {
         return clientCount("CLIENT_CONNECTED", rest, line);
     }},
    {"CLIENT_DISCONNECTED ", Match::Prefix,
     [](const QString& rest, const QString& line) {
         return clientCount("CLIENT_DISCONNECTED", rest, line);
     }},
    {"CLIENT_BACKLIGHT ", Match::Prefix,
     [](const QString& rest, const QString&) -> Event { return ClientBacklight{number(rest)}; }},
    {"CLIENT_WARMTH ", Match::Prefix,
     [](const QString& rest, const QString&) -> Event { return ClientWarmth{number(rest)}; }},
    {"CLIENT_ORIENTATION ", Match::Prefix,
     [](const QString& rest, const QString&) -> Event { return ClientOrientation{flag(rest)}; }},
    {"CLIENT_DEBUG_BEAM ", Match::Prefix,
     [](const QString& rest, const QString&) -> Event { return ClientDebugBeam{base64Text(rest)}; }},
    {"CAP_NEEDED", Match::Whole, [](const QString&, const QString&) -> Event { return CapNeeded{}; }},
    {"CAP_WAITING", Match::Whole,
     [](const QString&, const QString&) -> Event { return CapWaiting{}; }},
    {"CAP_GRANTED", Match::Whole,
     [](const QString&, const QString&) -> Event { return CapGranted{}; }},
    {"NETWORK_DONE", Match::Whole,
     [](const QString&, const QString&) -> Event { return NetworkDone{}; }},
    {"PORT_CONFLICT ", Match::Prefix,
     [](const QString& rest, const QString&) -> Event { return PortConflict{number(rest)}; }},
    {"DISPLAY_STATE ", Match::Prefix, displayState},
    {"USB_STATE ", Match::Prefix, usbState},
    {"DEBUG_EVENT:", Match::Prefix,
     [](const QString&, const QString& line) -> Event { return DebugEvent{line}; }},
    {"DISPLAY_TRACE:", Match::Prefix,
     [](const QString&, const QString& line) -> Event { return DisplayTrace{line}; }},
};

} // namespace

Event read(const QString& line)
{
    for (const Row& row : kRows) {
        const QLatin1StringView keyword(row.keyword);
        // A prefix row needs its separator too: "DISPLAY_STATE" with nothing after it matches no
        // row and ends as std::monostate.
        if (row.match == Match::Whole ? line == keyword : line.startsWith(keyword))
            return row.parse(line.mid(keyword.size()), line);
    }
    return std::monostate{};
}

} // namespace ServerLine

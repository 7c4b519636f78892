/*
 * Feeds single server lines to a host that is never started and compares the signals that
 * HostSignals records as text. A table drives the lines that give one signal or none, and two
 * further tests cover lines reported as malformed and lines meant for a debug store. In these
 * tests the host comes first, then the recorder on it, and the log capture last, so the captured
 * text holds what feeding the lines caused.
 */
#include "HostSignals.h"
#include "ManualRelaunchClock.h"

#include "app/EngineHost.h"
#include "debugstore/DebugStore.h"
#include "support/LogCapture.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <string>

// The host's reading of the server's lines, fed as the stage tool feeds them: each line gives
// its signal with its arguments, or nothing.

namespace Vonari {
namespace {

// Encodes the UTF-8 bytes as they stand. Base64 text is plain ASCII, so reading it back as Latin-1
// loses nothing.
QString base64(const char* utf8)
{
    return QString::fromLatin1(QByteArray(utf8).toBase64());
}

struct LineCase
{
    const char* name;
    QString line;
    QString expected; // the one signal, or empty for none
};

// The expected text follows the signal's order of arguments, not the line's: the "1" before "KV-4"
// in the first row comes out last, as true. A word where a number belongs reads as 0, and a flag
// is true for "1" but not for "yes". DISPLAY_STATE needs five values; later ones that are absent
// show as -1, false, 0 or, for the last, true. The sixth value, 42, appears in no signal. The
// request id holds up to 18446744073709551615, and one more reads as 0.
const LineCase kLineCases[] = {
    {"Started", "STARTED\t192.0.2.7\t5901\tdesk\t1\tKV-4", "started(192.0.2.7,5901,desk,KV-4,true)"},
    {"StartedWithEmptyFields", "STARTED\t\t\t\t\t", "started(,0,,,false)"},
    {"StartedWithMoreFields", "STARTED\t192.0.2.7\t5901\tdesk\t0\tKV-4\tmore",
     "started(192.0.2.7,5901,desk,KV-4,false)"},
    {"StartedWithWords", "STARTED\t192.0.2.7\tport\tdesk\tyes\tKV-4",
     "started(192.0.2.7,0,desk,KV-4,false)"},
    {"StartedWithFourFields", "STARTED\t192.0.2.7\t5901\tdesk\t1", ""},
    {"StartedWithBlanks", "STARTED 192.0.2.7 5901 desk 1 KV-4", ""},
    {"BeaconIp", "BEACON_IP 192.0.2.8", "beaconIP(192.0.2.8)"},
    {"BeaconSupported", "BEACON_SUPPORTED 1", "beaconSupportedChanged(true)"},
    {"BeaconUnsupported", "BEACON_SUPPORTED 0", "beaconSupportedChanged(false)"},
    {"BeaconSupportedWord", "BEACON_SUPPORTED yes", "beaconSupportedChanged(false)"},
    {"ClientConnected", "CLIENT_CONNECTED 2", "clientCountChanged(2)"},
    {"ClientDisconnected", "CLIENT_DISCONNECTED 0", "clientCountChanged(0)"},
    {"ClientCountWord", "CLIENT_CONNECTED many", "clientCountChanged(0)"},
    {"ClientBacklight", "CLIENT_BACKLIGHT 40", "clientBacklight(40)"},
    {"ClientBacklightWord", "CLIENT_BACKLIGHT bright", "clientBacklight(0)"},
    {"ClientWarmthNone", "CLIENT_WARMTH 255", "clientWarmth(255)"},
    {"ClientPortrait", "CLIENT_ORIENTATION 1", "clientOrientation(true)"},
    {"ClientLandscape", "CLIENT_ORIENTATION 0", "clientOrientation(false)"},
    {"ClientDebugBeam", "CLIENT_DEBUG_BEAM " + base64("h\xC3\xA9llo \xE2\x9C\x93"),
     QString::fromUtf8("clientDebugBeam(h\xC3\xA9llo \xE2\x9C\x93)")},
    {"ClientDebugBeamEmpty", "CLIENT_DEBUG_BEAM ", "clientDebugBeam()"},
    {"CapNeeded", "CAP_NEEDED", "capNeeded()"},
    {"CapWaiting", "CAP_WAITING", "capWaiting()"},
    {"CapGranted", "CAP_GRANTED", "capGranted()"},
    {"NetworkDone", "NETWORK_DONE", "networkDone()"},
    {"CapGrantedWithMore", "CAP_GRANTED now", ""},
    {"CapGrantedLowerCase", "cap_granted", ""},
    // Only lines read from the socket are trimmed.
    {"CapGrantedWithCarriageReturn", "CAP_GRANTED\r", ""},
    {"PortConflict", "PORT_CONFLICT 5901", "portConflict(5901)"},
    {"PortConflictWithoutPort", "PORT_CONFLICT", ""},
    {"DisplayStateOfFiveFields", "DISPLAY_STATE 1 1920 1080 1 0",
     "displayState(true,1920,1080,true,false,-1,-1,false,false,0,true)"},
    {"DisplayStateOfFourFields", "DISPLAY_STATE 1 1920 1080 1", ""},
    {"DisplayStateOfSevenFields", "DISPLAY_STATE 1 1920 1080 0 1 42 3",
     "displayState(true,1920,1080,false,true,3,-1,false,false,0,true)"},
    {"DisplayStateOfTenFields", "DISPLAY_STATE 1 1920 1080 0 1 42 3 150 1 1",
     "displayState(true,1920,1080,false,true,3,150,true,true,0,true)"},
    {"DisplayStateOfAllFields",
     "DISPLAY_STATE 1 2560 1600 1 0 42 2 175 0 1 18446744073709551615 0 7 0 0 0 0 0.00 0.00 none none",
     "displayState(true,2560,1600,true,false,2,175,false,true,18446744073709551615,false)"},
    {"DisplayStateRequestIdTooLarge", "DISPLAY_STATE 1 2560 1600 1 0 42 2 175 0 1 18446744073709551616",
     "displayState(true,2560,1600,true,false,2,175,false,true,0,true)"},
    {"DisplayStateEmptyPartsKept", "DISPLAY_STATE  1920 1080 1 0",
     "displayState(false,1920,1080,true,false,-1,-1,false,false,0,true)"},
    {"UsbStateWithoutMessage", "USB_STATE 4 0 0 6353 11520 - -", "usbState(4,0,false,)"},
    {"UsbStateWithMessage", "USB_STATE 9 3 1 0 0 - " + base64("Driver missing."),
     "usbState(9,3,true,Driver missing.)"},
    {"UsbStateOfSixFields", "USB_STATE 4 0 0 6353 11520 -", ""},
    {"UsbStateLowerCase", "usb_state 4 0 0 6353 11520 - -", ""},
    {"Unknown", "HELLO 1", ""},
    {"Empty", "", ""},
};

// Members are built in the order written, so the clock must stay above the host and the host above
// its recorder. They are destroyed in reverse, which removes the recorder while its host still
// exists.
class EngineHostLines : public testing::TestWithParam<LineCase>
{
protected:
    ManualRelaunchClock clock;
    EngineHost host{QString(), clock};
    HostSignals seen{host};
};

TEST_P(EngineHostLines, GiveTheirSignal)
{
    const LineCase& c = GetParam();
    LogCapture log;
    host.feedLine(c.line);
    // Comparing the whole list also catches a second, unwanted signal.
    EXPECT_EQ(seen.all(), c.expected.isEmpty() ? QStringList() : QStringList{c.expected});
    // This speaks for the output stream alone: the STARTED line with four fields is in the table
    // as well, and the malformed test below expects its report in errors().
    EXPECT_EQ(log.output(), "");
}

// The case name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Server, EngineHostLines, testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EngineHostLine, MalformedLinesAreReportedWholeAndGiveNoSignal)
{
    // Each pair is a line and the keyword its report must name. The negative counts are valid
    // numbers, down to the smallest 32-bit one, and are refused for their sign, while the word
    // "many" in the table above reads as 0 and still gives a signal.
    const char* const lines[][2] = {
        {"STARTED\t192.0.2.7\t5901\tdesk\t1", "STARTED"},
        // A count of sessions is never below none.
        {"CLIENT_CONNECTED -5", "CLIENT_CONNECTED"},
        {"CLIENT_DISCONNECTED -2147483648", "CLIENT_DISCONNECTED"},
        {"CLIENT_DISCONNECTED -1", "CLIENT_DISCONNECTED"},
    };
    for (const auto& [line, keyword] : lines) {
        SCOPED_TRACE(line);
        // A new host for each line keeps the signals and errors of one round out of the next.
        ManualRelaunchClock clock;
        EngineHost host(QString(), clock);
        HostSignals seen(host);
        LogCapture log;
        host.feedLine(QString::fromLatin1(line));
        EXPECT_TRUE(seen.all().isEmpty()) << seen.all().join(u' ').toStdString();
        // Equality on the whole text means exactly one report, with the line quoted in full after
        // its keyword.
        EXPECT_EQ(log.errors(), std::string("[tray] malformed ") + keyword + " line: " + line + "\n");
    }
}

TEST(EngineHostLine, TraceLinesGoWholeToTheStoreWhenThereIsOne)
{
    const QString event = QStringLiteral("DEBUG_EVENT:poll|1700000000|1|0|0,0,0,1920,1080");
    const QString trace = QStringLiteral("DISPLAY_TRACE:1700000000|7|server|stored|origin=tray");
    for (const bool withStore : {true, false}) {
        SCOPED_TRACE(withStore ? "with a store" : "without a store");
        ManualRelaunchClock clock;
        // Declared before the host, so the store outlives the host that is given its address.
        DebugStore store;
        EngineHost host(QString(), clock);
        HostSignals seen(host);
        if (withStore)
            host.setDebugStore(&store);
        LogCapture log;
        for (const QString& line : {event, trace, QStringLiteral("CAPTURE_INFO:dda|1|2|dxgi|1|5")})
            host.feedLine(line);
        EXPECT_TRUE(seen.all().isEmpty());
        EXPECT_EQ(log.output(), "");
        // Without a store the same lines must vanish quietly: this unattached one stays at no
        // events, and "--" is what it shows before any event has come.
        EXPECT_EQ(store.eventCount(), withStore ? 1 : 0);
        EXPECT_EQ(store.sourceFn(), withStore ? "poll" : "--");
        // The check must stop the test on a wrong size, since the first entry is read below.
        ASSERT_EQ(store.trace().size(), withStore ? 1 : 0);
        if (withStore) {
            // The fields are rearranged: "7|server|stored|origin=tray" ends the entry as "#7
            // server/stored  origin=tray". The beginning of the entry is not checked.
            EXPECT_TRUE(store.trace()[0].endsWith("  #7  server/stored  origin=tray"))
                << store.trace()[0].toStdString();
        }
        // The capture panel's lines come only on standard output.
        EXPECT_TRUE(store.captureLines().isEmpty());
    }
}

} // namespace
} // namespace Vonari

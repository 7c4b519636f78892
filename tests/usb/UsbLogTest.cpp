/*
 * Checks what the USB log prints, on which stream and from which level, by running the calls
 * inside captureStreams() and comparing the captured text. Tables drive the tests of the plain log
 * functions and of the libusb bridge, while a fixture tests keyed lines, which print when the
 * message under their key changes. The log level and the key table belong to the whole process, so
 * a level is set through a scope that restores it, and keys are forgotten after use.
 */
#include "usb/UsbLog.h"
#include "usb/UsbLogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

struct LineCase
{
    const char* name;
    void (*log)(std::string_view message);
    int minimumLevel; // INT_MIN: every level
    bool standardError;
    const char* line;
};

// Info needs level 1 and debug level 2; warnings and errors must print even at -1.
const LineCase kLines[] = {
    {"info", usbLogInfo, 1, false, "[usb] hello\n"},
    {"debug", usbLogDebug, 2, false, "[usb] debug: hello\n"},
    {"warning", usbLogWarning, INT_MIN, false, "[usb] warning: hello\n"},
    {"error", usbLogError, INT_MIN, true, "[usb] error: hello\n"},
};

TEST(UsbLogTest, EachKindPrintsFromItsLevelOnItsStream)
{
    for (const int level : {-1, 0, 1, 2, 3}) {
        UsbLogLevelScope scope(level);
        EXPECT_EQ(usbLogLevel(), level);
        for (const LineCase& c : kLines) {
            SCOPED_TRACE(testing::Message() << c.name << " at level " << level);
            const CapturedStreams streams = captureStreams([&] { c.log("hello"); });
            // Below its level a line must be missing from both streams: at level 1, debug expects
            // "" on each.
            const std::string expected = level >= c.minimumLevel ? c.line : "";
            EXPECT_EQ(streams.out, c.standardError ? "" : expected);
            EXPECT_EQ(streams.err, c.standardError ? expected : "");
        }
    }
}

// A key of this test's own, forgotten afterwards, since the table lives as long as the process.
class UsbLogOnceTest : public testing::Test
{
protected:
    // Runs after each test, failed or not, so that a repeat of the test in the same process starts
    // with an unknown key.
    ~UsbLogOnceTest() override { usbLogForget(key_); }

    std::string printed(std::string_view message)
    {
        // Each call gets its own capture, so the result holds what this one message printed and
        // nothing from earlier calls.
        const CapturedStreams streams = captureStreams([&] { usbLogOnce(key_, message); });
        EXPECT_EQ(streams.err, "");
        return streams.out;
    }

    // The running test's name makes the key, as in "test:KeysAreIndependent", so tests of this
    // fixture don't see each other's last message.
    const std::string key_ = std::string("test:")
        + testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(UsbLogOnceTest, PrintsAMessageOnlyWhenItChangedUnderItsKey)
{
    // Keyed lines show at every level: they are how faults that persist are reported.
    UsbLogLevelScope quiet(0);
    struct Step
    {
        const char* message;
        const char* printed;
    };
    // Only the last message counts, not all those seen: ACCESS prints again in the fourth step
    // because BUSY came between.
    const Step steps[] = {
        {"open failed: LIBUSB_ERROR_ACCESS", "[usb] open failed: LIBUSB_ERROR_ACCESS\n"},
        {"open failed: LIBUSB_ERROR_ACCESS", ""},
        {"open failed: LIBUSB_ERROR_BUSY", "[usb] open failed: LIBUSB_ERROR_BUSY\n"},
        {"open failed: LIBUSB_ERROR_ACCESS", "[usb] open failed: LIBUSB_ERROR_ACCESS\n"},
        {"open failed: LIBUSB_ERROR_ACCESS", ""},
    };
    for (const Step& step : steps)
        EXPECT_EQ(printed(step.message), step.printed) << step.message;

    // The same message was printed last, so it can show again only because its key was forgotten.
    usbLogForget(key_);
    EXPECT_EQ(printed("open failed: LIBUSB_ERROR_ACCESS"),
              "[usb] open failed: LIBUSB_ERROR_ACCESS\n");
}

TEST_F(UsbLogOnceTest, KeysAreIndependent)
{
    // The fixture's destructor forgets key_ alone, so this second key has to be forgotten in the
    // test.
    const std::string otherKey = key_ + ":other";
    EXPECT_EQ(printed("no device"), "[usb] no device\n");
    const CapturedStreams other = captureStreams([&] { usbLogOnce(otherKey, "no device"); });
    EXPECT_EQ(other.out, "[usb] no device\n");
    usbLogForget(otherKey);
    // Forgetting the other key must leave this key's entry in place, so the repeat stays silent.
    EXPECT_EQ(printed("no device"), "");
}

TEST_F(UsbLogOnceTest, ThreadsRacingOnOneKeyPrintItOnce)
{
    const CapturedStreams streams = captureStreams([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                // All threads together make 8 * 200 = 1600 calls with one message, and exactly one
                // line may come out.
                for (int i = 0; i < 200; ++i)
                    usbLogOnce(key_, "enumeration failed");
            });
        }
        // Joined inside the capture, so that every call has finished before the output is read.
        for (std::thread& thread : threads)
            thread.join();
    });
    EXPECT_EQ(streams.out, "[usb] enumeration failed\n");
}

struct BridgeCase
{
    const char* name;
    libusb_log_level level;
    const char* text;
    const char* out;
    const char* err;
};

// Line ends at the end of the text are dropped in any mix, so "poll\n\r\n" gives one line, and a
// text with nothing left prints nothing.
const BridgeCase kBridgeCases[] = {
    {"WarningWithCrLf", LIBUSB_LOG_LEVEL_WARNING, "device busy\r\n",
     "[usb] warning: libusb: device busy\n", ""},
    {"ErrorOnStandardError", LIBUSB_LOG_LEVEL_ERROR, "cannot open\n", "",
     "[usb] error: libusb: cannot open\n"},
    {"InfoAsDebug", LIBUSB_LOG_LEVEL_INFO, "using backend", "[usb] debug: libusb: using backend\n",
     ""},
    {"DebugWithManyLineEnds", LIBUSB_LOG_LEVEL_DEBUG, "poll\n\r\n",
     "[usb] debug: libusb: poll\n", ""},
    // A line end inside is spelt out: the message stays one line.
    {"InnerLineEndsSpeltOut", LIBUSB_LOG_LEVEL_WARNING, "a\rb\nCAP_NEEDED\n",
     "[usb] warning: libusb: a\\x0db\\x0aCAP_NEEDED\n", ""},
    {"OnlyLineEnds", LIBUSB_LOG_LEVEL_WARNING, "\r\n\n", "", ""},
    {"Empty", LIBUSB_LOG_LEVEL_ERROR, "", "", ""},
    {"Null", LIBUSB_LOG_LEVEL_ERROR, nullptr, "", ""},
};

TEST(UsbLogBridgeTest, FeedsLibusbLinesIntoTheLog)
{
    // Libusb's info and debug lines both come out as debug, which needs level 2.
    UsbLogLevelScope scope(2);
    for (const BridgeCase& c : kBridgeCases) {
        SCOPED_TRACE(c.name);
        const CapturedStreams streams =
            captureStreams([&] { libusbLogBridge(nullptr, c.level, c.text); });
        EXPECT_EQ(streams.out, c.out);
        EXPECT_EQ(streams.err, c.err);
    }
}

} // namespace
} // namespace Vonari

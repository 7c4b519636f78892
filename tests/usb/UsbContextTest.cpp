#include "usb/UsbContext.h"

#include "support/ThreadCount.h"
#include "support/WaitUntil.h"
#include "usb/UsbDeviceList.h"
#include "usb/UsbLogCapture.h"

#include <QStringList>

#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>

namespace Vonari {
namespace {

// The machine's bus is empty here: these run the real libusb with no device behind it.

// libusb holds its event lock while a thread waits for events.
bool eventThreadWaits(const UsbContext& context)
{
    return waitUntil([&] { return libusb_event_handler_active(context.get()) == 1; });
}

TEST(UsbContextTest, RunsOneEventThreadAndJoinsItOnExit)
{
    UsbLogLevelScope scope(1);
    const int baseline = threadCount();
    UsbContext context;
    // libusb may run threads of its own for a context, so count against a context without ours.
    ASSERT_TRUE(context.init(false));
    const int withoutEvents = threadCount();
    context.exit();
    ASSERT_TRUE(threadsReturnTo(baseline));

    ASSERT_TRUE(context.init(true));
    libusb_context* const first = context.get();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(waitUntil([&] { return threadCount() == withoutEvents + 1; }));
    EXPECT_TRUE(context.init(true));
    EXPECT_EQ(context.get(), first);
    EXPECT_EQ(threadCount(), withoutEvents + 1);

    context.exit();
    EXPECT_EQ(context.get(), nullptr);
    EXPECT_TRUE(threadsReturnTo(baseline));
    context.exit();
    EXPECT_EQ(context.lastFault(), UsbStatus::NoFault);

    // Brought up again, as after a fault; the destructor then takes it down.
    {
        UsbContext again;
        ASSERT_TRUE(again.init(true));
        EXPECT_TRUE(waitUntil([&] { return threadCount() == withoutEvents + 1; }));
    }
    EXPECT_TRUE(threadsReturnTo(baseline));
}

// The event thread waits up to 100 ms per round; exit interrupts that wait instead of sitting it
// out. Summed over several rounds the difference is far beyond scheduling noise.
TEST(UsbContextTest, ExitInterruptsTheEventWait)
{
    constexpr int kRounds = 5;
    std::chrono::steady_clock::duration exiting{};
    for (int round = 0; round < kRounds; ++round) {
        UsbContext context;
        ASSERT_TRUE(context.init(true));
        ASSERT_TRUE(eventThreadWaits(context));
        const auto start = std::chrono::steady_clock::now();
        context.exit();
        exiting += std::chrono::steady_clock::now() - start;
    }
    EXPECT_LT(exiting, std::chrono::milliseconds(kRounds * 100 / 2));
}

// libusb's debug lines, as the bridge puts them into the log.
bool anyLibusbDebugLine(const QStringList& lines)
{
    return std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QLatin1String("[usb] debug: libusb: "))
            && line.contains(QLatin1String("libusb: debug ["));
    });
}

// libusb marks its own lines with their level, as in "libusb: debug [function] text". From
// level 2 libusb also prints them on standard error itself, which is its own doing.
TEST(UsbContextTest, LibusbLogsThroughTheBridgeFromLevelTwo)
{
    for (const int level : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        UsbLogLevelScope scope(level);
        const CapturedStreams streams = captureStreams([] {
            UsbContext context;
            ASSERT_TRUE(context.init(true));
            ASSERT_TRUE(eventThreadWaits(context));
            UsbDeviceList list(context.get());
            context.exit();
        });
        const QStringList lines =
            QString::fromStdString(streams.out).split('\n', Qt::SkipEmptyParts);
        if (level < 2) {
            // Neither the bridge nor libusb's own printing is switched on.
            EXPECT_EQ(streams.out, "");
            EXPECT_EQ(streams.err, "");
            continue;
        }
        // libusb's threads may log before and after these.
        EXPECT_TRUE(lines.contains(QLatin1String("[usb] debug: libusb context up")));
        EXPECT_TRUE(lines.contains(QLatin1String("[usb] debug: libusb context down")));
        EXPECT_EQ(anyLibusbDebugLine(lines), level >= 3);
        // Each libusb message is one line of the log, its line end cut.
        for (const QString& line : lines)
            EXPECT_TRUE(line.startsWith(QLatin1String("[usb] "))) << line.toStdString();
    }
}

} // namespace
} // namespace Vonari

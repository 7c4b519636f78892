/*
 * Checks how a client's reported panel rate becomes the interval between video frames. Each table
 * row gets its own pump, in-memory link and protocol; the peer end feeds one message, and reading
 * it must log the expected line, set the held frame's subscription interval and emit
 * clientPanelRate. A rejected rate still counts as a message read, but leaves the interval alone
 * and emits nothing.
 */
#include "support/LogCapture.h"
#include "support/MemoryLink.h"

#include "core/FramePump.h"
#include "core/RfbProtocol.h"

#include <gtest/gtest.h>

#include <string>

namespace Vonari {
namespace {

// Marks a rejected rate. The signal check relies on it too, so an accepted row cannot expect this
// interval.
constexpr uint64_t kUnchanged = IProtocol::kDefaultFrameIntervalUs;

struct PanelCase
{
    int hertz;
    bool network;
    // Applies to network links; 0 sets no ceiling, so 240 Hz keeps its 4166 us.
    int ceiling;
    // Microseconds, rounded down: 91 Hz under a ceiling of 90 takes every second refresh, 2000000
    // / 91 = 21978.
    uint64_t interval;
    const char* line;
};

constexpr PanelCase kPanels[] = {
    {60, true, 90, 16666,
     "client panel 60Hz -> video 60.0024Hz (16.666ms, one frame every 1 refresh)\n"},
    {120, true, 90, 16666,
     "client panel 120Hz -> video 60.0024Hz (16.666ms, one frame every 2 refreshes)"
     " - network ceiling\n"},
    {120, false, 90, 8333,
     "client panel 120Hz -> video 120.005Hz (8.333ms, one frame every 1 refresh)\n"},
    {240, true, 90, 12500,
     "client panel 240Hz -> video 80Hz (12.5ms, one frame every 3 refreshes) - network ceiling\n"},
    {90, true, 90, 11111,
     "client panel 90Hz -> video 90.0009Hz (11.111ms, one frame every 1 refresh)\n"},
    {91, true, 90, 21978,
     "client panel 91Hz -> video 45.5Hz (21.978ms, one frame every 2 refreshes)"
     " - network ceiling\n"},
    {30, true, 15, 66666,
     "client panel 30Hz -> video 15.0002Hz (66.666ms, one frame every 2 refreshes)"
     " - network ceiling\n"},
    {240, true, 0, 4166,
     "client panel 240Hz -> video 240.038Hz (4.166ms, one frame every 1 refresh)\n"},
    {29, true, 90, kUnchanged, "client reported invalid refresh rate: 29Hz, ignoring\n"},
    {241, true, 90, kUnchanged, "client reported invalid refresh rate: 241Hz, ignoring\n"},
    {0, true, 90, kUnchanged, "client reported invalid refresh rate: 0Hz, ignoring\n"},
};

TEST(PanelRate, SetsTheFrameIntervalUnderTheNetworkCeiling)
{
    for (const PanelCase& panel : kPanels) {
        SCOPED_TRACE(panel.line);
        FramePump pump{Clock::steady()};
        auto* link = new MemoryLink(panel.network);
        MemoryPeer peer = link->peer();
        RfbProtocol protocol(std::unique_ptr<ILink>(link), nullptr, &pump,
                             {.videoCeilingHz = panel.ceiling}, Clock::steady());
        // Means that no signal came; 0 would not do, as one row sends that rate.
        int signalled = -1;
        QObject::connect(&protocol, &RfbProtocol::clientPanelRate,
                         [&](int hertz) { signalled = hertz; });

        peer.feed(QByteArray::fromHex("fb") + QByteArray(1, char(panel.hertz)));
        LogCapture console;
        EXPECT_TRUE(protocol.readMessage());
        EXPECT_EQ(console.output(), panel.line);
        EXPECT_EQ(protocol.heldFrame().subscription().intervalUs.load(), panel.interval);
        EXPECT_EQ(signalled, panel.interval == kUnchanged ? -1 : panel.hertz);
    }
}

} // namespace
} // namespace Vonari

#include "support/LogCapture.h"
#include "support/RunningSession.h"
#include "support/ScriptedCapture.h"
#include "support/WaitUntil.h"

#include "core/RfbProtocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace Vonari {
namespace {

constexpr uint64_t kUnchanged = IProtocol::kDefaultFrameIntervalUs;

struct PanelCase
{
    int hertz;
    bool network;
    int ceiling;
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

// The session's frame interval reaches the capture as the pump's pacing hint.
TEST(PanelRate, SetsTheFrameIntervalUnderTheNetworkCeiling)
{
    for (const PanelCase& panel : kPanels) {
        SCOPED_TRACE(panel.line);
        RunningSession session({.videoCeilingHz = panel.ceiling},
                               ScriptedCapture::damagedRow(0, RunningSession::kFrame), nullptr,
                               panel.network);
        RfbProtocol& protocol = *session.harness.protocol;
        std::atomic<int> signalled = -1;
        QObject::connect(&protocol, &RfbProtocol::clientPanelRate,
                         [&](int hertz) { signalled = hertz; });

        LogCapture console;
        ASSERT_TRUE(session.deliver(QByteArray::fromHex("fb") + QByteArray(1, char(panel.hertz))));
        EXPECT_EQ(console.output(), panel.line);
        const ScriptedCapture& capture = *session.capture;
        const int grabs = capture.grabs();
        ASSERT_TRUE(waitUntil([&] { return capture.grabs() >= grabs + 2; }));
        EXPECT_EQ(capture.intervalHint(), int64_t(panel.interval));
        EXPECT_EQ(signalled.load(), panel.interval == kUnchanged ? -1 : panel.hertz);
    }
}

} // namespace
} // namespace Vonari

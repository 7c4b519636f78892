/*
 * Drives a UsbLinkListener from both ends. Most tests hand it fake pipes, inject client frames and
 * check the links it offers against the frames it wrote back. The rest start its host on a fake
 * bus and check the libusb contexts and the relayed statuses. Signals and statuses are expected
 * only after the Qt event loop has run, so the tests serve it before they assert.
 */
#include "accessory/UsbStatusRecorder.h"
#include "support/ConfigManager.h"
#include "support/FakeUsbPipe.h"
#include "support/WaitUntil.h"
#include "support/fakeusb/FakeUsbBus.h"
#include "usb/UsbLogCapture.h"
#include "usb/UsbSessionFixture.h"

#include "usb/UsbLink.h"
#include "usb/UsbLinkListener.h"
#include "usb/UsbStatus.h"

#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libusb.h>

#include <memory>
#include <string>
#include <vector>

namespace Vonari {
namespace {

const std::string kHelloAckPayload = hexBytes("020001000000");

// A listener whose host is never started: the tests hand it pipes of their own.
class UsbLinkListenerTest : public testing::Test
{
protected:
    UsbLinkListenerTest()
    {
        // Counts announcements, not usable links: a session that ends before it is taken stays
        // counted.
        QObject::connect(&listener, &ILinkListener::newConnection, [this] { ++connections; });
    }

    std::shared_ptr<FakeUsbPipe> openPipe()
    {
        // The test keeps its share of the pipe, so it can still inject bytes and read the writes
        // after a newer pipe has replaced this one.
        auto pipe = std::make_shared<FakeUsbPipe>();
        listener.onPipeReady(pipe);
        return pipe;
    }

    // The client's bytes, in one read, taken in and their reports served by the time this
    // returns.
    void feed(FakeUsbPipe& pipe, const std::string& bytes)
    {
        pipe.inject(bytes);
        // Settling comes first because processEvents serves only what has been posted by then. A
        // failed ASSERT leaves just this helper, and the calling test goes on.
        ASSERT_TRUE(pipe.settle());
        QCoreApplication::processEvents();
    }

    // Declared before the listener, so the log level holds through the listener's construction and
    // destruction.
    UsbLogLevelScope quiet{0};
    UsbLinkListener listener{Clock::steady()};
    int connections = 0;
};

TEST_F(UsbLinkListenerTest, AClientSessionWaitsUntilTakenAndOneThatEndsFirstIsDropped)
{
    const std::shared_ptr<FakeUsbPipe> pipe = openPipe();
    EXPECT_EQ(listener.nextPendingConnection(), nullptr);

    feed(*pipe, helloFrame(0));
    EXPECT_EQ(connections, 1);
    // The client's Goodbye ends the session but not the pipe, which carries the next Hello below.
    feed(*pipe, usbFrame(kGoodbye, ""));
    EXPECT_EQ(listener.nextPendingConnection(), nullptr);

    feed(*pipe, helloFrame(0));
    EXPECT_EQ(connections, 2);
    // The caller owns the link it takes, hence the unique_ptr.
    const std::unique_ptr<ILink> link(listener.nextPendingConnection());
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->isConnected());
    EXPECT_EQ(link->peerAddress(), "USB");
    EXPECT_EQ(listener.nextPendingConnection(), nullptr);
    // One HelloAck per Hello and nothing else: the client's Goodbye gets no reply.
    EXPECT_EQ(framesOf(pipe->writes()),
              (std::vector<UsbFrameRecord>{{kHelloAck, kHelloAckPayload},
                                           {kHelloAck, kHelloAckPayload}}));
}

// A new pipe ends the session on the old one with a Goodbye (shutdown), whether or not the
// server had taken its link, and serves the tablet's next Hello on the new one.
TEST_F(UsbLinkListenerTest, ANewPipeEndsTheOldSessionWithAGoodbyeAndServesOnTheNewOne)
{
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "link taken" : "link pending");
        const std::shared_ptr<FakeUsbPipe> first = openPipe();
        feed(*first, helloFrame(0));
        // In the pending pass the link stays with the listener, and the null check below shows
        // that the new pipe dropped it.
        std::unique_ptr<ILink> oldLink(taken ? listener.nextPendingConnection() : nullptr);

        const std::shared_ptr<FakeUsbPipe> second = openPipe();
        // Nothing is settled or served after openPipe, so the Goodbye must already be written when
        // onPipeReady returns.
        EXPECT_EQ(framesOf(first->writes()),
                  (std::vector<UsbFrameRecord>{{kHelloAck, kHelloAckPayload}, {kGoodbye, "\x01"}}));
        EXPECT_EQ(listener.nextPendingConnection(), nullptr);
        if (oldLink) {
            EXPECT_FALSE(oldLink->isConnected());
            EXPECT_EQ(oldLink->write("x", 1), -1);
        }

        // A Hello arriving late on the replaced pipe must not open a session.
        feed(*first, helloFrame(0));
        EXPECT_EQ(listener.nextPendingConnection(), nullptr);
        feed(*second, helloFrame(0));
        const std::unique_ptr<ILink> newLink(listener.nextPendingConnection());
        ASSERT_NE(newLink, nullptr);
        EXPECT_TRUE(newLink->isConnected());
        EXPECT_EQ(framesOf(second->writes()),
                  (std::vector<UsbFrameRecord>{{kHelloAck, kHelloAckPayload}}));
    }
}

TEST_F(UsbLinkListenerTest, APipeThatWillNotStartIsGivenUp)
{
    // Built by hand because the failure must be set before onPipeReady sees the pipe.
    auto pipe = std::make_shared<FakeUsbPipe>();
    pipe->setStartFails(true);
    const CapturedStreams streams = captureStreams([&] { listener.onPipeReady(pipe); });
    EXPECT_THAT(streams.err, testing::HasSubstr("could not start the USB session manager"));
    // A handler left behind would keep the abandoned pipe calling into the session code.
    EXPECT_FALSE(pipe->hasReadableHandler());
}

// Only the host's status reaches the listener here; the bus stands in for libusb.
class UsbLinkListenerHostTest : public testing::Test
{
protected:
    UsbLinkListenerHostTest() { installConfigManager(); }

    UsbLogLevelScope quiet{0};
    // Members are destroyed in reverse order: the recorder goes before the listener it observes,
    // and the listener before the bus its host uses.
    FakeUsbBus bus;
    std::unique_ptr<UsbLinkListener> listener = std::make_unique<UsbLinkListener>(Clock::steady());
    UsbStatusRecorder relayed{*listener};
};

TEST_F(UsbLinkListenerHostTest, ListensOnceAndCloseStopsTheHost)
{
    EXPECT_FALSE(listener->isListening());
    EXPECT_TRUE(listener->listen(0));
    // A repeated listen succeeds without starting a second host, so the init count stays at 1.
    EXPECT_TRUE(listener->listen(0));
    EXPECT_TRUE(listener->isListening());
    EXPECT_EQ(bus.initCalls(), 1);
    EXPECT_EQ(bus.liveContexts(), 1);

    listener->close();
    EXPECT_FALSE(listener->isListening());
    EXPECT_EQ(bus.liveContexts(), 0);
    EXPECT_EQ(listener->status().state, UsbStatus::Disabled);
}

TEST_F(UsbLinkListenerHostTest, ALibusbThatCannotStartIsTheReasonAndTheStatusesArriveWhole)
{
    bus.refuseInit(LIBUSB_ERROR_NO_MEM);
    EXPECT_FALSE(listener->listen(0));
    EXPECT_FALSE(listener->isListening());
    EXPECT_EQ(listener->errorString().toStdString(), usbFaultMessage(UsbStatus::LibusbInit));

    // Must be an ASSERT, since statuses[1] is read below.
    ASSERT_TRUE(serveUntil([&] { return relayed.statuses.size() >= 2; }));
    EXPECT_EQ(relayed.states(), (std::vector<int32_t>{UsbStatus::Starting, UsbStatus::Faulted}));
    EXPECT_EQ(relayed.statuses[1].fault, UsbStatus::LibusbInit);
    EXPECT_EQ(relayed.statuses[1].detail, "libusb could not be initialised");
    EXPECT_TRUE(relayed.onMainThread);
}

} // namespace
} // namespace Vonari

#include "accessory/AccessoryIdentityScope.h"
#include "accessory/CableClient.h"
#include "accessory/UsbStatusRecorder.h"
#include "support/ConfigManager.h"
#include "support/LittleEndianRfbClient.h"
#include "support/ManualClock.h"
#include "support/PixelMismatch.h"
#include "support/ReferencePattern.h"
#include "support/ThreadCount.h"
#include "support/WaitUntil.h"
#include "support/fakeusb/FakeUsbBus.h"
#include "usb/UsbLogCapture.h"

#include "core/Server.h"
#include "core/TestPatternCapture.h"
#include "links/LaneServer.h"
#include "program/PlatformServices.h"
#include "usb/UsbAccessoryIdentity.h"
#include "usb/UsbLinkListener.h"
#include "usb/UsbStatus.h"

#include <cfgmgr32.h>
#include <gtest/gtest.h>
#include <sim/DeviceNotifications.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace Vonari {
namespace {

// Long enough never to run out on a loaded machine; a passing test never waits it out. The
// system's notification tells the host of a replugged tablet at once; without it the host
// would find it at its next look, two seconds on.
constexpr int kPatienceMs = 15000;
constexpr int32_t kRawEncoding = 0;
// Updates a client may read before the moved checkerboard must have reached it whole.
constexpr int kUpdatesToSettle = 10;

// What a tablet plugged in in its normal mode goes through until its accessory pipe is open.
const std::vector<int32_t> kPlugInStates = {UsbStatus::Probing,       UsbStatus::Switching,
                                            UsbStatus::WaitingReenum, UsbStatus::Opening,
                                            UsbStatus::Ready};

// The pattern as the server's capture draws it after that many ticks.
Image patternAt(int ticks)
{
    return referencePatternPictures(ticks + 1).back();
}

// A server on the test pattern, whose capture clock stands still unless the test moves it,
// with the USB listener alone; the fake bus stands in for libusb, the system's device
// notifications are there, and a tablet is plugged in before the server starts.
class UsbServing : public testing::Test
{
protected:
    UsbServing()
    {
        installConfigManager();
        ServerSettings settings;
        settings.session.productProtocol = true;
        ServerPlatform platform = platformServices(Clock::steady());
        platform.createCapture = [this](const SharedCaptureTarget&) {
            return std::make_unique<TestPatternCapture>(kReferencePatternWidth,
                                                        kReferencePatternHeight, patternClock);
        };
        server = std::make_unique<Server>(platform, settings, lanes, Server::kDefaultPort,
                                          Clock::steady());
        auto* listener = new UsbLinkListener(Clock::steady());
        relayed = std::make_unique<UsbStatusRecorder>(*listener);
        server->addListener(listener);
    }

    // Runs the client's part on a thread of its own while this thread serves the server's
    // and the listener's queued work; the part's own waits are bounded.
    template <typename Part>
    bool whileServing(Part part)
    {
        std::future<bool> done = std::async(std::launch::async, part);
        serveUntil(
            [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            3 * kPatienceMs);
        return done.get();
    }

    // Until the host has opened the tablet's accessory pipe and the listener has started it.
    bool waitForPipe()
    {
        return serveUntil([&] { return tablet.pendingTransfers(FakeEndpoint::In) > 0; },
                          kPatienceMs);
    }

    // A client session from the Hello on: the handshake, Raw only, and one whole picture.
    static bool openSessionAndReadPicture(CableClient& cable, LittleEndianRfbClient& client)
    {
        cable.hello();
        if (!client.greet())
            return false;
        client.setEncodings({kRawEncoding});
        client.requestUpdate(false);
        return client.readUpdate();
    }

    static void expectPicture(const LittleEndianRfbClient& client, const Image& picture)
    {
        EXPECT_EQ(client.width(), kReferencePatternWidth);
        EXPECT_EQ(client.height(), kReferencePatternHeight);
        EXPECT_EQ(client.desktopName(), "Vonari");
        EXPECT_EQ(firstPixelMismatch(client.framebuffer(), picture, {kWholeReferencePattern}), "");
    }

    UsbLogLevelScope quiet{0};
    AccessoryIdentityScope identity{"Test Bench 7", "bench-host"};
    FakeUsbBus bus;
    FakeTablet& tablet = bus.plug();
    ManualClock patternClock;
    LaneServer lanes{Clock::steady()};
    std::unique_ptr<Server> server; // it goes before the bus, with the host and its libusb
    std::unique_ptr<UsbStatusRecorder> relayed;
};

TEST_F(UsbServing, ATabletPluggedInRunsAWholeRfbSessionInsideDataFrames)
{
    ASSERT_TRUE(server->start());
    ASSERT_TRUE(waitForPipe());
    EXPECT_TRUE(tablet.inAccessoryMode());
    EXPECT_EQ(tablet.identity()[kAccessoryDescriptionIndex], "Test Bench 7");
    EXPECT_EQ(tablet.identity()[kAccessorySerialIndex], "bench-host");

    CableClient cable(tablet);
    LittleEndianRfbClient client(cable);
    ASSERT_TRUE(whileServing([&] { return openSessionAndReadPicture(cable, client); }));
    EXPECT_EQ(cable.controlFrames(), std::vector<uint8_t>{kHelloAck});
    EXPECT_EQ(client.pixelFormat(), kFrameFormat);
    expectPicture(client, patternAt(0));
    EXPECT_EQ(server->sessionCount(), 1);

    // The checkerboard moves one step: an incremental request brings it.
    patternClock.advance(TestPatternCapture::kTickNs);
    const Image moved = patternAt(1);
    ASSERT_TRUE(whileServing([&] {
        client.requestUpdate(true);
        for (int update = 0; update < kUpdatesToSettle; ++update) {
            if (!client.readUpdate())
                return false;
            if (firstPixelMismatch(client.framebuffer(), moved, {kWholeReferencePattern}).empty())
                return true;
            client.requestUpdate(true);
        }
        return false;
    }));

    std::vector<int32_t> expected{UsbStatus::Starting};
    expected.insert(expected.end(), kPlugInStates.begin(), kPlugInStates.end());
    EXPECT_EQ(relayed->states(), expected);
    EXPECT_TRUE(relayed->onMainThread);
    EXPECT_EQ(relayed->statuses.back().vid, 0x18D1);
    EXPECT_EQ(relayed->statuses.back().pid, 0x2D01);
    EXPECT_EQ(relayed->statuses.back().serial, "R52T30FAKE");
}

TEST_F(UsbServing, UnpluggedMidUpdateThenPluggedInAgainServesAFreshSessionWithNothingLeftOfTheOld)
{
    ASSERT_TRUE(server->start());
    ASSERT_TRUE(waitForPipe());
    const int withoutSession = threadCount();
    {
        CableClient cable(tablet);
        LittleEndianRfbClient client(cable);
        ASSERT_TRUE(whileServing([&] { return openSessionAndReadPicture(cable, client); }));
        expectPicture(client, patternAt(0));
        // One thread for the client session; nothing else on the cable's side is per session.
        EXPECT_TRUE(threadsReturnTo(withoutSession + 1));

        // The next whole picture leaves in transfers that the tablet holds; one of them
        // arrives, then the cable goes.
        tablet.holdHostWrites(true);
        ASSERT_TRUE(whileServing([&] {
            client.requestUpdate(false);
            return true;
        }));
        ASSERT_TRUE(serveUntil([&] { return tablet.pendingTransfers(FakeEndpoint::Out) > 0; }));
        EXPECT_TRUE(tablet.finishPending(FakeEndpoint::Out, LIBUSB_TRANSFER_COMPLETED));
        tablet.unplug();

        // The session, its thread, the pipe with its handle and transfers, and the session
        // manager that held the pipe are all gone; the host looks for the tablet again. Its
        // status reaches this thread through the event loop, so it is waited for too.
        EXPECT_TRUE(serveUntil(
            [&] {
                return server->sessionCount() == 0 && bus.openHandles() == 0
                    && bus.unfreedAllocations() == 0
                    && relayed->statuses.back().state == UsbStatus::Searching;
            },
            kPatienceMs));
        EXPECT_TRUE(threadsReturnTo(withoutSession));
        EXPECT_EQ(relayed->statuses.back().state, UsbStatus::Searching);

        // The part of the picture that arrived ends mid-frame; the new session starts clean.
        tablet.takeFromHost();
        tablet.holdHostWrites(false);
        tablet.plugIn();
        sim::fireDeviceNotification(CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL);
        ASSERT_TRUE(waitForPipe());
        CableClient freshCable(tablet);
        LittleEndianRfbClient freshClient(freshCable);
        ASSERT_TRUE(
            whileServing([&] { return openSessionAndReadPicture(freshCable, freshClient); }));
        expectPicture(freshClient, patternAt(0));
        EXPECT_EQ(freshCable.controlFrames(), std::vector<uint8_t>{kHelloAck});
        EXPECT_EQ(server->sessionCount(), 1);
        EXPECT_EQ(bus.openHandles(), 1);
        EXPECT_TRUE(threadsReturnTo(withoutSession + 1));
    }

    std::vector<int32_t> expected{UsbStatus::Starting};
    expected.insert(expected.end(), kPlugInStates.begin(), kPlugInStates.end());
    expected.push_back(UsbStatus::Searching);
    expected.insert(expected.end(), kPlugInStates.begin(), kPlugInStates.end());
    EXPECT_EQ(relayed->states(), expected);
    EXPECT_TRUE(relayed->onMainThread);
}

} // namespace
} // namespace Vonari

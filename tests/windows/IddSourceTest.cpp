/*
 * Runs the capture source, and once its frame client alone, against a composed desktop and checks
 * the frames, log lines and open handles that result. A fixture owns the desktop, log, target,
 * clock and source; a test composes, starts the source and then grabs in a loop, because one grab
 * may end without a frame. Some tests open the ring's slots through a Direct3D device of their
 * own, to hold or abandon a slot between the driver's publishing and the client's taking. The
 * closing table of failures does without the fixture, as each row needs a reset machine and a
 * fault arranged before the start.
 */
#include "windows/IddSource.h"

#include "VirtualDisplayDesktop.h"
#include "base/MutexLock.h"
#include "core/SharedCaptureTarget.h"
#include "support/Accounts.h"
#include "support/LogCapture.h"
#include "support/MachineClock.h"
#include "support/ManualClock.h"
#include "windows/CaptureSourceChoice.h"
#include "windows/IddFrameClient.h"

#include <sim/Displays.h>
#include <sim/Security.h>
#include <sysinfoapi.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

// The virtual-display capture source and its frame client against the real driver on the
// simulated machine: frames of a desktop the test composes, the ring's life, the slots' keyed
// mutexes, the render adapter, and every way in which the channel can fail.

namespace Vonari {
namespace {

using Lines = std::vector<std::string>;

// The line of a subscription to the ring the driver answered last; ring ids are unique in the
// process, the first being 1.
std::string capturingLine(const VirtualDisplayDesktop& desktop)
{
    // Describes the newest ring at the moment of the call. A test that needs the line of an
    // earlier ring has to build it before the driver makes the next one. The slot count is fixed
    // text, while the size and id come from the driver's answer.
    const FrameRingInfo ring = desktop.lastRing();
    return "capturing " + std::to_string(ring.width) + "x" + std::to_string(ring.height)
           + " from the virtual display driver (3 slots, ring " + std::to_string(ring.ringId)
           + ")";
}
// Simulated milliseconds a test waits for the driver at most.
constexpr ULONGLONG kPatienceMs = 20'000;

// One grab's frame as the callback saw it.
struct GrabbedFrame
{
    // Copied with its pointers as they stood during the callback. Afterwards the tests only
    // compare those with null; rectangles and pixels are read from the two copies below.
    Grab grab;
    std::vector<Rect> dirty;
    std::vector<uint8_t> pixels;
};

// The size is compared first, so an empty or short read fails instead of passing because no byte
// differs. A 100 x 100 frame, for instance, must be 40,000 bytes.
bool allBytes(const std::vector<uint8_t>& pixels, size_t size, uint8_t fill)
{
    return pixels.size() == size
           && std::ranges::all_of(pixels, [fill](uint8_t p) { return p == fill; });
}

// Nothing is started at set-up, so a test can first arrange displays, a render adapter or an empty
// desktop. A failed ASSERT in a helper leaves only that helper, hence the ASSERT_NO_FATAL_FAILURE
// around the calls to the void ones.
class IddSourceTest : public testing::Test
{
protected:

    // The composed desktop at 1920 x 1080 and a started source on it.
    void startOnComposedDesktop()
    {
        desktop.plugIn();
        desktop.composeWhole(1920, 1080, 1);
        // Comes after the composing, because a start fails when the driver has no frames to give.
        ASSERT_TRUE(source.start()) << log.errors();
    }

    // ... and the frame the desktop was composed with taken.
    void startAndTakeTheFirstFrame()
    {
        ASSERT_NO_FATAL_FAILURE(startOnComposedDesktop());
        GrabbedFrame first;
        // With this frame out of the way, the next one grabbed is the one the test composes
        // itself.
        ASSERT_TRUE(grabFrame(first));
    }

    // A desktop frame composed and grabbed, with every byte of it as composed.
    GrabbedFrame composeAndGrab(UINT width, UINT height, uint8_t fill, std::vector<RECT> dirty)
    {
        // Each call should use a fill unlike the previous one: the byte check then also proves
        // that the frame is the new one and not a leftover.
        desktop.compose(width, height, fill, std::move(dirty));
        GrabbedFrame frame;
        // EXPECT and not ASSERT, since a fatal assertion cannot stand in a function that returns a
        // value. After a timeout the returned frame is therefore empty, and the test goes on.
        EXPECT_TRUE(grabFrame(frame));
        EXPECT_TRUE(allBytes(frame.pixels, size_t(width) * height * 4, fill));
        return frame;
    }

    // Grabs until the callback sees a frame; false when none came in time.
    bool grabFrame(GrabbedFrame& frame, bool accept = true)
    {
        bool called = false;
        const FrameCallback keep = [&](const Grab& grab) {
            // Set before the answer is given, so that a refused frame ends the loop just as an
            // accepted one does.
            called = true;
            frame.grab = grab;
            // With no rectangles the pointer is null and the count 0, which makes a valid empty
            // range.
            frame.dirty.assign(grab.dirty, grab.dirty + grab.dirtyCount);
            // Read within the callback, while the slot is still the client's; once the grab is
            // over the slot has been given back and the driver may draw into it.
            frame.pixels = sim::texturePixels(grab.texture);
            return accept;
        };
        const ULONGLONG deadline = GetTickCount64() + kPatienceMs;
        while (!called && GetTickCount64() < deadline) {
            const int32_t result = source.grab(keep);
            // A grab that never reached the callback and one whose frame was refused must both
            // report kNoFrame. Only a frame seen and accepted counts as taken.
            EXPECT_EQ(result, called && accept ? ICaptureSource::kFrameTaken
                                               : ICaptureSource::kNoFrame);
        }
        return called;
    }

    // Grabs until the condition holds, failing on any frame.
    bool grabUntil(const std::function<bool()>& condition)
    {
        const FrameCallback refuse = [](const Grab&) {
            // A non-fatal failure: the loop runs on to its condition, but the test is already
            // marked as failed.
            ADD_FAILURE() << "a frame came";
            return false;
        };
        const ULONGLONG deadline = GetTickCount64() + kPatienceMs;
        // The condition is tested before each grab, so a frame that follows the awaited change is
        // left for the test to take. The grabs themselves are what let the source notice the
        // change.
        while (!condition() && GetTickCount64() < deadline)
            EXPECT_EQ(source.grab(refuse), ICaptureSource::kNoFrame);
        // Evaluated once more, so a condition met by the very last grab still counts. It must
        // therefore bear being called repeatedly.
        return condition();
    }

    VirtualDisplayDesktop desktop;
    LogCapture log;
    SharedCaptureTarget target; // the primary until a test follows another
    MachineClock clock;
    // Declared last because it is handed the target and the clock: members are built in order and
    // destroyed in reverse, so both are there for the whole life of the source.
    IddSource source{target, clock};
};

TEST_F(IddSourceTest, AComposedDesktopArrivesAsTheSlotsTexturesWithTheirRectangles)
{
    ASSERT_NO_FATAL_FAILURE(startOnComposedDesktop());
    // The size is written out here instead of being taken from the ring's record, so a ring of the
    // wrong size cannot agree with itself.
    EXPECT_EQ(log.lines(LogStream::output),
              Lines{"capturing 1920x1080 from the virtual display driver (3 slots, ring "
                    + std::to_string(desktop.lastRing().ringId) + ")"});
    EXPECT_STREQ(source.name(), "virtual display driver");
    EXPECT_NE(source.device(), nullptr);
    EXPECT_NE(source.context(), nullptr);
    int32_t width = 0;
    int32_t height = 0;
    source.size(width, height);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    const RECT rect = source.rect();
    EXPECT_EQ(rect.right - rect.left, 1920);
    EXPECT_EQ(rect.bottom - rect.top, 1080);
    EXPECT_FALSE(source.displayChanged());

    // The frame the desktop was composed with first: the whole of it.
    GrabbedFrame first;
    ASSERT_TRUE(grabFrame(first));
    EXPECT_NE(first.grab.texture, nullptr);
    EXPECT_EQ(first.grab.pixels, nullptr);
    EXPECT_EQ(first.grab.pitch, 0);
    EXPECT_EQ(first.grab.width, 1920);
    EXPECT_EQ(first.grab.height, 1080);
    EXPECT_EQ(first.grab.format, 87);
    EXPECT_EQ(first.grab.rotation, 1);
    EXPECT_TRUE(first.grab.newImage);
    EXPECT_FALSE(first.grab.cpuStable);
    EXPECT_TRUE(first.grab.damageValid);
    EXPECT_TRUE(first.grab.wholeFrame);
    EXPECT_FALSE(first.grab.unchanged);
    // An empty list beside wholeFrame means that everything changed, not that nothing did. The
    // flag has to be looked at before the list.
    EXPECT_TRUE(first.dirty.empty());
    EXPECT_TRUE(allBytes(first.pixels, 1920 * 1080 * 4, 1));

    const GrabbedFrame second =
        composeAndGrab(1920, 1080, 2, {{10, 20, 110, 220}, {500, 0, 600, 50}});
    EXPECT_FALSE(second.grab.wholeFrame);
    // The order of the edges differs: a RECT is left, top, right, bottom and a Rect is top, left,
    // bottom, right. So {10, 20, 110, 220} arrives as {20, 10, 220, 110}.
    EXPECT_EQ(second.dirty, (std::vector<Rect>{{20, 10, 220, 110}, {0, 500, 50, 600}}));

    // A frame the callback refuses is given back all the same, and the next one comes.
    desktop.compose(1920, 1080, 3, {{0, 0, 8, 8}});
    GrabbedFrame refused;
    ASSERT_TRUE(grabFrame(refused, false));
    composeAndGrab(1920, 1080, 4, {{0, 0, 8, 8}});
    EXPECT_EQ(log.errors(), "");
}

TEST_F(IddSourceTest, RectanglesAreClippedToTheRing)
{
    desktop.plugIn();
    desktop.composeWhole(100, 100, 1);
    ASSERT_TRUE(source.start());
    GrabbedFrame first;
    ASSERT_TRUE(grabFrame(first));

    // Seventy rectangles of one pixel, with left edges 0 to 69, all within the 100 pixels of
    // width. Clipping removes none of them, so only their number can turn the frame into a whole
    // one.
    std::vector<RECT> tooMany;
    for (LONG i = 0; i < 70; ++i)
        tooMany.push_back({i, 0, i + 1, 1});
    // On the 100 x 100 ring, {90, 95, 150, 120} keeps its left and top, while right and bottom are
    // cut to 100. A rectangle wholly outside disappears, and a frame left with none still arrives,
    // with an empty list and without wholeFrame.
    const struct
    {
        const char* name;
        std::vector<RECT> rects; // left, top, right, bottom
        bool wholeFrame;
        std::vector<Rect> dirty; // top, left, bottom, right
    } rows[] = {
        {"reaching before the origin", {{-5, -5, 10, 10}}, false, {{0, 0, 10, 10}}},
        {"reaching past the far edges", {{90, 95, 150, 120}}, false, {{95, 90, 100, 100}}},
        {"wholly outside beside one inside", {{200, 200, 300, 300}, {1, 2, 3, 4}}, false,
         {{2, 1, 4, 3}}},
        {"wholly outside alone", {{-20, 0, -10, 5}}, false, {}},
        {"more than a notice holds", tooMany, true, {}},
    };
    // Starts past the 1 of the first desktop and rises with each row, so no row can pass on the
    // pixels of the one before.
    uint8_t fill = 2;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const GrabbedFrame frame = composeAndGrab(100, 100, fill, row.rects);
        EXPECT_EQ(frame.grab.wholeFrame, row.wholeFrame);
        EXPECT_EQ(frame.dirty, row.dirty);
        // The pointer is null exactly when the count is 0, never a dangling or leftover list.
        EXPECT_EQ(frame.grab.dirtyCount == 0, frame.grab.dirty == nullptr);
        ++fill;
    }
}

TEST_F(IddSourceTest, AStaleNoticeGivesNoFrameAndRefreshesTheOutputRectangle)
{
    ASSERT_NO_FATAL_FAILURE(startAndTakeTheFirstFrame());
    // The virtual monitor's own target holds the name after the panel's.
    sim::Display second;
    second.deviceName = u"\\\\.\\DISPLAY3";
    second.x = 1920;
    second.width = 1280;
    second.height = 720;
    sim::addDisplay(second);
    target.set({.primary = false, .index = 1, .device = u"\\\\.\\DISPLAY3"});
    // Choosing another target does not move the rectangle by itself; the source keeps the old one
    // until something makes it look again.
    EXPECT_EQ(source.rect().left, 0);

    // Only the first notice is altered: the exchange clears the flag as it reads it. Adding 100
    // makes the notice name a ring other than the subscribed one, and later notices pass
    // untouched.
    desktop.onNotice([stale = true](FrameNotice& notice) mutable {
        if (std::exchange(stale, false))
            notice.ringId += 100;
    });
    desktop.compose(1920, 1080, 2, {{0, 0, 4, 4}});
    // No frame may come out of the stale notice, yet the grab that meets it has to bring the
    // rectangle up to date.
    EXPECT_TRUE(grabUntil([&] { return source.rect().left == 1920; }));
    // The left edge at 1920 plus the width of 1280.
    EXPECT_EQ(source.rect().right, 3200);

    // The stale notice must not have cost the subscription: the following frame arrives with its
    // rectangle and bytes.
    composeAndGrab(1920, 1080, 3, {{0, 0, 4, 4}});
    EXPECT_EQ(log.errors(), "");
}

TEST_F(IddSourceTest, AModeChangeRenewsTheSubscriptionOnTheNewRing)
{
    ASSERT_NO_FATAL_FAILURE(startAndTakeTheFirstFrame());

    // Taken before the new size is composed, as the helper would otherwise describe the second
    // ring.
    const std::string before = capturingLine(desktop);
    desktop.compose(1280, 720, 5, {{0, 0, 1280, 720}});
    int32_t width = 0;
    int32_t height = 0;
    // Stops at the first grab after which the source reports the new width. The new ring's frame
    // is then still waiting and is checked below.
    EXPECT_TRUE(grabUntil([&] {
        source.size(width, height);
        return width == 1280;
    }));
    EXPECT_EQ(height, 720);
    EXPECT_EQ(log.lines(LogStream::output),
              (Lines{before, capturingLine(desktop)}));
    // Both expected lines above were built from the driver's records; this ties the second to the
    // size that was composed. The prefix is 18 characters long.
    EXPECT_EQ(capturingLine(desktop).substr(0, 18), "capturing 1280x720");
    GrabbedFrame renewed;
    ASSERT_TRUE(grabFrame(renewed));
    EXPECT_EQ(renewed.grab.width, 1280);
    EXPECT_EQ(renewed.grab.height, 720);
    EXPECT_TRUE(allBytes(renewed.pixels, 1280 * 720 * 4, 5));
    EXPECT_EQ(log.errors(), "");
}

TEST_F(IddSourceTest, ASwapChainUnassignedLeavesNoRingAndNoError)
{
    ASSERT_NO_FATAL_FAILURE(startAndTakeTheFirstFrame());
    ASSERT_EQ(sim::unassignSwapChain(desktop.instanceId), STATUS_SUCCESS);
    // Begun at -1, so that the zeros can only have been written by the source.
    int32_t width = -1;
    int32_t height = -1;
    EXPECT_TRUE(grabUntil([&] {
        source.size(width, height);
        return width == 0;
    }));
    EXPECT_EQ(height, 0);
    // Losing the ring empties the size but keeps the device, and no second capturing line is
    // logged.
    EXPECT_NE(source.device(), nullptr);
    EXPECT_EQ(log.lines(LogStream::output).size(), 1u);
    EXPECT_EQ(log.errors(), "");
}

TEST_F(IddSourceTest, StartingWithNothingComposedFailsAfterTwoSeconds)
{
    desktop.plugIn();
    const ULONGLONG started = GetTickCount64();
    EXPECT_FALSE(source.start());
    const ULONGLONG waited = GetTickCount64() - started;
    EXPECT_GE(waited, 2000u);
    // A second full wait of two seconds would reach 4000 and fail here.
    EXPECT_LT(waited, 4000u);
    EXPECT_EQ(log.lines(LogStream::error),
              Lines{"the virtual display driver has no frames to give;"
                    " nothing is being composited to it"});
    EXPECT_EQ(source.device(), nullptr);
}

// A clock that moves on by a tenth of a second each time it is read.
class SteppingClock final : public Clock
{
public:
    // Steps first and then returns, so the readings are 100 ms, 200 ms and so on. Twenty steps
    // make up the two seconds.
    int64_t nowNs() override { return nowNs_ += 100'000'000; }
    // Returns at once without letting time pass; only readings of the clock bring a waiting loop
    // nearer to its deadline.
    void wait(MutexLock&, std::condition_variable&, int64_t, int64_t) override {}

private:
    int64_t nowNs_ = 0;
};

// The two seconds are the handed clock's, not the machine's.
TEST_F(IddSourceTest, TheFirstRingIsAwaitedOnTheHandedClock)
{
    desktop.plugIn();
    SteppingClock stepping;
    IddSource stepped(target, stepping);
    const ULONGLONG started = GetTickCount64();
    EXPECT_FALSE(stepped.start());
    // Two seconds pass on the stepping clock while the machine's own moves by less than one, which
    // a wait measured by the machine could not manage.
    EXPECT_LT(GetTickCount64() - started, 1000u);
    EXPECT_EQ(log.lines(LogStream::error),
              Lines{"the virtual display driver has no frames to give;"
                    " nothing is being composited to it"});
}

// On a clock that stands still the wait lasts until the test moves it past the two seconds.
TEST_F(IddSourceTest, TheWaitForTheFirstRingRunsOnTheHandedClock)
{
    using namespace std::chrono_literals;
    desktop.plugIn();
    ManualClock standing;
    IddSource waiting(target, standing);
    // Runs on a thread of its own, because the start blocks until this one moves the clock. The
    // future is declared after the clock and the source, and its destructor waits for the thread,
    // so both outlive the references the lambda holds.
    std::future<bool> started = std::async(std::launch::async, [&] { return waiting.start(); });
    EXPECT_TRUE(standing.settle());
    standing.advance(1999ms);
    EXPECT_TRUE(standing.settle());
    // A timeout of zero only asks whether the result is there. At 1999 ms the start must still be
    // waiting.
    EXPECT_EQ(started.wait_for(0s), std::future_status::timeout);
    standing.advance(1ms);
    // The last millisecond makes it 2000. Were the deadline not reached by that, this call would
    // never return.
    EXPECT_FALSE(started.get());
    EXPECT_EQ(log.lines(LogStream::error),
              Lines{"the virtual display driver has no frames to give;"
                    " nothing is being composited to it"});
}

TEST_F(IddSourceTest, TheLostChannelIsReportedOnceAndNeverRecovered)
{
    ASSERT_NO_FATAL_FAILURE(startAndTakeTheFirstFrame());
    sim::removeStartedDevice(desktop.instanceId);
    const FrameCallback refuse = [](const Grab&) {
        ADD_FAILURE() << "a frame came";
        return false;
    };
    // Several grabs on the dead channel, to show that the later ones add no line to the first.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(source.grab(refuse), ICaptureSource::kNoFrame);
    EXPECT_EQ(log.lines(LogStream::error), Lines{"lost the virtual display frame channel"});
}

TEST_F(IddSourceTest, TheIddChoiceStartsThisSourceWhenTheVirtualDisplayIsUp)
{
    desktop.plugIn();
    desktop.composeWhole(1920, 1080, 1);
    const std::unique_ptr<ICaptureSource> chosen =
        chooseCaptureSource({.captureBackend = CaptureBackend::Idd}, target, clock);
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen->name(), "virtual display driver");
    EXPECT_EQ(log.lines(LogStream::output),
              (Lines{"capturing from the virtual display driver, as asked",
                     capturingLine(desktop)}));
    EXPECT_EQ(log.errors(), "");
}

TEST_F(IddSourceTest, TheDeviceIsMadeAnewOnTheRingsRenderAdapter)
{
    sim::Display other;
    other.deviceName = u"\\\\.\\DISPLAY2";
    other.x = 1920;
    other.adapterLuid = 0x2000;
    sim::addDisplay(other);
    // Set before the desktop is composed, so that the ring is made on this adapter from the
    // beginning.
    sim::setRenderAdapter({0x2000, 0});
    ASSERT_NO_FATAL_FAILURE(startOnComposedDesktop());

    // The adapter is reached from the device by way of its DXGI interface; its LUID shows where
    // the device really lives, whatever was asked for at its creation.
    ComRef<IDXGIDevice> dxgiDevice;
    ComRef<IDXGIAdapter> adapter;
    ComRef<IDXGIAdapter1> adapter1;
    ASSERT_EQ(source.device()->QueryInterface(IID_PPV_ARGS(dxgiDevice.put())), S_OK);
    ASSERT_EQ(dxgiDevice->GetAdapter(adapter.put()), S_OK);
    ASSERT_EQ(adapter->QueryInterface(IID_PPV_ARGS(adapter1.put())), S_OK);
    DXGI_ADAPTER_DESC1 desc{};
    ASSERT_EQ(adapter1->GetDesc1(&desc), S_OK);
    EXPECT_EQ(desc.AdapterLuid.LowPart, 0x2000u);
    // The default adapter first, then the render adapter; the frame loop's device is the
    // driver's own.
    std::vector<D3D_DRIVER_TYPE> types;
    // Direct3D wants the type UNKNOWN when an adapter is named and takes HARDWARE with the default
    // one, so the types alone tell the two kinds of request apart.
    for (const sim::DeviceRequest& request : sim::deviceRequests())
        types.push_back(request.driverType);
    EXPECT_EQ(types, (std::vector<D3D_DRIVER_TYPE>{D3D_DRIVER_TYPE_UNKNOWN,
                                                   D3D_DRIVER_TYPE_HARDWARE,
                                                   D3D_DRIVER_TYPE_UNKNOWN}));
    GrabbedFrame first;
    ASSERT_TRUE(grabFrame(first));
    EXPECT_TRUE(allBytes(first.pixels, 1920 * 1080 * 4, 1));
}

// The keyed mutexes of the ring's slots, as a reader of the test's opens them.
class RingSlotViews
{
public:
    explicit RingSlotViews(const VirtualDisplayDesktop& desktop)
    {
        // EXPECT throughout, since fatal assertions cannot be used in a constructor. The device is
        // separate from the client's, so the views compete for the mutexes as another reader
        // would.
        EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                    D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                                    D3D11_SDK_VERSION, device.put(), nullptr, nullptr),
                  S_OK);
        ComRef<ID3D11Device1> device1;
        EXPECT_EQ(device->QueryInterface(IID_PPV_ARGS(device1.put())), S_OK);
        // Opens the slots of the newest ring as it is now. When the driver has made another ring,
        // these views still belong to the old one and a new object is needed.
        for (uint32_t i = 0; i < desktop.lastRing().slotCount; ++i) {
            views.push_back(desktop.openSlot(*device1.get(), i));
            mutexes.emplace_back();
            EXPECT_EQ(views.back()->QueryInterface(IID_PPV_ARGS(mutexes.back().put())), S_OK);
        }
    }

    // Takes the slot the driver published and keeps it; its index, -1 when none is.
    int takePublished()
    {
        // Compared with S_OK itself: a timeout comes back as WAIT_TIMEOUT, which SUCCEEDED would
        // count as success. The zero wait makes this a mere try, so callers repeat it until the
        // driver has published.
        for (size_t i = 0; i < mutexes.size(); ++i)
            if (mutexes[i]->AcquireSync(kIddSlotKeyPublished, 0) == S_OK)
                return int(i);
        return -1;
    }

    // Slots that neither key takes now: those somebody holds.
    int held()
    {
        int count = 0;
        for (ComRef<IDXGIKeyedMutex>& mutex : mutexes) {
            bool taken = false;
            // A slot at rest answers to one of the two keys, according to whether it was last
            // released as free or as published. While somebody holds it, neither works.
            for (const UINT64 key : {kIddSlotKeyFree, kIddSlotKeyPublished})
                if (!taken && mutex->AcquireSync(key, 0) == S_OK) {
                    // Released with the key it was taken by, so counting leaves the slot as it was
                    // found, published or free.
                    EXPECT_EQ(mutex->ReleaseSync(key), S_OK);
                    taken = true;
                }
            count += taken ? 0 : 1;
        }
        return count;
    }

    ComRef<ID3D11Device> device;
    std::vector<ComRef<ID3D11Texture2D>> views;
    // Each mutex has the index of its view, so the result of takePublished serves for both.
    std::vector<ComRef<IDXGIKeyedMutex>> mutexes;
};

TEST_F(IddSourceTest, ASlotHeldPastTheTakeTimeGivesNoFrameAndANewRequestFollows)
{
    ASSERT_NO_FATAL_FAILURE(startAndTakeTheFirstFrame());
    RingSlotViews ringSlots(desktop);
    desktop.compose(1920, 1080, 2, {{0, 0, 4, 4}});
    int slot = -1;
    // The driver publishes in its own time, so the take is retried. The first frame was already
    // consumed, which leaves the frame with fill 2 as the one caught here, ahead of the client.
    ASSERT_TRUE(waitUntil([&] { return (slot = ringSlots.takePublished()) >= 0; }, 10'000));

    const FrameCallback refuse = [](const Grab&) {
        ADD_FAILURE() << "a held slot was read";
        return false;
    };
    const ULONGLONG started = GetTickCount64();
    EXPECT_EQ(source.grab(refuse), ICaptureSource::kNoFrame);
    // The client must have waited out its whole time for the slot before giving up, not turned
    // away at the first refusal.
    EXPECT_GE(GetTickCount64() - started, ULONGLONG(kIddServerAcquireMs));
    // Handed back as free and not as published: the frame in it is gone, and the driver can fill
    // the slot again.
    EXPECT_EQ(ringSlots.mutexes[size_t(slot)]->ReleaseSync(kIddSlotKeyFree), S_OK);

    composeAndGrab(1920, 1080, 3, {{0, 0, 4, 4}});
}

// The reader of a slot went away holding it: the client reads nothing from it and opens the
// driver's slots afresh; the next frame comes in the ring the driver makes anew once it meets
// the abandoned slot.
TEST_F(IddSourceTest, AnAbandonedSlotIsNotReadAndTheNextFrameComesInANewRing)
{
    ASSERT_NO_FATAL_FAILURE(startAndTakeTheFirstFrame());
    const uint32_t firstRing = desktop.lastRing().ringId;
    RingSlotViews ringSlots(desktop);
    desktop.compose(1920, 1080, 2, {{0, 0, 4, 4}});
    int slot = -1;
    ASSERT_TRUE(waitUntil([&] { return (slot = ringSlots.takePublished()) >= 0; }, 10'000));
    // Done while the test holds the slot, so the next to acquire it learns that its holder
    // vanished.
    sim::abandonKeyedMutex(ringSlots.views[size_t(slot)].get());

    const FrameCallback refuse = [](const Grab&) {
        ADD_FAILURE() << "an abandoned slot was read";
        return false;
    };
    EXPECT_EQ(source.grab(refuse), ICaptureSource::kNoFrame);
    composeAndGrab(1920, 1080, 3, {{0, 0, 4, 4}});
    // Ring ids rise, so a greater one proves that the driver made a new ring and did not go on
    // with the old.
    EXPECT_GT(desktop.lastRing().ringId, firstRing);
    EXPECT_EQ(log.errors(), "");
}

// The capture restarts (another display chosen, the capture asked for afresh) over a desktop
// that has stopped changing: the new source gets a ring at once, and the desktop as it is.
TEST_F(IddSourceTest, ARestartOverAStillDesktopGetsTheRingAndTheCurrentFrame)
{
    ASSERT_NO_FATAL_FAILURE(startAndTakeTheFirstFrame());
    composeAndGrab(1920, 1080, 2, {{0, 0, 4, 4}});
    // Nothing is composed between the rounds. The second shows that a source once restarted can be
    // restarted again.
    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE(restart);
        source.stop();
        ASSERT_TRUE(source.start()) << log.errors();
        GrabbedFrame frame;
        ASSERT_TRUE(grabFrame(frame));
        // The last change touched only a 4 x 4 corner, but a new subscriber has no earlier picture
        // to patch, so the frame must count as whole.
        EXPECT_TRUE(frame.grab.wholeFrame);
        EXPECT_TRUE(allBytes(frame.pixels, size_t(1920) * 1080 * 4, 2));
    }
    EXPECT_EQ(log.errors(), "");
}

TEST_F(IddSourceTest, EveryWayOutOfTheClientGivesTheHeldSlotBack)
{
    desktop.plugIn();
    desktop.composeWhole(1920, 1080, 1);
    // Used without the source around it, because a source gives the slot back before its grab
    // returns, while here the frame stays held until the way out is taken.
    IddFrameClient client;
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(client.subscribe());
    const struct
    {
        const char* name;
        std::function<void()> leave;
    } ways[] = {
        {"renewed subscription", [&] { EXPECT_TRUE(client.subscribe()); }},
        {"close", [&] { client.close(); }},
    };
    uint8_t fill = 1;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // The first frame is the one composed at the subscription.
        if (fill > 1)
            desktop.compose(1920, 1080, fill, {{0, 0, 4, 4}});
        ++fill;
        const ULONGLONG deadline = GetTickCount64() + kPatienceMs;
        IddFrameClient::Frame frame;
        int waited = IddFrameClient::kNothing;
        while (waited != IddFrameClient::kFrame && GetTickCount64() < deadline)
            waited = client.waitFrame(8, frame);
        ASSERT_EQ(waited, IddFrameClient::kFrame);
        // Opened before leaving, so that both counts are made on the mutexes of the same ring,
        // even when the way out is a new subscription.
        RingSlotViews ringSlots(desktop);
        EXPECT_EQ(ringSlots.held(), 1);
        way.leave();
        EXPECT_EQ(ringSlots.held(), 0);
    }
}

// Handles of the kinds the client opens; the driver opens others as it makes its ring.
size_t clientKindsOpen()
{
    return size_t(std::ranges::count_if(sim::openHandles(), [](const sim::OpenHandle& h) {
        return h.kind == "file" || h.kind == "event";
    }));
}

// Each failure on the way to the ring's slots: one line (or none) and the client closed, so
// that nothing of it is left open and another handle may subscribe.
TEST(IddSourceFailureTest, EachFailureEndsWithItsLineAndTheClientClosed)
{
    struct Row
    {
        const char* name;
        // Called once the desktop is composed and before the source starts. A handle put into the
        // second parameter stays open during the start and is closed by the loop.
        std::function<void(VirtualDisplayDesktop&, HANDLE&)> arrange;
        Lines errors;
    };
    const Row rows[] = {
        {"no interface",
         [](VirtualDisplayDesktop& desktop, HANDLE&) {
             sim::removeStartedDevice(desktop.instanceId);
         },
         {}},
        {"the open refused",
         [](VirtualDisplayDesktop&, HANDLE&) { sim::failNext("CreateFileW", ERROR_ACCESS_DENIED); },
         {"cannot open the virtual display driver for frames: 5"}},
        {"the token unreadable",
         [](VirtualDisplayDesktop&, HANDLE&) {
             sim::failNext("OpenProcessToken", ERROR_ACCESS_DENIED);
         },
         {}},
        {"another handle subscribes",
         [](VirtualDisplayDesktop& desktop, HANDLE& other) {
             // Left open on purpose: the driver serves one subscriber at a time, and this handle
             // has to hold the place while the source asks.
             other = CreateFileW(sim::interfacePathOf(desktop.instanceId).c_str(),
                                 GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
             FrameSubscribeRequest request{IDD_PROTOCOL_VERSION, 0,
                                           uint32_t(sim::processUser().size()), {}};
             std::ranges::copy(sim::processUser(), request.sid);
             FrameRingInfo ring{};
             DWORD returned = 0;
             ASSERT_TRUE(DeviceIoControl(other, IOCTL_IDD_SUBSCRIBE_FRAMES, &request,
                                         sizeof request, &ring, sizeof ring, &returned,
                                         nullptr));
         },
         {"the virtual display driver refused a frame subscription: 170"}},
        {"a reply of another version",
         [](VirtualDisplayDesktop& desktop, HANDLE&) {
             desktop.onRing([](FrameRingInfo& ring) { ring.version = 3; });
         },
         {"the virtual display driver speaks protocol 3, expected 2;"
          " frames need a matching driver"}},
        {"no device",
         [](VirtualDisplayDesktop&, HANDLE&) {
             // The HRESULT travels as a DWORD and comes out in the log in hexadecimal: E_FAIL is
             // 0x80004005.
             sim::failNext("D3D11CreateDevice", DWORD(E_FAIL));
         },
         {"D3D11CreateDevice for virtual display frames failed: 0x80004005"}},
        {"no ID3D11Device1",
         [](VirtualDisplayDesktop&, HANDLE&) {
             sim::failNext("ID3D11Device::QueryInterface", DWORD(E_NOINTERFACE));
         },
         {"this system has no ID3D11Device1; the driver's frames cannot be opened"}},
        {"a slot's name closed",
         [](VirtualDisplayDesktop& desktop, HANDLE&) {
             desktop.onRing([](FrameRingInfo& ring) {
                 // Ids begin at 1, so an answer with 0 carries no ring and is passed on unchanged.
                 // The altered name makes slot 1 fail after slot 0 has opened, so the client also
                 // has an opened slot to let go.
                 if (ring.ringId != 0)
                     ring.slotNames[1][17] = u'-';
             });
         },
         {"cannot open virtual display frame slot 1: 0x80070002"}},
        {"more slots than the record has names",
         [](VirtualDisplayDesktop& desktop, HANDLE&) {
             // Only the record's four names are read; the fourth, left empty, names nothing.
             desktop.onRing([](FrameRingInfo& ring) {
                 if (ring.ringId != 0)
                     ring.slotCount = 9;
             });
         },
         {"cannot open virtual display frame slot 3: 0x80070002"}},
        {"a user the ring was not made for",
         [](VirtualDisplayDesktop& desktop, HANDLE&) {
             desktop.onRing([](FrameRingInfo& ring) {
                 // The user changes only when the answer with the ring is on its way. The slots
                 // were made for the earlier user, so already the first of them is refused.
                 if (ring.ringId != 0)
                     sim::setProcessUser(kStrangerSid);
             });
         },
         {"cannot open virtual display frame slot 0: 0x80070005"}},
        {"a slot without a keyed mutex",
         [](VirtualDisplayDesktop& desktop, HANDLE&) {
             // The open asks the texture once for itself, then the client for its mutex.
             desktop.onRing([](FrameRingInfo& ring) {
                 if (ring.ringId != 0)
                     sim::failNext("ID3D11Texture2D::QueryInterface", DWORD(E_NOINTERFACE), 2);
             });
         },
         {"virtual display frame slot 0 has no keyed mutex"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what the previous row arranged, and has to precede the desktop, which is set up
        // on the machine it resets.
        sim::reset();
        VirtualDisplayDesktop desktop;
        desktop.plugIn();
        desktop.composeWhole(1920, 1080, 1);
        HANDLE other = INVALID_HANDLE_VALUE;
        row.arrange(desktop, other);
        // Counted after the arranging, so that a competing handle belongs to the base and is not
        // taken for a leak.
        const size_t openBefore = clientKindsOpen();
        // Begun only now, so that the log holds nothing but what the start and the closing write.
        LogCapture log;
        {
            const SharedCaptureTarget primary;
            MachineClock clock;
            IddSource source(primary, clock);
            EXPECT_FALSE(source.start());
            EXPECT_EQ(source.device(), nullptr);
            // Checked while the source still exists: the failed start itself must have closed
            // everything, without help from the destructor.
            EXPECT_EQ(clientKindsOpen(), openBefore);
        }
        EXPECT_EQ(log.lines(LogStream::error), row.errors);
        EXPECT_EQ(log.output(), "");
        if (other != INVALID_HANDLE_VALUE)
            CloseHandle(other);
    }
}

} // namespace
} // namespace Vonari

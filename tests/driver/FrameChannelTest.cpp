/*
 * Drives a device's frame channel from both ends. The client end sends subscriptions and
 * next-frame requests through device handles; the frame end calls ensureRing, addDirtyRects,
 * publish, publishProtected and resetRing directly. A request is either answered at once, refused,
 * or kept until a frame or a ring change completes it. Slots pass between the ends through keyed
 * mutexes: publishing hands a slot to the client, and reading it hands it back as free. The last
 * test runs both ends on separate threads.
 */
#include "FrameChannel.h"
#include "FrameRequests.h"
#include "HostedDriver.h"
#include "RingSlots.h"
#include "support/Accounts.h"
#include "support/AllocationCount.h"
#include "support/TextureDesc.h"
#include "windows/ComRef.h"

#include <d3d11_1.h>
#include <dxgi1_2.h>
#include <fileapi.h>
#include <ioapiset.h>
#include <ntstatus.h>
#include <sim/Direct3D.h>
#include <sim/EventLog.h>
#include <sim/Machine.h>
#include <sim/Security.h>
#include <synchapi.h>
#include <winbase.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// The driver's frame channel as the server's frame client meets it: overlapped requests on
// handles to the device's interface, with the test playing the frame loop through the
// channel's own calls and reading the slots' pixels through textures opened by name.

namespace Vonari {
namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;
constexpr LUID kRenderLuid{0x1234, 7};

FrameRect rect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return {left, top, right, bottom};
}

// Holds one current device with two handles, plus two Direct3D devices: one stands for the
// renderer, the other for the server that opens slots by name. Tests that need more devices call
// startDevice again.
class FrameChannelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process runs as the user whose SID is sent with a subscription, so opening a slot by
        // name is permitted unless a test switches the user.
        sim::setProcessUser(kSubscriberSid);
        startDevice();
    }

    // Whatever is still open goes: the handles, then the devices with their rings.
    void TearDown() override
    {
        for (const HANDLE file : opened)
            CloseHandle(file);
        for (const std::u16string& started : devices)
            sim::removeStartedDevice(started);
    }

    // A device of its own with two handles on it.
    void startDevice()
    {
        // Replaces the current device, channel and handles. Earlier ones stay in the two lists,
        // from which TearDown releases them.
        instanceId = startIddDevice();
        devices.push_back(instanceId);
        // Points into the device's own state, so it is valid only while that device is started.
        channel = &startedIddDevice(instanceId)->frameChannel();
        client = open();
        other = open();
    }

    HANDLE open()
    {
        const std::u16string path = sim::interfacePathOf(instanceId);
        // Overlapped, so that a next-frame request can stay pending while the test goes on.
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        // The thread test calls open from two client threads at once.
        const std::lock_guard guard(openedLock);
        opened.push_back(file);
        return file;
    }

    static Subscription subscribe(HANDLE file, uint32_t slotsWanted = 0,
                                  const std::vector<uint8_t>& sid = kSubscriberSid,
                                  uint32_t version = IDD_PROTOCOL_VERSION)
    {
        return subscribeFrames(file, slotsWanted, sid, version);
    }

    // The subscriber's ring at the test's size; its id.
    uint32_t subscribeWithRing(uint32_t slotsWanted = 0)
    {
        // The ring does not exist yet at the first subscription, so its reply has no names.
        // ensureRing makes it, and the renewal on the same handle then returns its id, size and
        // slot names.
        EXPECT_TRUE(subscribe(client, slotsWanted).result);
        EXPECT_TRUE(channel->ensureRing(renderDevice.get(), kRenderLuid, kWidth, kHeight));
        const Subscription renewed = subscribe(client, slotsWanted);
        ring = renewed.info;
        return ring.ringId;
    }

    // A surface on the render device filled with one byte value.
    ComRef<ID3D11Texture2D> surface(uint8_t value)
    {
        const D3D11_TEXTURE2D_DESC desc = textureDesc(kWidth, kHeight, DXGI_FORMAT_B8G8R8A8_UNORM,
                                                      D3D11_USAGE_DEFAULT,
                                                      D3D11_BIND_RENDER_TARGET, 0);
        ComRef<ID3D11Texture2D> texture;
        EXPECT_EQ(renderDevice->CreateTexture2D(&desc, nullptr, texture.put()), S_OK);
        // A single value in all bytes lets readSlot stand for the whole picture with one number.
        const std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4, value);
        sim::setTexturePixels(texture.get(), pixels);
        return texture;
    }

    // The present time is ten times the frame number, so frame 6 is expected with 60. Returns
    // false when the channel put the frame in no slot.
    bool publish(uint8_t value, uint32_t frameNumber = 1)
    {
        const ComRef<ID3D11Texture2D> drawn = surface(value);
        ComRef<ID3D11DeviceContext> context;
        renderDevice->GetImmediateContext(context.put());
        return channel->publish(context.get(), drawn.get(), frameNumber, frameNumber * 10ull);
    }

    ComRef<ID3D11Texture2D> openSlot(int32_t slot)
    {
        // Uses the names of the last subscribeWithRing; after a reset or a new ring they are out
        // of date.
        return openRingSlot(serverDevice.get(), ring, slot);
    }

    // Also gives the slot back to the driver as free, which several tests rely on to make room for
    // the next frame.
    uint8_t readSlot(int32_t slot) { return readRingSlot(serverDevice.get(), ring, slot); }

    // Whether the driver could take the slot at once, as free.
    bool slotIsFree(int32_t slot)
    {
        const ComRef<ID3D11Texture2D> opened = openSlot(slot);
        ComRef<IDXGIKeyedMutex> mutex;
        EXPECT_EQ(opened->QueryInterface(IID_PPV_ARGS(mutex.put())), S_OK);
        // A timeout of 0 asks without waiting. A slot that was free is released with the same key,
        // so the question leaves it as it was.
        if (mutex->AcquireSync(kIddSlotKeyFree, 0) != S_OK)
            return false;
        EXPECT_EQ(mutex->ReleaseSync(kIddSlotKeyFree), S_OK);
        return true;
    }

    // A whole first frame, announced and returned: the next notice carries rectangles.
    void settleFirstFrame()
    {
        // The request goes first, so the frame completes a kept request. The first notice of a
        // ring is marked incomplete; taking it here lets the following tests see flags and
        // rectangles of their own frames alone. Slot 0 is free again afterwards.
        PendingFrame first(client, ring.ringId);
        ASSERT_TRUE(publish(1));
        ASSERT_EQ(first.finish(), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(first.notice.flags, IDD_FRAME_DIRTY_INCOMPLETE);
        readSlot(first.notice.slot);
    }

    std::vector<std::u16string> devices;
    // Guards opened while client threads add handles to it.
    std::mutex openedLock;
    std::vector<HANDLE> opened;
    std::u16string instanceId;
    FrameChannel* channel = nullptr;
    // The handle that subscribes in most tests.
    HANDLE client = INVALID_HANDLE_VALUE;
    // A second handle on the same device, used for requests from someone who does not hold the
    // subscription.
    HANDLE other = INVALID_HANDLE_VALUE;
    ComRef<ID3D11Device> renderDevice = makeDevice();
    ComRef<ID3D11Device> serverDevice = makeDevice();
    // Reply of the last subscribeWithRing. It is a copy and does not follow later changes of the
    // ring.
    FrameRingInfo ring{};
};

// Without a ring the reply still has its full size and names the version and the format, while
// ring id and slot count are 0.
TEST_F(FrameChannelTest, ASubscriptionIsReadBeforeItsReplyIsWrittenAndMakesNoRing)
{
    const Subscription s = subscribe(client, 2);
    ASSERT_TRUE(s.result) << s.error;
    EXPECT_EQ(s.returned, sizeof(FrameRingInfo));
    EXPECT_EQ(s.info.version, 2u);
    EXPECT_EQ(s.info.ringId, 0u);
    EXPECT_EQ(s.info.slotCount, 0u);
    EXPECT_EQ(s.info.format, kIddRingFormat);
    EXPECT_TRUE(channel->hasSubscriber());
    EXPECT_EQ(driverLog(EVENTLOG_INFORMATION_TYPE), std::vector<std::u16string>{u"frames: subscribed"});
}

TEST_F(FrameChannelTest, RefusedSubscriptionsNameTheirRule)
{
    // The first byte of a SID is its revision, and 1 is the valid value.
    std::vector<uint8_t> badRevision = kSubscriberSid;
    badRevision[0] = 2;
    // The SID states its number of sub-authorities, which fixes its length; one extra byte
    // contradicts it.
    std::vector<uint8_t> longerThanItsCount = kSubscriberSid;
    longerThanItsCount.push_back(0);
    const struct
    {
        const char* name;
        uint32_t version;
        const std::vector<uint8_t>* sid;
        DWORD error;
    } cases[] = {
        {"version 1", 1, &kSubscriberSid, ERROR_REVISION_MISMATCH},
        {"version 3", 3, &kSubscriberSid, ERROR_REVISION_MISMATCH},
        {"SID of revision 2", 2, &badRevision, ERROR_INVALID_PARAMETER},
        {"SID longer than its sub-authorities", 2, &longerThanItsCount, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Subscription s = subscribe(client, 0, *c.sid, c.version);
        EXPECT_FALSE(s.result);
        EXPECT_EQ(s.error, c.error);
        // Shows that a refused subscription leaves nothing behind, so the next case meets a
        // channel without a subscriber.
        EXPECT_FALSE(channel->hasSubscriber());
    }
    // Another handle's subscription is busy, with the zeroed reply of version 2.
    ASSERT_TRUE(subscribe(client).result);
    const Subscription busy = subscribe(other);
    EXPECT_FALSE(busy.result);
    EXPECT_EQ(busy.error, DWORD(ERROR_BUSY));
    // The full reply comes back despite the error, and the comparison below covers it to the last
    // byte, slot names included.
    EXPECT_EQ(busy.returned, sizeof(FrameRingInfo));
    FrameRingInfo zeroed{};
    zeroed.version = 2;
    EXPECT_EQ(std::memcmp(&busy.info, &zeroed, sizeof zeroed), 0);
    // A next frame from the handle that does not subscribe.
    PendingFrame stranger(other, 0);
    EXPECT_FALSE(stranger.answeredAtOnce);
    EXPECT_EQ(stranger.sendError, DWORD(ERROR_BAD_COMMAND));
}

TEST_F(FrameChannelTest, SlotsWantedGiveTheRingsSize)
{
    // A wish of 0 gives the default of three slots, and a wish of 9 is cut to four.
    const struct
    {
        uint32_t wanted;
        uint32_t made;
    } cases[] = {{0, 3}, {9, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        subscribeWithRing(c.wanted);
        EXPECT_EQ(ring.slotCount, c.made);
        EXPECT_EQ(ring.width, kWidth);
        EXPECT_EQ(ring.height, kHeight);
        EXPECT_EQ(ring.renderLuidLow, kRenderLuid.LowPart);
        EXPECT_EQ(ring.renderLuidHigh, kRenderLuid.HighPart);
        // Names are filled from the front; from the slot count on they are empty.
        for (uint32_t i = 0; i < kIddMaxSlots; ++i)
            EXPECT_EQ(text(ring.slotNames[i]).empty(), i >= c.made);
        // Drops the ring so that the next round gets a new one with its own slot count.
        channel->resetRing();
    }
}

TEST_F(FrameChannelTest, TheRingComesWithTheFirstFrameAndTheKeptRequestHearsOfIt)
{
    ASSERT_TRUE(subscribe(client).result);
    // Ring id 0 is current as long as there is no ring, so the request is kept instead of being
    // answered.
    PendingFrame waiting(client, 0);
    ASSERT_FALSE(waiting.answeredAtOnce);
    EXPECT_EQ(waiting.sendError, DWORD(ERROR_IO_PENDING));
    EXPECT_FALSE(waiting.done());

    ASSERT_TRUE(channel->ensureRing(renderDevice.get(), kRenderLuid, kWidth, kHeight));
    ASSERT_EQ(waiting.finish(), DWORD(ERROR_SUCCESS));
    // The notice brings the new id and no slot; the names have to be fetched by renewing the
    // subscription.
    EXPECT_EQ(waiting.notice.flags, IDD_FRAME_RING_CHANGED);
    EXPECT_EQ(waiting.notice.slot, -1);
    EXPECT_NE(waiting.notice.ringId, 0u);
    const Subscription renewed = subscribe(client);
    EXPECT_EQ(renewed.info.ringId, waiting.notice.ringId);
    EXPECT_EQ(renewed.info.slotCount, 3u);

    // A stale or zero ring id is answered at once with the current ring.
    for (const uint32_t stale : {0u, renewed.info.ringId + 1}) {
        PendingFrame answered(client, stale);
        ASSERT_TRUE(answered.answeredAtOnce) << stale;
        EXPECT_EQ(answered.notice.ringId, renewed.info.ringId);
        EXPECT_EQ(answered.notice.flags, IDD_FRAME_RING_CHANGED);
        EXPECT_EQ(answered.notice.slot, -1);
        EXPECT_EQ(answered.notice.rectCount, 0u);
    }
}

// The SID counts when a ring is made. A renewal with another SID and another number of slots
// returns the same ring, id and names unchanged.
TEST_F(FrameChannelTest, ARenewalWithAnotherSidKeepsTheRingOpenToTheFirst)
{
    const uint32_t id = subscribeWithRing();
    const FrameRingInfo first = ring;
    const Subscription renewed = subscribe(client, 4, kStrangerSid);
    ASSERT_TRUE(renewed.result);
    EXPECT_EQ(renewed.info.ringId, id);
    EXPECT_EQ(std::memcmp(renewed.info.slotNames, first.slotNames, sizeof first.slotNames), 0);
    // The renewal writes no second "subscribed" entry.
    EXPECT_EQ(driverLog(EVENTLOG_INFORMATION_TYPE).size(), 1u);

    ComRef<ID3D11Device1> device1;
    ASSERT_EQ(serverDevice->QueryInterface(IID_PPV_ARGS(device1.put())), S_OK);
    // Now acts as the user named in the renewal, who is still refused because the ring was made
    // for the first SID.
    sim::setProcessUser(kStrangerSid);
    ComRef<ID3D11Texture2D> opened;
    EXPECT_EQ(device1->OpenSharedResourceByName(text(first.slotNames[0]).c_str(), kReadWrite,
                                                IID_PPV_ARGS(opened.put())),
              E_ACCESSDENIED);
}

TEST_F(FrameChannelTest, FrameworkFailuresAreLoggedAndReturned)
{
    // The error code 8 appears in the entry as 0xC0070008, the NTSTATUS form of a Win32 error.
    sim::failNext("WdfIoQueueCreate", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_FALSE(subscribe(client).result);
    EXPECT_FALSE(channel->hasSubscriber());
    // The queue is made at the next subscription.
    const uint32_t id = subscribeWithRing();
    sim::failNext("WdfRequestForwardToIoQueue", ERROR_NOT_ENOUGH_MEMORY);
    PendingFrame refused(client, id);
    // The request is refused outright; a request that could not be queued must not be left
    // pending.
    EXPECT_FALSE(refused.answeredAtOnce);
    EXPECT_NE(refused.sendError, DWORD(ERROR_IO_PENDING));
    EXPECT_EQ(driverLog(EVENTLOG_ERROR_TYPE),
              (std::vector<std::u16string>{u"frame channel: WdfIoQueueCreate failed with 0xC0070008",
                                           u"frame channel: WdfRequestForwardToIoQueue failed with 0xC0070008"}));
}

TEST_F(FrameChannelTest, DamageIsGatheredUntilANoticeTakesIt)
{
    // One-pixel rectangles side by side, so none lies inside another and all 65 count. The limit
    // is 64.
    std::vector<FrameRect> sixtyFive;
    for (int32_t i = 0; i < 65; ++i)
        sixtyFive.push_back(rect(i, 0, i + 1, 1));
    const std::vector<FrameRect> sixtyFour(sixtyFive.begin(), sixtyFive.end() - 1);
    const struct
    {
        const char* name;
        std::vector<std::vector<FrameRect>> frames; // each added before one published frame
        bool incomplete;
        // Empty when the notice is incomplete: past the limit no rectangles are given, rather than
        // the first 64.
        std::vector<Box> noticed;
    } cases[] = {
        {"65 rectangles", {sixtyFive}, true, {}},
        {"64 across two frames, then one more", {{sixtyFour}, {rect(40, 10, 50, 20)}}, true, {}},
        {"inside a stored one", {{rect(0, 0, 10, 10), rect(2, 2, 8, 8)}, {rect(0, 0, 10, 5)}},
         false, {{0, 0, 10, 10}}},
        {"empty ones", {{rect(5, 5, 5, 9), rect(5, 5, 9, 5), rect(9, 9, 3, 3), rect(1, 2, 3, 4)}},
         false, {{1, 2, 3, 4}}},
        {"across frames", {{rect(0, 0, 4, 4)}, {rect(10, 10, 12, 12)}, {rect(20, 0, 30, 2)}},
         false, {{0, 0, 4, 4}, {10, 10, 12, 12}, {20, 0, 30, 2}}},
    };
    subscribeWithRing();
    settleFirstFrame();
    // The cases share one ring. Each notice takes the gathered damage with it and readSlot frees
    // the slot, so no case sees what is left of another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t value = 10;
        for (const std::vector<FrameRect>& frame : c.frames) {
            // Damage is added before its frame is published. In the case of 64 and then one more,
            // the count runs on over both frames and overflows with the second.
            channel->addDirtyRects(frame);
            ASSERT_TRUE(publish(value++));
        }
        PendingFrame next(client, ring.ringId);
        ASSERT_TRUE(next.answeredAtOnce);
        EXPECT_EQ((next.notice.flags & IDD_FRAME_DIRTY_INCOMPLETE) != 0, c.incomplete);
        // With several frames and no request in between, only the last is announced, so the notice
        // must say that frames were dropped.
        EXPECT_EQ((next.notice.flags & IDD_FRAME_DROPPED) != 0, c.frames.size() > 1);
        EXPECT_EQ(rectsOf(next.notice), c.noticed);
        // value was raised after each publish, so the last frame was drawn with value - 1.
        EXPECT_EQ(readSlot(next.notice.slot), value - 1);
    }
}

// Frame 5 goes into slot 0 and frame 6 into slot 1. The second replaces the first as the one to
// announce, slot 0 becomes free without having been read, and the notice carries the damage of
// both.
TEST_F(FrameChannelTest, TwoFramesBeforeARequestAnnounceTheSecondAndFreeTheFirst)
{
    subscribeWithRing();
    settleFirstFrame();
    channel->addDirtyRects(std::vector{rect(0, 0, 8, 8)});
    ASSERT_TRUE(publish(20, 5));
    channel->addDirtyRects(std::vector{rect(16, 0, 24, 8)});
    ASSERT_TRUE(publish(21, 6));
    PendingFrame next(client, ring.ringId);
    ASSERT_TRUE(next.answeredAtOnce);
    EXPECT_EQ(next.notice.slot, 1);
    EXPECT_EQ(next.notice.flags, IDD_FRAME_DROPPED);
    EXPECT_EQ(next.notice.frameNumber, 6u);
    EXPECT_EQ(next.notice.presentTime, 60u);
    EXPECT_EQ(rectsOf(next.notice), (std::vector<Box>{{0, 0, 8, 8}, {16, 0, 24, 8}}));
    EXPECT_TRUE(slotIsFree(0));
    EXPECT_EQ(readSlot(1), 21);
}

// The default ring has three slots. Values 30 to 32 fill slots 0 to 2, and since none is read
// back, the fourth frame finds no room.
TEST_F(FrameChannelTest, WithEverySlotPublishedTheFrameIsDroppedAndItsDamageKept)
{
    subscribeWithRing();
    for (uint8_t value = 30; value < 33; ++value) {
        PendingFrame next(client, ring.ringId);
        ASSERT_TRUE(publish(value));
        ASSERT_EQ(next.finish(), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(next.notice.slot, value - 30);
    }
    channel->addDirtyRects(std::vector{rect(1, 1, 2, 2)});
    // The frame is lost but not its rectangle, which turns up in the next notice next to that
    // frame's own.
    EXPECT_FALSE(publish(33));
    // The client gives slot 1 back; the next frame goes into it.
    EXPECT_EQ(readSlot(1), 31);
    channel->addDirtyRects(std::vector{rect(3, 3, 4, 4)});
    ASSERT_TRUE(publish(34));
    PendingFrame next(client, ring.ringId);
    ASSERT_TRUE(next.answeredAtOnce);
    EXPECT_EQ(next.notice.slot, 1);
    // The flag reports the frame that found no slot; the rectangles are still complete.
    EXPECT_EQ(next.notice.flags, IDD_FRAME_DROPPED);
    EXPECT_EQ(rectsOf(next.notice), (std::vector<Box>{{1, 1, 2, 2}, {3, 3, 4, 4}}));
    EXPECT_EQ(readSlot(1), 34);
}

TEST_F(FrameChannelTest, ProtectedFramesAndTheRingsEndCarryNoPixels)
{
    subscribeWithRing();
    ASSERT_TRUE(publish(40));
    // The published frame is replaced by the protected one before the request comes.
    channel->publishProtected(9, 90);
    PendingFrame withheld(client, ring.ringId);
    ASSERT_TRUE(withheld.answeredAtOnce);
    EXPECT_EQ(withheld.notice.slot, -1);
    // Dropped because the published frame was replaced, and incomplete because no rectangles come
    // with a protected frame.
    EXPECT_EQ(withheld.notice.flags,
              IDD_FRAME_PROTECTED | IDD_FRAME_DIRTY_INCOMPLETE | IDD_FRAME_DROPPED);
    EXPECT_EQ(withheld.notice.frameNumber, 9u);
    EXPECT_EQ(withheld.notice.presentTime, 90u);
    EXPECT_TRUE(slotIsFree(0));

    PendingFrame ended(client, ring.ringId);
    ASSERT_FALSE(ended.answeredAtOnce);
    // Ending the ring completes a kept request with success and ring id 0. The request is not
    // aborted, as the subscription goes on; the renewal below finds it without slots.
    channel->resetRing();
    ASSERT_EQ(ended.finish(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(ended.notice.ringId, 0u);
    EXPECT_EQ(ended.notice.slot, -1);
    EXPECT_EQ(ended.notice.flags, IDD_FRAME_RING_CHANGED);
    EXPECT_EQ(subscribe(client).info.slotCount, 0u);
}

TEST_F(FrameChannelTest, AKeptRequestWithoutItsBufferFailsAloneAndTheNextGetsTheFrame)
{
    subscribeWithRing();
    PendingFrame first(client, ring.ringId);
    PendingFrame second(client, ring.ringId);
    // Kept requests are served in the order they came, so the failure hits the first. The frame
    // must not be lost with it, and goes to the second.
    sim::failNext("WdfRequestRetrieveOutputBuffer", ERROR_NOT_ENOUGH_MEMORY);
    ASSERT_TRUE(publish(50));
    EXPECT_NE(first.finish(), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(second.finish(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(second.notice.slot, 0);
    EXPECT_EQ(readSlot(0), 50);
}

// A frame that cannot be handed over is not announced: publish returns false, the request stays
// pending and the slot can be used again. The error code 31 is logged as 0x8007001F, its HRESULT
// form.
TEST_F(FrameChannelTest, AFailedPublishingReleaseIsLoggedAndFreesTheSlot)
{
    subscribeWithRing();
    PendingFrame next(client, ring.ringId);
    sim::failNext("ReleaseSync", ERROR_GEN_FAILURE);
    EXPECT_FALSE(publish(60));
    EXPECT_FALSE(next.done());
    EXPECT_EQ(driverLog(EVENTLOG_ERROR_TYPE),
              std::vector<std::u16string>{u"frame ring: ReleaseSync failed with 0x8007001F"});
    EXPECT_TRUE(slotIsFree(0));
}

TEST_F(FrameChannelTest, OnceTheRingExistsPublishingAllocatesNothing)
{
    subscribeWithRing();
    settleFirstFrame();
    // The surface and the context are made beforehand, so the count covers nothing but the
    // channel's calls.
    const ComRef<ID3D11Texture2D> drawn = surface(70);
    ComRef<ID3D11DeviceContext> context;
    renderDevice->GetImmediateContext(context.put());
    const FrameRect damage[] = {rect(0, 0, 4, 4)};
    // A waiting request brings the completion of the notice into the counted part as well.
    PendingFrame next(client, ring.ringId);
    EXPECT_EQ(allocationsDuring([&] {
                  channel->addDirtyRects(damage);
                  EXPECT_TRUE(channel->publish(context.get(), drawn.get(), 2, 20));
              }),
              0);
    ASSERT_EQ(next.finish(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(readSlot(next.notice.slot), 70);
}

// Whichever way the subscription ends, both kept requests must be aborted and the slot names must
// stop resolving.
TEST_F(FrameChannelTest, EndingTheSubscriptionCancelsEveryKeptRequestAndReleasesTheRing)
{
    const struct
    {
        const char* name;
        std::function<void()> end;
    } endings[] = {
        {"unsubscribe",
         [this] {
             DWORD returned = 0;
             EXPECT_TRUE(DeviceIoControl(client, IOCTL_IDD_UNSUBSCRIBE_FRAMES, nullptr, 0,
                                         nullptr, 0, &returned, nullptr));
         }},
        {"closing the handle", [this] { EXPECT_TRUE(CloseHandle(client)); }},
        {"device removal", [this] { sim::removeStartedDevice(instanceId); }},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        // Each ending uses up its device or its handle, so each round starts a device of its own.
        startDevice();
        subscribeWithRing();
        // Copied before the ending, to try the name once the ring is gone.
        const std::u16string name = text(ring.slotNames[0]);
        PendingFrame first(client, ring.ringId);
        PendingFrame second(client, ring.ringId);
        // Unsubscribing from a handle that does not subscribe changes nothing.
        DWORD returned = 0;
        EXPECT_TRUE(DeviceIoControl(other, IOCTL_IDD_UNSUBSCRIBE_FRAMES, nullptr, 0, nullptr, 0,
                                    &returned, nullptr));
        EXPECT_FALSE(first.done());

        ending.end();
        EXPECT_EQ(first.finish(), DWORD(ERROR_OPERATION_ABORTED));
        EXPECT_EQ(second.finish(), DWORD(ERROR_OPERATION_ABORTED));
        ComRef<ID3D11Device1> device1;
        ASSERT_EQ(serverDevice->QueryInterface(IID_PPV_ARGS(device1.put())), S_OK);
        ComRef<ID3D11Texture2D> opened;
        // A named shared texture lasts as long as something refers to it, so "not found" means
        // that the driver let go of the slot.
        EXPECT_EQ(device1->OpenSharedResourceByName(name.c_str(), kReadWrite,
                                                    IID_PPV_ARGS(opened.put())),
                  HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    }
}

TEST_F(FrameChannelTest, CancellingAKeptRequestAbortsItOnly)
{
    subscribeWithRing();
    PendingFrame first(client, ring.ringId);
    PendingFrame second(client, ring.ringId);
    EXPECT_TRUE(CancelIoEx(client, &first.overlapped));
    EXPECT_EQ(first.finish(), DWORD(ERROR_OPERATION_ABORTED));
    EXPECT_FALSE(second.done());
    // The first request is already finished, so a second cancel finds nothing to cancel.
    EXPECT_FALSE(CancelIoEx(client, &first.overlapped));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_FOUND));
    ASSERT_TRUE(publish(80));
    // The frame goes to the request that is left; the cancelled one does not use it up.
    ASSERT_EQ(second.finish(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(readSlot(second.notice.slot), 80);
}

// Threads: a frame thread publishing while two client threads request frames, renew, unsubscribe
// and close their handles.
TEST_F(FrameChannelTest, AFrameThreadAndClientThreadsShareTheChannel)
{
    // The fixture's handles go first, so that only the client threads' handles can subscribe.
    CloseHandle(client);
    CloseHandle(other);
    std::atomic<bool> clientsDone{false};
    std::thread frames([&] {
        const ComRef<ID3D11Texture2D> drawn = surface(90);
        ComRef<ID3D11DeviceContext> context;
        renderDevice->GetImmediateContext(context.put());
        const FrameRect damage[] = {rect(0, 0, 2, 2)};
        for (uint32_t n = 0; !clientsDone.load(); ++n) {
            // There is nobody to make a ring for, so the thread gives up its turn and asks again.
            if (!channel->hasSubscriber()) {
                std::this_thread::yield();
                continue;
            }
            // Now and then a ring of another size.
            const uint32_t width = n % 50 == 49 ? kWidth * 2 : kWidth;
            if (width != kWidth) {
                channel->ensureRing(renderDevice.get(), kRenderLuid, width, kHeight);
                continue;
            }
            // The subscriber may have left since it was checked above, so a failure here is
            // expected now and then.
            if (!channel->ensureRing(renderDevice.get(), kRenderLuid, kWidth, kHeight))
                continue;
            channel->addDirtyRects(damage);
            channel->publish(context.get(), drawn.get(), n, n);
            if (n % 7 == 0)
                channel->publishProtected(n, n);
        }
        channel->resetRing();
    });
    // The seed shifts the number of slots asked for, so the two threads send different wishes from
    // 0 to 4.
    const auto clientLoop = [&](unsigned seed) {
        const ComRef<ID3D11Device> device = makeDevice();
        ComRef<ID3D11Device1> device1;
        EXPECT_EQ(device->QueryInterface(IID_PPV_ARGS(device1.put())), S_OK);
        for (unsigned round = 0; round < 20; ++round) {
            const HANDLE file = open();
            for (unsigned i = 0; i < 10; ++i) {
                const Subscription s = subscribe(file, (seed + i) % 5);
                // Usually the other thread's handle holds the subscription; this round then ends
                // and closes its handle.
                if (!s.result)
                    break;
                PendingFrame next(file, s.info.ringId);
                if (!next.answeredAtOnce && next.finishWithin(2000) != ERROR_SUCCESS)
                    continue;
                if (next.notice.slot < 0)
                    continue;
                ComRef<ID3D11Texture2D> opened;
                // The ring may have been replaced since the subscription, in which case the old
                // name no longer opens.
                if (device1->OpenSharedResourceByName(text(s.info.slotNames[next.notice.slot]).c_str(),
                                                      kReadWrite, IID_PPV_ARGS(opened.put()))
                    != S_OK)
                    continue;
                ComRef<IDXGIKeyedMutex> mutex;
                EXPECT_EQ(opened->QueryInterface(IID_PPV_ARGS(mutex.put())), S_OK);
                // Takes the slot under the published key and returns it under the free key, as the
                // server does. A timeout is no failure here.
                if (mutex->AcquireSync(kIddSlotKeyPublished, kIddServerAcquireMs) == S_OK)
                    mutex->ReleaseSync(kIddSlotKeyFree);
            }
            // Even rounds unsubscribe explicitly, while odd rounds leave the ending to
            // CloseHandle, so both ways run against the frame thread.
            if (round % 2 == 0) {
                DWORD returned = 0;
                DeviceIoControl(file, IOCTL_IDD_UNSUBSCRIBE_FRAMES, nullptr, 0, nullptr, 0,
                                &returned, nullptr);
            }
            CloseHandle(file);
        }
    };
    std::thread first(clientLoop, 0);
    std::thread second(clientLoop, 3);
    first.join();
    second.join();
    // Set after both clients have been joined, so the frame thread goes on serving their requests
    // until the last one is done.
    clientsDone = true;
    frames.join();
    // With the clients' handles closed, no subscription may be left over.
    EXPECT_FALSE(channel->hasSubscriber());
}

} // namespace
} // namespace Vonari

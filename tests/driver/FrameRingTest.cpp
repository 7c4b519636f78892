/*
 * Drives a FrameRing against simulated Direct3D, security and event log, and checks its state
 * after success, refusal, injected failure and release. The fixture owns one device and one ring;
 * names() notes the slot names while the ring still has them, and opening them again tells from
 * the HRESULT whether a slot is reachable, forbidden or gone. expectNothingLeft() adds counts of
 * open handles and live COM objects, so a test that calls it may hold no others. The id tests
 * stand outside the fixture because they need several rings, threads or a new process.
 */
#include "FrameRing.h"
#include "HostedDriver.h"
#include "RingSlots.h"
#include "support/Accounts.h"
#include "support/FreshProcess.h"
#include "windows/ComRef.h"

#include <d3d11_1.h>
#include <dxgi1_2.h>
#include <ntstatus.h>
#include <sim/Direct3D.h>
#include <sim/EventLog.h>
#include <sim/Machine.h>
#include <sim/Security.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The ring of shared textures the driver hands frames over in: its slots and their names, who
// may open them, each failure with its one entry and nothing left behind, and the ring ids.

namespace Vonari {
namespace {

// Both rights are asked for in one open, so S_OK means that reading and writing were granted
// together.
constexpr DWORD kRingAccess = DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE;

// A SID as the frame channel keeps it.
struct StoredSid
{
    // The array is zeroed before the body runs, so bytes past the SID stay 0. The copy has no
    // bound of its own: a SID passed here must fit in kIddMaxSidBytes.
    explicit StoredSid(const std::vector<uint8_t>& sid) : length(uint32_t(sid.size()))
    {
        std::copy(sid.begin(), sid.end(), bytes);
    }
    uint8_t bytes[kIddMaxSidBytes] = {};
    uint32_t length;
};

// What a device of the server gets when it opens the name with the process's user.
HRESULT openByName(ID3D11Device& device, const std::u16string& name)
{
    // Both references drop on return and only the HRESULT goes out, so a probe that succeeds
    // leaves no object behind to upset a later liveComObjects() count.
    ComRef<ID3D11Device1> device1;
    EXPECT_EQ(device.QueryInterface(IID_PPV_ARGS(device1.put())), S_OK);
    ComRef<ID3D11Texture2D> opened;
    return device1->OpenSharedResourceByName(name.c_str(), kRingAccess,
                                             IID_PPV_ARGS(opened.put()));
}

class FrameRingTest : public testing::Test
{
protected:
    // Set anew for each test, since the access test ends with the stranger as the process's user.
    void SetUp() override { sim::setProcessUser(kSubscriberSid); }

    // Works on a ring that already exists too: the tests call it repeatedly on the one ring and
    // expect the new slots to replace the old.
    bool create(uint32_t width, uint32_t height, uint32_t slotsWanted,
                const std::vector<uint8_t>& sid = kSubscriberSid)
    {
        const StoredSid stored(sid);
        return ring.create(device.get(), width, height, slotsWanted, stored.bytes,
                           stored.length);
    }
    // Nothing of a ring is left: no handle, no name, no object but the device.
    void expectNothingLeft(const std::vector<std::u16string>& names)
    {
        // Zero is the id of no ring; ids of made rings start above it.
        EXPECT_EQ(ring.slotCount(), 0u);
        EXPECT_EQ(ring.ringId(), 0u);
        // Counts handles beyond this ring's, so the caller must have none open elsewhere.
        EXPECT_TRUE(sim::openHandles().empty());
        for (const std::u16string& name : names)
            EXPECT_EQ(openByName(*device.get(), name), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
        // The one object is the fixture's device. A second device or a texture reference held by
        // the calling test would fail this.
        EXPECT_EQ(sim::liveComObjects(), 1u);
        // Runs to kIddMaxSlots rather than slotCount(), which is 0 by now and would let the loop
        // check nothing.
        for (uint32_t i = 0; i < kIddMaxSlots; ++i) {
            EXPECT_EQ(ring.slot(i).texture, nullptr);
            EXPECT_EQ(ring.slot(i).keyedMutex, nullptr);
            EXPECT_EQ(ring.slot(i).sharedHandle, nullptr);
            EXPECT_EQ(ring.slot(i).name[0], 0);
        }
    }
    // Must be called before the ring is released or replaced: it goes by slotCount(), so
    // afterwards the list is empty and a check over it would pass without testing anything.
    std::vector<std::u16string> names() const
    {
        std::vector<std::u16string> all;
        for (uint32_t i = 0; i < ring.slotCount(); ++i)
            all.push_back(text(ring.slot(i).name));
        return all;
    }

    // Declared before the ring, so it is destroyed after it.
    ComRef<ID3D11Device> device = makeDevice();
    FrameRing ring;
};

TEST_F(FrameRingTest, SlotsAreSharedKeyedTexturesUnderFreshNamesEndingInTheirIndex)
{
    const struct
    {
        uint32_t wanted;
        // Asking for 0 gives the default of 3, and 9 is cut to 4; 2 and 4 are taken as asked.
        uint32_t made;
    } counts[] = {{0, 3}, {9, 4}, {2, 2}, {4, 4}};
    for (const auto& count : counts) {
        SCOPED_TRACE(count.wanted);
        ASSERT_TRUE(create(640, 360, count.wanted));
        ASSERT_EQ(ring.slotCount(), count.made);
        EXPECT_EQ(ring.width(), 640u);
        EXPECT_EQ(ring.height(), 360u);
        std::set<std::u16string> digits;
        for (uint32_t i = 0; i < count.made; ++i) {
            const FrameRing::Slot& slot = ring.slot(i);
            const std::u16string name = text(slot.name);
            // A prefix of 17, 32 hex digits, a dash and one index digit make 51 characters, so the
            // dash stands at offset 49.
            ASSERT_EQ(name.size(), 17u + 32 + 1 + 1) << std::string(name.begin(), name.end());
            EXPECT_EQ(name.substr(0, 17), u"Global\\VonariIdd-");
            const std::u16string hex = name.substr(17, 32);
            EXPECT_TRUE(std::ranges::all_of(hex, [](char16_t c) {
                return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
            }));
            // The set keeps distinct values only, so its size equals the slot count below just
            // when no two slots share their digits.
            digits.insert(hex);
            EXPECT_EQ(name.substr(49), u"-" + std::u16string(1, char16_t(u'0' + i)));

            D3D11_TEXTURE2D_DESC desc{};
            slot.texture->GetDesc(&desc);
            EXPECT_EQ(desc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
            EXPECT_EQ(desc.BindFlags, UINT(D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE));
            EXPECT_EQ(desc.MiscFlags, UINT(D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX
                                           | D3D11_RESOURCE_MISC_SHARED_NTHANDLE));
            EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
            // Free at first: the driver takes it with key 0 at once.
            EXPECT_EQ(slot.keyedMutex->AcquireSync(kIddSlotKeyFree, 0), S_OK);
            // Given back under the same key, so the slot is left as free as it was found.
            EXPECT_EQ(slot.keyedMutex->ReleaseSync(kIddSlotKeyFree), S_OK);
            EXPECT_NE(slot.sharedHandle, nullptr);
        }
        EXPECT_EQ(digits.size(), count.made);
        // Also shows that the previous ring's handles were closed: going from 4 slots to 2 must
        // leave 2 handles, not 6.
        EXPECT_EQ(sim::openHandles().size(), count.made);
    }
    EXPECT_TRUE(driverLog(EVENTLOG_ERROR_TYPE).empty());
}

TEST_F(FrameRingTest, TheSubscriberLocalSystemAndLocalServiceOpenTheSlotsAndNobodyElse)
{
    ASSERT_TRUE(create(64, 32, 0));
    // A device apart from the ring's own, as the opening side has in use.
    const ComRef<ID3D11Device> server = makeDevice();
    const struct
    {
        const char* name;
        const std::vector<uint8_t>* user;
        HRESULT result;
    } openers[] = {{"Subscriber", &kSubscriberSid, S_OK},
                   {"LocalSystem", &kLocalSystemSid, S_OK},
                   {"LocalService", &kLocalServiceSid, S_OK},
                   {"Stranger", &kStrangerSid, E_ACCESSDENIED}};
    for (const auto& opener : openers) {
        SCOPED_TRACE(opener.name);
        // The user changes only after the ring is made, so the four results differ by who opens
        // and not by who created.
        sim::setProcessUser(*opener.user);
        for (const std::u16string& name : names())
            EXPECT_EQ(openByName(*server.get(), name), opener.result);
    }
}

TEST_F(FrameRingTest, ASideOutOfRangeOrNoDeviceMakesNoRingAndLogsNothing)
{
    const struct
    {
        const char* name;
        bool device;
        uint32_t width;
        uint32_t height;
    } refused[] = {{"TooWide", true, 16385, 100},  {"TooHigh", true, 100, 16385},
                   {"NoWidth", true, 0, 100},      {"NoHeight", true, 100, 0},
                   {"NoDevice", false, 640, 480}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // A working ring is made anew for each row, so that the refusal has something to release.
        ASSERT_TRUE(create(64, 32, 0));
        const std::vector<std::u16string> present = names();
        const StoredSid sid(kSubscriberSid);
        EXPECT_FALSE(ring.create(c.device ? device.get() : nullptr, c.width, c.height, 0,
                                 sid.bytes, sid.length));
        // The ring that was there is released all the same.
        expectNothingLeft(present);
    }
    // The whole log is checked, not only its errors: a refusal of this kind writes no entry of any
    // type.
    EXPECT_TRUE(sim::eventLog().empty());
    // The largest side Direct3D takes still makes a ring.
    EXPECT_TRUE(create(16384, 1, 1));
}

struct FailureCase
{
    const char* function; // nullptr: the SID breaks the rule
    // Counted from 1 over the calls made after the fault is armed: QueryInterface 1 is the one for
    // the keyed mutex, 2 the one for IDXGIResource1.
    unsigned nth;
    // An HRESULT, an NTSTATUS or a Win32 error, whichever the named function reports. The entry
    // need not show it: the random-number and account failures log a fixed status instead.
    LONG injected;
    const char16_t* entry;
};

constexpr FailureCase kFailures[] = {
    {"ID3D11Device::CreateTexture2D", 1, E_OUTOFMEMORY,
     u"frame ring: CreateTexture2D failed with 0x8007000E"},
    {"ID3D11Texture2D::QueryInterface", 1, E_NOINTERFACE,
     u"frame ring: no keyed mutex on the slot failed with 0x80004002"},
    {"ID3D11Texture2D::QueryInterface", 2, E_NOINTERFACE,
     u"frame ring: IDXGIResource1 failed with 0x80004002"},
    {"BCryptGenRandom", 1, STATUS_UNSUCCESSFUL,
     u"frame ring: no random name failed with 0xC000009A"},
    {"IDXGIResource1::CreateSharedHandle", 1, E_ACCESSDENIED,
     u"frame ring: CreateSharedHandle failed with 0x80070005"},
    // The third slot fails after two were made whole.
    {"IDXGIResource1::CreateSharedHandle", 3, E_OUTOFMEMORY,
     u"frame ring: CreateSharedHandle failed with 0x8007000E"},
    {"ID3D11Device::CreateTexture2D", 2, E_OUTOFMEMORY,
     u"frame ring: CreateTexture2D failed with 0x8007000E"},
    {"CreateWellKnownSid", 2, LONG(ERROR_INVALID_PARAMETER),
     u"frame ring: the subscriber's account is not usable failed with 0xC000000D"},
    {"AddAccessAllowedAce", 3, LONG(ERROR_ALLOTTED_SPACE_EXCEEDED),
     u"frame ring: the subscriber's account is not usable failed with 0xC000000D"},
    {"SetSecurityDescriptorDacl", 1, LONG(ERROR_INVALID_SECURITY_DESCR),
     u"frame ring: the subscriber's account is not usable failed with 0xC000000D"},
    {nullptr, 0, 0, u"frame ring: the subscriber's account is not usable failed with 0xC000000D"},
};

TEST_F(FrameRingTest, EveryFailedStepLogsItsOneEntryAndLeavesNoRing)
{
    // Revision 2: a SID that breaks the rule, though its length fits its count.
    std::vector<uint8_t> brokenSid = kSubscriberSid;
    brokenSid[0] = 2;
    for (const FailureCase& failure : kFailures) {
        SCOPED_TRACE(failure.function != nullptr ? failure.function : "BrokenSid");
        SCOPED_TRACE(failure.nth);
        ASSERT_TRUE(create(64, 32, 0));
        const std::vector<std::u16string> present = names();
        // Clears the entry of the previous round, so the counts below cover this failure alone.
        // The fault is armed after the first create() for a like reason: its calls must not use up
        // the count.
        sim::resetEventLog();
        if (failure.function != nullptr)
            sim::failNext(failure.function, DWORD(failure.injected), failure.nth);
        EXPECT_FALSE(create(64, 32, 0, failure.function != nullptr ? kSubscriberSid : brokenSid));
        EXPECT_EQ(driverLog(EVENTLOG_ERROR_TYPE), std::vector<std::u16string>{failure.entry});
        // Together with the line above, this rules out a warning or information entry beside the
        // error.
        EXPECT_EQ(sim::eventLog().size(), 1u);
        expectNothingLeft(present);
    }
}

TEST_F(FrameRingTest, ReleaseLetsGoOfEverySlotAndItsName)
{
    ASSERT_TRUE(create(64, 32, 4));
    const std::vector<std::u16string> made = names();
    ASSERT_EQ(made.size(), 4u);
    // Proves that the names open while the ring lives, so their absence afterwards is the work of
    // release().
    for (const std::u16string& name : made)
        EXPECT_EQ(openByName(*device.get(), name), S_OK);
    ring.release();
    expectNothingLeft(made);
}

TEST(FrameRingIds, RingIdsRiseAcrossDevicesAndThreadsAndNeverRepeat)
{
    sim::setProcessUser(kSubscriberSid);
    const StoredSid sid(kSubscriberSid);
    const ComRef<ID3D11Device> first = makeDevice();
    const ComRef<ID3D11Device> second = makeDevice();
    FrameRing one;
    FrameRing other;
    uint32_t last = 0;
    for (int round = 0; round < 3; ++round) {
        for (FrameRing* ring : {&one, &other}) {
            ASSERT_TRUE(ring->create(ring == &one ? first.get() : second.get(), 32, 16, 1,
                                     sid.bytes, sid.length));
            // Starting from 0, this also demands that the first id is not 0. Making a ring again
            // in the same object must draw a new id as well.
            EXPECT_GT(ring->ringId(), last);
            last = ring->ringId();
        }
    }
    EXPECT_NE(one.ringId(), other.ringId());

    // Rings made on two threads at once draw from the one counter.
    constexpr int kRingsEach = 25;
    std::vector<uint32_t> ids[2];
    // Each thread has its own ring, device and result vector, so the id counter is what the two
    // rings share. A failed create() adds no id and shows up as a short total.
    const auto makeRings = [&](ID3D11Device* device, std::vector<uint32_t>& drawn) {
        FrameRing ring;
        for (int i = 0; i < kRingsEach; ++i) {
            if (ring.create(device, 32, 16, 2, sid.bytes, sid.length))
                drawn.push_back(ring.ringId());
        }
    };
    // std::thread copies its arguments, so the vectors go in through std::ref to be filled in
    // place.
    std::thread left(makeRings, first.get(), std::ref(ids[0]));
    std::thread right(makeRings, second.get(), std::ref(ids[1]));
    left.join();
    right.join();
    std::set<uint32_t> all(ids[0].begin(), ids[0].end());
    all.insert(ids[1].begin(), ids[1].end());
    // Two threads of 25 rings must give 50 distinct ids; an id drawn twice would collapse in the
    // set.
    EXPECT_EQ(all.size(), std::size_t(2 * kRingsEach));
    EXPECT_GT(*all.begin(), last);
    for (const std::vector<uint32_t>& drawn : ids)
        EXPECT_TRUE(std::ranges::is_sorted(drawn));
    EXPECT_TRUE(sim::eventLog().empty());
}

TEST(FrameRingIds, TheFirstRingOfAProcessIsOne)
{
    // Rings made by earlier tests in this process would have moved the counter on, so the value 1
    // can be expected only in a new one.
    runInFreshProcess([] {
        sim::setProcessUser(kSubscriberSid);
        const StoredSid sid(kSubscriberSid);
        const ComRef<ID3D11Device> device = makeDevice();
        FrameRing ring;
        EXPECT_EQ(ring.ringId(), 0u);
        ASSERT_TRUE(ring.create(device.get(), 32, 16, 1, sid.bytes, sid.length));
        EXPECT_EQ(ring.ringId(), 1u);
        ring.release();
    });
}

} // namespace
} // namespace Vonari

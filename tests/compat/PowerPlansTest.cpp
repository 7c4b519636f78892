/*
 * Checks the power plan calls against the simulated machine: reading and writing the lid-close
 * action on mains and battery, finding and switching the active plan, and failing on demand. Tests
 * set plans up through sim, act through the Windows calls and compare both views. The last pair
 * runs a second process to show that the plans belong to the machine and not to one process. The
 * plan returned by PowerGetActiveScheme is the caller's to release with LocalFree.
 */
#include "PeerProcess.h"

#include <errhandlingapi.h>
#include <powrprof.h>
#include <sim/LocalMemory.h>
#include <sim/Machine.h>
#include <sim/PowerPlans.h>
#include <windows.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace Vonari {
namespace {

using sim::LidCloseSetting;

constexpr GUID kBalanced = sim::kBalancedPowerPlan;
constexpr GUID kSaver =
    {0xA1841308, 0x3541, 0x4FAB, {0xBC, 0x81, 0xF7, 0x15, 0x56, 0xF2, 0x0B, 0x4A}};
constexpr GUID kOtherSetting =
    {0x7648EFA3, 0xDD9C, 0x4E3E, {0xB5, 0x66, 0x50, 0xF9, 0x29, 0x38, 0x62, 0x80}};

// Returns the call's status and passes the setting's value back through the reference. The setting
// can be replaced to ask for one the plan does not have.
DWORD readAc(const GUID& scheme, DWORD& value, const GUID& setting = GUID_LIDCLOSE_ACTION)
{
    return PowerReadACValueIndex(nullptr, &scheme, &GUID_SYSTEM_BUTTON_SUBGROUP, &setting, &value);
}

DWORD readDc(const GUID& scheme, DWORD& value)
{
    return PowerReadDCValueIndex(nullptr, &scheme, &GUID_SYSTEM_BUTTON_SUBGROUP,
                                 &GUID_LIDCLOSE_ACTION, &value);
}

TEST(PowerPlans, ReadAndWriteEachPlansLidCloseActionOnMainsAndBattery)
{
    // A value no plan here holds, so the 1 expected below must have been written by the read.
    DWORD value = 99;
    EXPECT_EQ(readAc(kBalanced, value), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(PowerWriteACValueIndex(nullptr, &kBalanced, &GUID_SYSTEM_BUTTON_SUBGROUP,
                                     &GUID_LIDCLOSE_ACTION, 3),
              DWORD(ERROR_SUCCESS));
    EXPECT_EQ(PowerWriteDCValueIndex(nullptr, &kBalanced, &GUID_SYSTEM_BUTTON_SUBGROUP,
                                     &GUID_LIDCLOSE_ACTION, 0),
              DWORD(ERROR_SUCCESS));
    EXPECT_EQ(readAc(kBalanced, value), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(readDc(kBalanced, value), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(value, 0u);
    // Mains comes first, then battery. The two writes use different values, 3 and 0, so a mix-up
    // between them would show.
    EXPECT_EQ(sim::lidCloseSetting(kBalanced), (LidCloseSetting{3, 0}));

    // A plan the machine lacks, one without a lid, and a setting not modelled have no value.
    sim::setPowerPlan(kSaver, std::nullopt);
    const GUID missing = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // Three different causes, an unknown plan, a plan without a lid and an unknown setting, give
    // the same error.
    EXPECT_EQ(readAc(missing, value), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(readDc(kSaver, value), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(readAc(kBalanced, value, kOtherSetting), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(PowerWriteDCValueIndex(nullptr, &kSaver, &GUID_SYSTEM_BUTTON_SUBGROUP,
                                     &GUID_LIDCLOSE_ACTION, 1),
              DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(sim::lidCloseSetting(kSaver), std::nullopt);
    // Only the system's own plans: no root key.
    EXPECT_EQ(PowerReadACValueIndex(HKEY_LOCAL_MACHINE, &kBalanced, &GUID_SYSTEM_BUTTON_SUBGROUP,
                                    &GUID_LIDCLOSE_ACTION, &value),
              DWORD(ERROR_INVALID_PARAMETER));
}

TEST(PowerPlans, TheActivePlanIsHandedOutInMemoryForLocalFree)
{
    GUID* active = nullptr;
    ASSERT_EQ(PowerGetActiveScheme(nullptr, &active), DWORD(ERROR_SUCCESS));
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(*active, kBalanced);
    EXPECT_EQ(sim::localBlocksOut(), 1u);
    // LocalFree returns null on success and the pointer itself on failure, which is how the second
    // call below is told apart.
    EXPECT_EQ(LocalFree(active), nullptr);
    EXPECT_EQ(sim::localBlocksOut(), 0u);
    // Freed twice, the block is refused rather than freed again.
    EXPECT_EQ(LocalFree(active), active);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(PowerPlans, ActivatingAPlanSwitchesToItAndIsRecorded)
{
    // The plan has to be on the machine before it can be activated; the unknown one below is
    // refused.
    sim::setPowerPlan(kSaver, LidCloseSetting{2, 2});
    EXPECT_EQ(PowerSetActiveScheme(nullptr, &kSaver), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(sim::activePowerPlan(), kSaver);
    const GUID missing = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(PowerSetActiveScheme(nullptr, &missing), DWORD(ERROR_FILE_NOT_FOUND));
    // The user's switch is not an activation the program made.
    sim::setActivePowerPlan(kBalanced);
    EXPECT_THROW(sim::setActivePowerPlan(missing), std::invalid_argument);
    EXPECT_EQ(sim::activePowerPlan(), kBalanced);
    // One entry is left from three switches: the refused activation and the one made through sim
    // are not recorded.
    EXPECT_EQ(sim::powerPlanActivations(), std::vector<GUID>{kSaver});
}

TEST(PowerPlans, EachCallFailsWhenToldAndChangesNothing)
{
    // The order must match the results array below, because the two are compared by index.
    constexpr std::string_view kCalls[] = {"PowerGetActiveScheme",   "PowerReadACValueIndex",
                                           "PowerReadDCValueIndex",  "PowerWriteACValueIndex",
                                           "PowerWriteDCValueIndex", "PowerSetActiveScheme"};
    for (const std::string_view call : kCalls) {
        SCOPED_TRACE(call);
        // Arms a failure for the named call alone; the other five must still succeed in the same
        // round.
        sim::failNext(call, ERROR_ACCESS_DENIED);
        GUID* active = nullptr;
        DWORD value = 0;
        // The elements of a braced list are evaluated in order, so the reads run before the
        // writes.
        const DWORD results[] = {
            PowerGetActiveScheme(nullptr, &active),
            readAc(kBalanced, value),
            readDc(kBalanced, value),
            PowerWriteACValueIndex(nullptr, &kBalanced, &GUID_SYSTEM_BUTTON_SUBGROUP,
                                   &GUID_LIDCLOSE_ACTION, 0),
            PowerWriteDCValueIndex(nullptr, &kBalanced, &GUID_SYSTEM_BUTTON_SUBGROUP,
                                   &GUID_LIDCLOSE_ACTION, 0),
            PowerSetActiveScheme(nullptr, &kBalanced),
        };
        for (size_t i = 0; i < std::size(kCalls); ++i)
            EXPECT_EQ(results[i], kCalls[i] == call ? DWORD(ERROR_ACCESS_DENIED)
                                                    : DWORD(ERROR_SUCCESS));
        // In the round where PowerGetActiveScheme fails, the pointer is still null, which
        // LocalFree accepts.
        LocalFree(active);
        // Both values start at 1 and both writes store 0, so a 1 that remains marks the write that
        // failed. With PowerWriteACValueIndex failing the result is {1, 0}; with a failing read it
        // is {0, 0}.
        EXPECT_EQ(sim::lidCloseSetting(kBalanced),
                  (LidCloseSetting{call == "PowerWriteACValueIndex" ? 1u : 0u,
                                   call == "PowerWriteDCValueIndex" ? 1u : 0u}));
        // Puts the starting values back. Without this the zeros written in one round would remain,
        // and the later rounds that expect an untouched 1 would fail.
        sim::reset();
    }
}

TEST(PowerPlans, AnotherProcessSeesTheSamePlans)
{
    // The battery value 3 differs from the mains value and from the starting value of 1, so a peer
    // that reads 3 has seen this change.
    sim::setPowerPlan(kSaver, LidCloseSetting{2, 3});
    sim::setActivePowerPlan(kSaver);
    PeerProcess peer("PowerPlans.DISABLED_PeerFindsTheSaverActive", {});
    ASSERT_TRUE(peer.started());
    EXPECT_TRUE(peer.finish()) << peer.printed();
}

TEST(PowerPlans, DISABLED_PeerFindsTheSaverActive)
{
    GUID* active = nullptr;
    // Asserted, not expected, because the pointer is dereferenced next.
    ASSERT_EQ(PowerGetActiveScheme(nullptr, &active), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(*active, kSaver);
    LocalFree(active);
    DWORD value = 0;
    EXPECT_EQ(readDc(kSaver, value), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(value, 3u);
}

} // namespace
} // namespace Vonari

/*
 * Checks that one clock factor governs simulated waits, sleeps, the tick count and the performance
 * counter, while std::chrono::steady_clock keeps measuring real time as the independent yardstick.
 * The factor is shared state of the process, set by sim::setClockFactor and put back to 1 by
 * sim::reset. The last two tests form a pair: one starts the other in a subprocess and hands it
 * the factor it has to find there.
 */
#include "PeerProcess.h"

#include <sim/Machine.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace Vonari {
namespace {

using RealClock = std::chrono::steady_clock;

TEST(Clock, AFifteenSecondTimeOutAtFactorThousandCostsMilliseconds)
{
    sim::setClockFactor(1000);
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const ULONGLONG ticksBefore = GetTickCount64();
    const RealClock::time_point realBefore = RealClock::now();
    // At factor 1000 the 15,000 simulated milliseconds cost about 15 real ones, so the 500 ms
    // bound below leaves room for a busy machine.
    EXPECT_EQ(WaitForSingleObject(event, 15'000), DWORD(WAIT_TIMEOUT));
    EXPECT_LT(RealClock::now() - realBefore, std::chrono::milliseconds(500));
    EXPECT_GE(GetTickCount64() - ticksBefore, 15'000u);
    CloseHandle(event);
}

TEST(Clock, SleepTheTickCountAndThePerformanceCounterAgree)
{
    sim::setClockFactor(1000);
    LARGE_INTEGER frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    LARGE_INTEGER countBefore;
    LARGE_INTEGER countAfter;
    QueryPerformanceCounter(&countBefore);
    const ULONGLONG ticksBefore = GetTickCount64();
    const RealClock::time_point realBefore = RealClock::now();
    Sleep(20'000);
    const ULONGLONG ticksAfter = GetTickCount64();
    QueryPerformanceCounter(&countAfter);
    EXPECT_LT(RealClock::now() - realBefore, std::chrono::milliseconds(500));

    // Multiplying before dividing keeps the fraction of a second that an integer division by the
    // frequency would drop.
    const LONGLONG countedMs = (countAfter.QuadPart - countBefore.QuadPart) * 1000 /
                               frequency.QuadPart;
    const LONGLONG tickedMs = LONGLONG(ticksAfter - ticksBefore);
    EXPECT_GE(tickedMs, 20'000);
    // Read back to back, the two differ by what a few real microseconds make of them.
    EXPECT_NEAR(double(countedMs), double(tickedMs), 1'000);
}

TEST(Clock, ANewFactorNeverTurnsTheClockBack)
{
    sim::setClockFactor(1000);
    Sleep(5'000);
    const ULONGLONG fast = GetTickCount64();
    sim::setClockFactor(1);
    EXPECT_GE(GetTickCount64(), fast);
    sim::reset();
    EXPECT_GE(GetTickCount64(), fast);
}

TEST(Clock, ASubprocessInheritsTheFactor)
{
    sim::setClockFactor(250);
    PeerProcess peer("Clock.DISABLED_PeerRunsAtFactor", {{"VONARI_TEST_FACTOR", "250"}});
    ASSERT_TRUE(peer.started());
    EXPECT_TRUE(peer.finish()) << peer.printed();
    sim::reset();
    EXPECT_EQ(sim::clockFactor(), 1.0);
}

// The DISABLED_ prefix keeps this out of an ordinary run, where the variable would be unset and
// the ASSERT_NE would fail.
TEST(Clock, DISABLED_PeerRunsAtFactor)
{
    const char* expected = std::getenv("VONARI_TEST_FACTOR");
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(sim::clockFactor(), std::stod(expected));
}

} // namespace
} // namespace Vonari

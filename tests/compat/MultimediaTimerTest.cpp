/*
 * Checks that a timer period begun through winmm stays held until the same value is ended, and
 * that refused calls are counted too. The functions are looked up by name at run time, then the
 * simulator's record is compared with the calls made.
 */
#include <libloaderapi.h>
#include <sim/MultimediaTimer.h>
#include <timeapi.h>

#include <gtest/gtest.h>

#include <vector>

// winmm's timer periods, reached as programs reach them: through the loader.

namespace Vonari {
namespace {

template <typename Function>
Function winmmFunction(const char* name)
{
    const HMODULE winmm = LoadLibraryExW(u"winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Null stands for a missing library as well as a missing function, so callers check it before
    // calling.
    return winmm == nullptr ? nullptr
                            : reinterpret_cast<Function>(
                                  reinterpret_cast<void (*)()>(GetProcAddress(winmm, name)));
}

// The machine's reset after every test puts the timer back.
class MultimediaTimer : public testing::Test
{
};

TEST_F(MultimediaTimer, HoldsEachPeriodUntilItIsEnded)
{
    const auto begin = winmmFunction<decltype(&timeBeginPeriod)>("timeBeginPeriod");
    const auto end = winmmFunction<decltype(&timeEndPeriod)>("timeEndPeriod");
    ASSERT_NE(begin, nullptr);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(begin(1), MMRESULT(TIMERR_NOERROR));
    EXPECT_EQ(begin(5), MMRESULT(TIMERR_NOERROR));
    EXPECT_EQ(begin(0), MMRESULT(TIMERR_NOCANDO));
    EXPECT_EQ(end(2), MMRESULT(TIMERR_NOCANDO));
    EXPECT_EQ(end(1), MMRESULT(TIMERR_NOERROR));
    const sim::MultimediaTimer timer = sim::multimediaTimer();
    EXPECT_EQ(timer.periodsHeld, std::vector<UINT>{5});
    // The refused begin(0) and end(2) count; end(5) comes after this snapshot.
    EXPECT_EQ(timer.beginCalls, 3u);
    EXPECT_EQ(timer.endCalls, 2u);
    EXPECT_EQ(end(5), MMRESULT(TIMERR_NOERROR));
}

} // namespace
} // namespace Vonari

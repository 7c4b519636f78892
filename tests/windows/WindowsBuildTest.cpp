#include "windows/WindowsBuild.h"

#include "support/FreshProcess.h"
#include "windows/PlatformMachine.h"

#include <sim/Machine.h>
#include <sim/Modules.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

// Many threads asking at once still make one call; a build changed later is not seen.
TEST(WindowsBuildTest, TheSystemIsAskedOncePerProcess)
{
    runInFreshProcess([] {
        sim::setWindowsBuild(19045);
        std::vector<std::thread> readers;
        std::atomic<int> wrong{0};
        for (int i = 0; i < 8; ++i)
            readers.emplace_back([&] {
                if (windowsBuild() != 19045)
                    ++wrong;
            });
        for (std::thread& reader : readers)
            reader.join();
        EXPECT_EQ(wrong.load(), 0);
        sim::setWindowsBuild(22631);
        EXPECT_EQ(windowsBuild(), 19045u);
        EXPECT_EQ(sim::rtlGetVersionCalls(), 1u);
    });
}

// The uncached read follows the system, and says 0 when ntdll cannot answer.
TEST(WindowsBuildTest, TheQueryAsksTheSystemEveryTime)
{
    sim::setWindowsBuild(19045);
    EXPECT_EQ(queryWindowsBuild(), 19045u);
    sim::setWindowsBuild(7601);
    EXPECT_EQ(queryWindowsBuild(), 7601u);
    EXPECT_EQ(sim::rtlGetVersionCalls(), 2u);
    sim::failNext("RtlGetVersion", ERROR_GEN_FAILURE);
    EXPECT_EQ(queryWindowsBuild(), 0u);
    sim::removeExport(u"ntdll.dll", "RtlGetVersion");
    EXPECT_EQ(queryWindowsBuild(), 0u);
}

} // namespace
} // namespace Vonari

#include "base/ThreadCheck.h"

#include <gtest/gtest.h>

#include <thread>

namespace Vonari {
namespace {

#if VONARI_THREAD_CHECKS
// The first caller owns it; another thread's call ends the process with its line, also when
// the owner calls again in between.
TEST(ThreadCheckDeathTest, AnotherThreadsCallEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ThreadCheck confined;
            confined.check("Confined::poll");
            confined.check("Confined::poll");
            std::thread([&] { confined.check("Confined::poll"); }).join();
        },
        "Confined::poll: called from a thread other than its own\n");
}

// Handed over, it belongs to the next thread that checks, and no longer to the first.
TEST(ThreadCheckDeathTest, ReleaseHandsTheObjectToTheNextThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ThreadCheck confined;
    confined.check("Confined::build");
    confined.release();
    std::thread([&] { confined.check("Confined::run"); }).join();
    EXPECT_DEATH(confined.check("Confined::build"),
                 "Confined::build: called from a thread other than its own\n");
}

// What a thread builds inside a hand-over belongs to the thread it is handed to, the first to
// check it afterwards; a thread handing over still may not touch what another thread owns.
TEST(ThreadCheckDeathTest, AHandOverLeavesTheObjectToTheThreadItIsHandedTo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ThreadCheck built;
    std::thread([&] {
        ThreadCheck::HandOver handOver;
        built.check("Built::prepare");
        built.check("Built::prepare");
    }).join();
    built.check("Built::run");
    EXPECT_DEATH(std::thread([&] { built.check("Built::prepare"); }).join(),
                 "Built::prepare: called from a thread other than its own\n");
    EXPECT_DEATH(std::thread([&] {
                     ThreadCheck::HandOver handOver;
                     built.check("Built::prepare");
                 }).join(),
                 "Built::prepare: called from a thread other than its own\n");
}
#endif

} // namespace
} // namespace Vonari

#include "core/SendBudget.h"

#include <gtest/gtest.h>

namespace Vonari {
namespace {

constexpr int64_t kSecond = 1'000'000;

struct ClampCase
{
    int64_t estimate;
    int64_t budget;
    int64_t expected;
};

TEST(SendBudget, ClampKeepsTheBudgetBetweenTheEstimateAndTwiceIt)
{
    const ClampCase cases[] = {
        {0, 1000, 32768},          // no estimate yet: the floor
        {0, 5'000'000, 4194304},   // and the ceiling
        {0, 100000, 100000},
        {100000, 50000, 100000},   // never below one update
        {100000, 250000, 200000},  // never above two
        {100000, 150000, 150000},
        {3'000'000, 7'000'000, 4194304}, // twice the estimate is past the ceiling
        // An estimate above the ceiling crosses the bounds: the upper one wins first.
        {5'000'000, 4'500'000, 4194304},
        {5'000'000, 1'000'000, 5'000'000},
    };
    for (const ClampCase& c : cases) {
        const SendBudget budget(c.budget, c.estimate);
        EXPECT_EQ(budget.budget(), c.expected) << "estimate " << c.estimate << " budget " << c.budget;
    }
}

TEST(SendBudget, FeedAveragesUpdateSizesByAnEighth)
{
    SendBudget budget;
    budget.feed(0);
    EXPECT_EQ(budget.estimate(), 0);
    budget.feed(80000);
    EXPECT_EQ(budget.estimate(), 80000);
    EXPECT_EQ(budget.budget(), 80000); // clamped up to one update
    budget.feed(160000);
    EXPECT_EQ(budget.estimate(), 90000);
    budget.feed(10);
    EXPECT_EQ(budget.estimate(), 90000 + (10 - 90000) / 8); // truncates toward zero
}

// The queueing target handed in, not the default, decides when a queue is building up.
TEST(SendBudget, RoundTripsPaceTheBudget)
{
    for (const int64_t target : {SendBudget::kDefaultQueueingTargetUs, int64_t{50000}}) {
        SCOPED_TRACE(target);
        SendBudget budget(800000, 0, target);

        budget.update(0, 10000, 1 * kSecond); // first sample: the minimum
        EXPECT_EQ(budget.minDelay(), 10000);
        EXPECT_EQ(budget.budget(), 800000);      // idle link: unchanged

        budget.update(700000, 12000, 2 * kSecond); // in use, no queue: grow an eighth
        EXPECT_EQ(budget.budget(), 900000);
        EXPECT_EQ(budget.minDelay(), 10000);

        budget.update(0, 10000 + target - 1, 2 * kSecond); // just short of the target
        EXPECT_EQ(budget.budget(), 900000);

        budget.update(0, 10000 + target, 3 * kSecond); // queueing delay reached: shrink an eighth
        EXPECT_EQ(budget.budget(), 900000 - 900000 / 8);

        budget.update(0, 0, 4 * kSecond); // unknown round trip: only the clamp
        EXPECT_EQ(budget.budget(), 900000 - 900000 / 8);

        // A minimum older than ten seconds gives way to the next sample.
        budget.update(0, 10000 + target, 14 * kSecond);
        EXPECT_EQ(budget.minDelay(), 10000 + target);
        EXPECT_EQ(budget.minDelayTime(), 14 * kSecond);
    }
}

TEST(SendBudget, RoundTripsNeverPushTheBudgetPastItsBounds)
{
    SendBudget budget;
    for (int turn = 0; turn < 200; ++turn)
        budget.update(budget.budget(), 1000, turn * 1000);
    EXPECT_EQ(budget.budget(), SendBudget::kCeilingBytes);
    for (int turn = 0; turn < 200; ++turn)
        budget.update(0, 1000 + 10 * SendBudget::kDefaultQueueingTargetUs, 300000 + turn * 1000);
    EXPECT_EQ(budget.budget(), SendBudget::kFloorBytes);
}

} // namespace
} // namespace Vonari

/*
 * Checks how threads are given numbered slots and names in the flight recorder. Helper threads
 * name themselves, which claims a slot, and write the slot they got into a NamedThread that the
 * test reads after joining them. Once the separate slots are used up, later threads all share the
 * last one, which keeps the name of one of its holders. Threads run one after another where the
 * order matters, and are released together by a latch where the race is the point.
 */
#include "base/FlightRecorder.h"
#include "support/FreshProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <string>
#include <thread>
#include <vector>

// Slots are handed out once per process and never given back, so every scenario here runs in
// a fresh process where no thread has asked for one yet.

namespace Vonari {
namespace {

// Slots below this one have a single holder each; this one takes every thread that comes after
// them.
constexpr int kLastSlot = FlightRecorder::kThreadSlots - 1;

struct NamedThread
{
    uint16_t slot = 0;
    std::string name;
};

// Starts a thread that names itself (its first request for a slot) and reports its slot.
std::thread namingThread(NamedThread& thread, std::latch* start = nullptr)
{
    // The new thread keeps a reference to its NamedThread, so that object must stay in place until
    // the join. The callers size their vectors in advance for this reason, as growing one would
    // move the elements.
    return std::thread([&thread, start] {
        if (start != nullptr)
            start->arrive_and_wait();
        FlightRecorder::nameThread(thread.name.c_str());
        thread.slot = FlightRecorder::threadSlot();
    });
}

TEST(FlightThreadSlotTest, SlotsFollowTheOrderOfFirstRequestsAndTheLastOneIsShared)
{
    runInFreshProcess([] {
        FlightRecorder& recorder = FlightRecorder::instance();
        // Two threads more than there are slots, so three of them end up in the last slot.
        std::vector<NamedThread> threads(FlightRecorder::kThreadSlots + 2);
        for (size_t i = 0; i < threads.size(); ++i) {
            threads[i].name = "thread-" + std::to_string(i);
            // Joining before the next thread starts makes the order of first requests the order of
            // the loop.
            namingThread(threads[i]).join();
        }

        for (size_t i = 0; i < threads.size(); ++i)
            EXPECT_EQ(threads[i].slot, std::min<size_t>(i, kLastSlot)) << threads[i].name;
        // The count goes on past the number of real slots: it reports the threads that asked,
        // including those that had to share.
        EXPECT_EQ(recorder.threadSlotsTaken(), static_cast<int>(threads.size()));
        // For the shared slot this expects the name of its first holder; the two later threads
        // must not replace it.
        for (int slot = 0; slot < FlightRecorder::kThreadSlots; ++slot)
            EXPECT_EQ(recorder.threadName(slot), threads[slot].name);
    });
}

TEST(FlightThreadSlotTest, AThreadKeepsItsSlotAndItsFirstName)
{
    runInFreshProcess([] {
        FlightRecorder& recorder = FlightRecorder::instance();
        std::thread([&] {
            FlightRecorder::nameThread("capture");
            const uint16_t slot = FlightRecorder::threadSlot();
            // A second name is ignored: the slot and the name "capture" both stay.
            FlightRecorder::nameThread("session");
            EXPECT_EQ(FlightRecorder::threadSlot(), slot);
            EXPECT_EQ(recorder.threadName(slot), "capture");
        }).join();
        EXPECT_EQ(recorder.threadSlotsTaken(), 1);
    });
}

TEST(FlightThreadSlotTest, NamesAreCutTo23Characters)
{
    runInFreshProcess([] {
        struct Case
        {
            const char* given;
            const char* kept;
        };
        // The second name has exactly 23 characters and stays whole, while the third has 24 and
        // loses its final x. The last cut falls just after a space, which is kept.
        constexpr Case cases[] = {
            {"writer", "writer"},
            {"exactly-23-characters-x", "exactly-23-characters-x"},
            {"twenty-four-characters-x", "twenty-four-characters-"},
            {"a name far longer than any slot can hold", "a name far longer than "},
        };
        FlightRecorder& recorder = FlightRecorder::instance();
        for (const Case& c : cases) {
            // Each case needs a new thread because a thread keeps the first name it is given.
            std::thread([&] {
                FlightRecorder::nameThread(c.given);
                EXPECT_EQ(recorder.threadName(FlightRecorder::threadSlot()), c.kept) << c.given;
            }).join();
        }
    });
}

TEST(FlightThreadSlotTest, ThreadsAskingAtOnceGetDistinctSlotsAndTheSharedSlotOneWholeName)
{
    runInFreshProcess([] {
        constexpr int kThreads = 40;
        std::vector<NamedThread> threads(kThreads);
        std::latch start(kThreads);
        std::vector<std::thread> running;
        for (int i = 0; i < kThreads; ++i) {
            // Counting from 100 makes every name 17 characters long, so none is cut and each can
            // be compared whole.
            threads[i].name = "racing-thread-" + std::to_string(100 + i);
            running.push_back(namingThread(threads[i], &start));
        }
        for (std::thread& thread : running)
            thread.join();

        FlightRecorder& recorder = FlightRecorder::instance();
        std::vector<int> holders(FlightRecorder::kThreadSlots, 0);
        std::vector<std::string> lastSlotNames;
        for (const NamedThread& thread : threads) {
            ++holders[thread.slot];
            if (thread.slot == kLastSlot)
                lastSlotNames.push_back(thread.name);
            else
                EXPECT_EQ(recorder.threadName(thread.slot), thread.name);
        }
        for (int slot = 0; slot < kLastSlot; ++slot)
            EXPECT_EQ(holders[slot], 1) << "slot " << slot;
        // The other slots have one holder each, so all remaining threads must be in the shared
        // one.
        EXPECT_EQ(holders[kLastSlot], kThreads - kLastSlot);
        // Any of the sharing threads may have come first, so any of their names will do, but it
        // must be one complete name and not a mixture of two.
        EXPECT_NE(std::find(lastSlotNames.begin(), lastSlotNames.end(),
                            std::string(recorder.threadName(kLastSlot))),
                  lastSlotNames.end())
            << "slot " << kLastSlot << " is named \"" << recorder.threadName(kLastSlot) << '"';
    });
}

} // namespace
} // namespace Vonari

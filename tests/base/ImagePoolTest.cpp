/*
 * Exercises the image pool from one thread and from several. An image leaves the pool through take
 * with one reference and a serial, gains holders through addRef, and comes back when release drops
 * the last reference. The tests judge this from outside, by the free count and by draining the
 * pool and counting distinct pointers. Whatever a test takes it hands back before the pool goes
 * out of scope, and the threaded tests join their threads before the final checks.
 */
#include "base/ImagePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <set>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

constexpr size_t kPoolSize = 6;

// Takes every image out of the pool; their number and distinctness show what came back.
std::vector<PooledImage*> drain(ImagePool& pool)
{
    std::vector<PooledImage*> images;
    // A null from take ends the loop, so the pool is empty afterwards and each image carries
    // serial 0 and one reference that the caller must drop.
    while (PooledImage* image = pool.take(0))
        images.push_back(image);
    return images;
}

// Drops one reference per image, not all of them, and leaves the pointers in the list. It changes
// nothing in the vector, so several threads may run it on the same list at once.
void releaseAll(const std::vector<PooledImage*>& images)
{
    for (PooledImage* image : images)
        image->release();
}

TEST(ImagePoolTest, NewImagesAreEmptyFrameImagesOfTheirPool)
{
    ImagePool pool(kPoolSize);
    EXPECT_EQ(pool.size(), kPoolSize);
    EXPECT_EQ(pool.freeCount(), kPoolSize);

    const std::vector<PooledImage*> images = drain(pool);
    ASSERT_EQ(images.size(), kPoolSize);
    EXPECT_EQ(std::set<PooledImage*>(images.begin(), images.end()).size(), kPoolSize);
    for (PooledImage* image : images) {
        EXPECT_EQ(image->pool, &pool);
        EXPECT_EQ(image->refs.load(), 1);
        EXPECT_EQ(image->image.width, 0);
        EXPECT_FALSE(image->image.hasPixels());
        EXPECT_TRUE(image->image.hasFormat(kFrameFormat));
    }
    releaseAll(images);
}

TEST(ImagePoolTest, TheLastReferenceReturnsTheImageWithItsBuffer)
{
    ImagePool pool(kPoolSize);
    PooledImage* frame = pool.take(41);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->serial, 41u);
    frame->image.allocate(64, 32, kFrameFormat);
    // Remembered so that the second take can show that the buffer survived the trip through the
    // pool without being allocated again.
    const uint8_t* buffer = frame->image.data();

    frame->addRef();    // a session collects the frame
    frame->release();   // the pump publishes a newer one
    // The count went 1, 2, 1, so the image is still out and five of the six are free.
    EXPECT_EQ(pool.freeCount(), kPoolSize - 1);

    // The last reference is dropped on a thread other than the one that took the image; the join
    // makes the free count settled before it is read.
    std::thread session([frame] { frame->release(); });
    session.join();
    EXPECT_EQ(pool.freeCount(), kPoolSize);

    PooledImage* next = pool.take(42);
    EXPECT_EQ(next, frame) << "the warmest image is reused first";
    EXPECT_EQ(next->serial, 42u);
    EXPECT_EQ(next->image.data(), buffer);
    next->release();
}

TEST(ImagePoolTest, TakeGivesNothingWhenEveryImageIsHeld)
{
    ImagePool pool(2);
    const std::vector<PooledImage*> images = drain(pool);
    EXPECT_EQ(images.size(), 2u);
    EXPECT_EQ(pool.take(1), nullptr);
    releaseAll(images);
    EXPECT_EQ(pool.freeCount(), 2u);
}

TEST(ImagePoolTest, RecycleIgnoresAMissingPoolOrImage)
{
    ImagePool pool(1);
    PooledImage* image = pool.take(1);
    // recycle is called directly, without release, so that a null can be passed for either
    // argument. Both such calls must leave the one image out of the pool.
    ImagePool::recycle(nullptr, image);
    ImagePool::recycle(&pool, nullptr);
    EXPECT_EQ(pool.freeCount(), 0u);
    ImagePool::recycle(&pool, image);
    EXPECT_EQ(pool.freeCount(), 1u);
}

TEST(ImagePoolTest, ReferencesDroppedOnManyThreadsReturnEachImageOnce)
{
    constexpr int kHolders = 4;
    constexpr int kRounds = 300;
    ImagePool pool(kPoolSize);
    std::vector<PooledImage*> images;
    // Each round the capture thread hands every image to all holders, which then drop their
    // references together with the capture thread's own.
    std::barrier roundStart(kHolders + 1);
    // Both barriers count the four holders and the capture thread. Between them the list is read
    // by all five; outside them only the capture thread touches it, which is why the plain vector
    // needs no lock.
    std::barrier roundEnd(kHolders + 1);
    std::vector<std::jthread> holders;
    for (int h = 0; h < kHolders; ++h)
        holders.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                roundStart.arrive_and_wait();
                releaseAll(images);
                roundEnd.arrive_and_wait();
            }
        });

    int badRounds = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Each image gets one reference from take and four from the loop below, so five releases
        // race for it and just one of them may return it.
        images = drain(pool);
        for (PooledImage* image : images)
            for (int h = 0; h < kHolders; ++h)
                image->addRef();
        roundStart.arrive_and_wait();
        releaseAll(images);
        roundEnd.arrive_and_wait();
        // Read after roundEnd, when all releases of the round are done. A lost image would make
        // the count too low, one returned twice would make it too high.
        badRounds += images.size() != kPoolSize || pool.freeCount() != kPoolSize;
    }
    // Destroying the jthreads joins them, so no holder is running during the final drain.
    holders.clear();

    EXPECT_EQ(badRounds, 0);
    images = drain(pool);
    EXPECT_EQ(std::set<PooledImage*>(images.begin(), images.end()).size(), kPoolSize);
    releaseAll(images);
}

TEST(ImagePoolTest, ConcurrentTakersNeverShareAnImage)
{
    constexpr int kTakers = 4;   // fewer than the images, so a take always succeeds
    constexpr int kTakesEach = 5000;
    ImagePool pool(kPoolSize);
    std::atomic<int> failures{0};
    {
        // The inner scope joins the takers before the failures and the free count are read.
        std::vector<std::jthread> takers;
        for (int t = 0; t < kTakers; ++t)
            takers.emplace_back([&, t] {
                for (int n = 0; n < kTakesEach; ++n) {
                    // Serials are unique across takers: taker 0 uses 0 to 4999, taker 1 uses 5000
                    // to 9999, and so on. A foreign stamp therefore can't pass for one's own.
                    const uint64_t serial = uint64_t(t) * kTakesEach + n;
                    PooledImage* image = pool.take(serial);
                    if (image == nullptr) {
                        ++failures;
                        continue;
                    }
                    // Raises the count to 2 and back to 1; this release is not the last one and
                    // must not return the image.
                    image->addRef();
                    image->release();
                    // Another taker holding the same image would have restamped it.
                    if (image->serial != serial || image->refs.load() != 1)
                        ++failures;
                    image->release();
                }
            });
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(pool.freeCount(), kPoolSize);
}

} // namespace
} // namespace Vonari

#include "support/FreshProcess.h"
#include "support/SyntheticFrames.h"
#include "support/ThreadCount.h"
#include "support/WaitUntil.h"

#include "encoders/JpegCompressor.h"
#include "encoders/JpegWorkerPool.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

using Outputs = std::vector<std::vector<uint8_t>>;

constexpr size_t kNoFailure = SIZE_MAX;

std::vector<uint8_t> markOf(size_t index)
{
    return {uint8_t(index), uint8_t(index >> 8), 0xA5};
}

// A batch whose task i writes markOf(i) into the storage its output already has, notes the
// thread and compressor that ran it, and answers false when it is the failing one (leaving its
// output empty). The tasks point back at the batch, which therefore stays where it was made.
struct MarkedBatch
{
    explicit MarkedBatch(size_t count, size_t failing = kNoFailure)
        : threads(count), compressors(count, nullptr)
    {
        for (size_t i = 0; i < count; ++i) {
            tasks.push_back([this, i, failing](JpegCompressor& compressor,
                                               std::vector<uint8_t>& output) {
                if (hold)
                    hold(i);
                threads[i] = std::this_thread::get_id();
                compressors[i] = &compressor;
                ++ran;
                if (i == failing)
                    return false;
                const std::vector<uint8_t> mark = markOf(i);
                output.assign(mark.begin(), mark.end());
                return true;
            });
        }
    }
    MarkedBatch(const MarkedBatch&) = delete;
    MarkedBatch& operator=(const MarkedBatch&) = delete;

    // The outputs of the first `written` tasks marked, in task order; the failing one's and
    // those of tasks never run empty.
    void expectOutputs(size_t written, size_t failing = kNoFailure) const
    {
        ASSERT_EQ(outputs.size(), tasks.size());
        for (size_t i = 0; i < outputs.size(); ++i) {
            const bool marked = i < written && i != failing;
            EXPECT_EQ(outputs[i], marked ? markOf(i) : std::vector<uint8_t>{}) << "task " << i;
        }
    }

    bool outputsMarked() const
    {
        for (size_t i = 0; i < outputs.size(); ++i) {
            if (outputs[i] != markOf(i))
                return false;
        }
        return outputs.size() == tasks.size();
    }

    std::vector<JpegTask> tasks;
    // Called first in task i.
    std::function<void(size_t)> hold;
    std::vector<std::thread::id> threads;
    std::vector<JpegCompressor*> compressors;
    std::atomic<size_t> ran{0};
    Outputs outputs;
};

// Keeps tasks waiting until it opens, for at most ten seconds.
class Gate
{
public:
    void open()
    {
        {
            std::lock_guard<std::mutex> held(mutex);
            opened = true;
        }
        changed.notify_all();
    }

    void pass()
    {
        std::unique_lock<std::mutex> held(mutex);
        changed.wait_for(held, std::chrono::seconds(10), [this] { return opened; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;
};

// Waits for the threads of a scene to finish and joins them. When they do not, the test fails
// and the scene is abandoned to the process's end, so that a hung pool is reported rather than
// hanging the test binary.
template <typename Scene, typename Condition>
bool settle(std::unique_ptr<Scene>& scene, Condition finished, int milliseconds = 10000)
{
    if (!waitUntil(finished, milliseconds)) {
        ADD_FAILURE() << "the threads did not finish in " << milliseconds << " ms";
        scene.release();
        return false;
    }
    for (std::thread& thread : scene->threads)
        thread.join();
    return true;
}

// True while the thread sleeps in the kernel: in a join, a lock or a condition wait.
bool threadSleeps(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] == 'S';
}

uint64_t automaticWorkers()
{
    return JpegWorkerPool::automaticThreadCount(std::thread::hardware_concurrency());
}

TEST(JpegWorkerPoolTest, AutomaticCountLeavesOneHardwareThreadUpToFourWorkers)
{
    struct CountCase
    {
        uint64_t hardwareThreads;
        uint64_t workers;
    };
    constexpr CountCase kCases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {64, 4}};
    for (const CountCase& c : kCases)
        EXPECT_EQ(JpegWorkerPool::automaticThreadCount(c.hardwareThreads), c.workers)
            << c.hardwareThreads << " hardware threads";
}

// A worker left asleep through the stop request would hold the destructor for good.
TEST(JpegWorkerPoolTest, StartsItsWorkersAndEndsThemPromptly)
{
    struct WorkersCase
    {
        uint64_t asked;
        bool batchFirst;
    };
    constexpr WorkersCase kCases[] = {{1, false}, {3, true}, {0, false}, {0, true}};
    for (const WorkersCase& c : kCases) {
        const uint64_t workers = c.asked != 0 ? c.asked : automaticWorkers();
        SCOPED_TRACE(std::to_string(c.asked) + " asked, " + std::to_string(workers) + " workers, "
                     + (c.batchFirst ? "after a batch" : "never used"));
        const int before = threadCount();
        struct Scene
        {
            std::unique_ptr<JpegWorkerPool> pool;
            std::vector<std::thread> threads;
            std::atomic<bool> destroyed{false};
        };
        auto scene = std::make_unique<Scene>();
        scene->pool = std::make_unique<JpegWorkerPool>(c.asked);
        EXPECT_TRUE(threadsReturnTo(before + int(workers)));
        if (c.batchFirst) {
            MarkedBatch batch(8);
            EXPECT_TRUE(scene->pool->run(batch.tasks, batch.outputs));
        }

        scene->threads.emplace_back([&scene = *scene] {
            scene.pool.reset();
            scene.destroyed = true;
        });
        ASSERT_TRUE(settle(scene, [&] { return scene->destroyed.load(); }, 1000));
        EXPECT_TRUE(threadsReturnTo(before));
    }
}

TEST(JpegWorkerPoolTest, BatchesOfAnySizeGiveOneOutputPerTaskInTaskOrder)
{
    struct BatchCase
    {
        size_t tasks;
        uint64_t workers;
    };
    constexpr BatchCase kCases[] = {{0, 1}, {1, 1}, {2, 1}, {10, 1}, {0, 4}, {1, 4}, {2, 4},
                                    {10, 4}, {200, 4}};
    for (const BatchCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.tasks) + " tasks, " + std::to_string(c.workers)
                     + " workers");
        JpegWorkerPool pool(c.workers);
        MarkedBatch serial(1);
        ASSERT_TRUE(pool.runSerial(serial.tasks, serial.outputs));
        JpegCompressor* const callersCompressor = serial.compressors[0];

        MarkedBatch batch(c.tasks);
        // What the outputs held from an earlier batch goes; the storage stays.
        constexpr size_t kStorage = 4096;
        batch.outputs.assign(5, std::vector<uint8_t>(kStorage, 7));
        EXPECT_TRUE(pool.run(batch.tasks, batch.outputs));
        EXPECT_EQ(batch.ran, c.tasks);
        batch.expectOutputs(c.tasks);
        for (size_t i = 0; i < std::min<size_t>(c.tasks, 5); ++i)
            EXPECT_GE(batch.outputs[i].capacity(), kStorage) << "task " << i;

        for (size_t i = 0; i < c.tasks; ++i) {
            // One task never leaves the caller; more never run on it.
            const bool onCaller = c.tasks == 1;
            EXPECT_EQ(batch.threads[i] == std::this_thread::get_id(), onCaller) << "task " << i;
            EXPECT_EQ(batch.compressors[i] == callersCompressor, onCaller) << "task " << i;
        }
    }
}

TEST(JpegWorkerPoolTest, OutputsStayInTaskOrderWhenTheFirstTaskFinishesLast)
{
    constexpr size_t kTasks = 10;
    JpegWorkerPool pool(4);
    MarkedBatch batch(kTasks);
    batch.hold = [&batch](size_t i) {
        if (i == 0) {
            EXPECT_TRUE(waitUntil([&] { return batch.ran == kTasks - 1; }));
        }
    };
    EXPECT_TRUE(pool.run(batch.tasks, batch.outputs));
    batch.expectOutputs(kTasks);
}

// The one-task path takes nothing of the pool's: it finishes while another caller's batch
// holds every worker.
TEST(JpegWorkerPoolTest, OneTaskRunsOnItsCallersThreadWhileTheWorkersAreBusy)
{
    constexpr uint64_t kWorkers = 2;
    struct Scene
    {
        JpegWorkerPool pool{kWorkers};
        Gate gate;
        MarkedBatch busy{4};
        MarkedBatch single{1};
        std::atomic<size_t> holding{0};
        std::thread::id singleCaller;
        std::atomic<bool> singleDone{false};
        std::atomic<int> finished{0};
        std::vector<std::thread> threads;
    };
    auto scene = std::make_unique<Scene>();
    scene->busy.hold = [&scene = *scene](size_t) {
        ++scene.holding;
        scene.gate.pass();
    };
    scene->threads.emplace_back([&scene = *scene] {
        EXPECT_TRUE(scene.pool.run(scene.busy.tasks, scene.busy.outputs));
        ++scene.finished;
    });
    ASSERT_TRUE(waitUntil([&] { return scene->holding == kWorkers; }));

    scene->threads.emplace_back([&scene = *scene] {
        scene.singleCaller = std::this_thread::get_id();
        EXPECT_TRUE(scene.pool.run(scene.single.tasks, scene.single.outputs));
        scene.singleDone = true;
        ++scene.finished;
    });
    EXPECT_TRUE(waitUntil([&] { return scene->singleDone.load(); }, 3000));
    scene->gate.open();
    ASSERT_TRUE(settle(scene, [&] { return scene->finished == 2; }));
    EXPECT_EQ(scene->single.threads[0], scene->singleCaller);
    scene->single.expectOutputs(1);
    scene->busy.expectOutputs(4);
}

// Tiles of a desktop picture, each compressed in a mode of its own, so that a compressor that
// carried anything from one task into the next would show.
TEST(JpegWorkerPoolTest, PoolResultsEqualRunSerialsByteForByte)
{
    struct Mode
    {
        int32_t quality;
        bool subsample;
        bool vertical;
    };
    constexpr Mode kModes[] = {{75, true, false}, {95, false, false}, {30, true, true},
                               {100, false, false}, {5, true, false}};
    constexpr int32_t kTile = 256;
    const Image frame = busyFrame(600, 400);
    std::vector<JpegTask> tasks;
    for (int32_t top = 0; top < frame.height; top += kTile) {
        for (int32_t left = 0; left < frame.width; left += kTile) {
            const Mode mode = kModes[tasks.size() % std::size(kModes)];
            const uint8_t* const pixels = frame.data() + size_t(top) * frame.stride() + left * 4;
            const int32_t width = std::min(kTile, frame.width - left);
            const int32_t height = std::min(kTile, frame.height - top);
            tasks.push_back([&frame, pixels, width, height, mode](JpegCompressor& compressor,
                                                                  std::vector<uint8_t>& output) {
                compressor.setQuality(mode.quality);
                if (!compressor.compress32(pixels, width, height, int32_t(frame.stride()), true,
                                           mode.subsample, mode.vertical))
                    return false;
                output.assign(compressor.data(), compressor.data() + compressor.size());
                return true;
            });
        }
    }
    ASSERT_EQ(tasks.size(), 6u);

    for (const uint64_t workers : {uint64_t(1), uint64_t(3)}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        JpegWorkerPool pool(workers);
        Outputs serial;
        ASSERT_TRUE(pool.runSerial(tasks, serial));
        for (const std::vector<uint8_t>& stream : serial) {
            ASSERT_GE(stream.size(), 4u);
            EXPECT_EQ(stream[0], 0xFF);
            EXPECT_EQ(stream[1], 0xD8);
            EXPECT_EQ(stream[stream.size() - 2], 0xFF);
            EXPECT_EQ(stream.back(), 0xD9);
        }
        // The second batch finds the outputs and the workers' compressors used.
        Outputs pooled;
        for (int batch = 0; batch < 2; ++batch) {
            ASSERT_TRUE(pool.run(tasks, pooled));
            EXPECT_EQ(pooled, serial) << "batch " << batch;
        }
    }
}

TEST(JpegWorkerPoolTest, AFailingTaskFailsTheBatchButNotTheOtherTasks)
{
    struct FailureCase
    {
        const char* name;
        bool serial;
        size_t ran; // tasks that run, the failing one included
    };
    constexpr size_t kTasks = 5;
    constexpr size_t kFailing = 1;
    constexpr FailureCase kCases[] = {
        {"run: the whole batch runs", false, kTasks},
        {"runSerial: stops at the failure", true, kFailing + 1},
    };
    for (const FailureCase& c : kCases) {
        SCOPED_TRACE(c.name);
        JpegWorkerPool pool(2);
        MarkedBatch batch(kTasks, kFailing);
        EXPECT_FALSE(c.serial ? pool.runSerial(batch.tasks, batch.outputs)
                              : pool.run(batch.tasks, batch.outputs));
        EXPECT_EQ(batch.ran, c.ran);
        batch.expectOutputs(c.ran, kFailing);

        // The failure belonged to that batch alone.
        MarkedBatch next(kTasks);
        EXPECT_TRUE(pool.run(next.tasks, next.outputs));
        next.expectOutputs(kTasks);
    }
}

// The second caller waits for the pool on the condition its owner waits on for the batch's end;
// a wake-up that reached only one of them would leave the other asleep for good.
TEST(JpegWorkerPoolTest, TwoCallersAtOnceBothFinish)
{
    constexpr int kCallers = 2;
    constexpr int kRounds = 300;
    struct Scene
    {
        JpegWorkerPool pool{2};
        std::vector<std::thread> threads;
        std::atomic<int> finished{0};
        std::atomic<int> wrongBatches{0};
    };
    auto scene = std::make_unique<Scene>();
    for (int caller = 0; caller < kCallers; ++caller) {
        scene->threads.emplace_back([&scene = *scene] {
            MarkedBatch batch(6);
            for (int round = 0; round < kRounds; ++round) {
                if (!scene.pool.run(batch.tasks, batch.outputs) || !batch.outputsMarked())
                    ++scene.wrongBatches;
            }
            ++scene.finished;
        });
    }
    ASSERT_TRUE(settle(scene, [&] { return scene->finished == kCallers; }, 20000));
    EXPECT_EQ(scene->wrongBatches, 0);
}

// The destructor's stop request reaches the workers while a batch still has unclaimed tasks;
// they must finish it, and the pool must outlast its caller's hand-back.
TEST(JpegWorkerPoolTest, DestroyingThePoolFinishesTheBatchInFlight)
{
    static constexpr uint64_t kWorkers = 2;
    constexpr size_t kTasks = 8;
    struct Scene
    {
        std::unique_ptr<JpegWorkerPool> pool = std::make_unique<JpegWorkerPool>(kWorkers);
        Gate gate;
        MarkedBatch batch{kTasks};
        std::atomic<size_t> holding{0};
        std::atomic<bool> succeeded{false};
        std::atomic<pid_t> destroyer{0};
        std::atomic<int> finished{0};
        std::vector<std::thread> threads;
    };
    const int before = threadCount();
    auto scene = std::make_unique<Scene>();
    scene->batch.hold = [&scene = *scene](size_t) {
        ++scene.holding;
        scene.gate.pass();
    };
    scene->threads.emplace_back([&scene = *scene] {
        scene.succeeded = scene.pool->run(scene.batch.tasks, scene.batch.outputs);
        ++scene.finished;
    });
    ASSERT_TRUE(waitUntil([&] { return scene->holding == kWorkers; }));

    scene->threads.emplace_back([&scene = *scene] {
        scene.destroyer = gettid();
        scene.pool.reset();
        ++scene.finished;
    });
    // Asleep in the destructor: the stop request is made, every worker is still in a task.
    EXPECT_TRUE(waitUntil([&] { return scene->destroyer != 0 && threadSleeps(scene->destroyer); }));
    EXPECT_EQ(scene->batch.ran, 0u);
    scene->gate.open();

    ASSERT_TRUE(settle(scene, [&] { return scene->finished == 2; }));
    EXPECT_TRUE(scene->succeeded);
    EXPECT_EQ(scene->batch.ran, kTasks);
    scene->batch.expectOutputs(kTasks);
    scene.reset();
    EXPECT_TRUE(threadsReturnTo(before));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

size_t mappedBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * size_t(sysconf(_SC_PAGESIZE));
}

// A real thread that cannot start: the address space is capped a few thread stacks above what
// the process maps, so that some workers start and a later one's stack cannot be mapped.
TEST(JpegWorkerPoolTest, AWorkerThatCannotStartFailsTheConstructorAndTheOthersAreJoined)
{
    if (kSanitized)
        GTEST_SKIP() << "a sanitizer maps memory of its own for every thread";
    runInFreshProcess([] {
        // A constructor that hangs in its failure (destroying the condition its workers wait
        // on) ends the child by the alarm instead of hanging the test.
        alarm(10);
        pthread_attr_t defaults;
        size_t stackBytes = 0;
        ASSERT_EQ(pthread_getattr_default_np(&defaults), 0);
        pthread_attr_getstacksize(&defaults, &stackBytes);
        pthread_attr_destroy(&defaults);

        const int before = threadCount();
        rlimit unlimited{};
        ASSERT_EQ(getrlimit(RLIMIT_AS, &unlimited), 0);
        const rlimit capped{mappedBytes() + 2 * stackBytes + stackBytes / 2, unlimited.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
        std::error_code failure;
        try {
            JpegWorkerPool pool(64);
        } catch (const std::system_error& error) {
            failure = error.code();
        }
        setrlimit(RLIMIT_AS, &unlimited);
        EXPECT_EQ(failure, std::errc::resource_unavailable_try_again);
        EXPECT_TRUE(threadsReturnTo(before));
    });
}

} // namespace
} // namespace Vonari

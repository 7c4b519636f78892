/*
 * Covers how the encoder chooses among scalar, SSE2, SSSE3 and AVX2 code: the processor probe, the
 * path in effect, and the table that picks a body for a path. A forced path stays in effect after
 * the call that sets it, and both kernelPath and KernelBodies follow it. Tests that lower the path
 * therefore have to end on the best one again, because the first test expects to find that path in
 * effect.
 */
#include "encoders/CpuFeatures.h"

#include "KernelTestSupport.h"
#include "encoders/KernelBodies.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

TEST(CpuFeatures, BestPathFollowsTheProbedFeatures)
{
    const CpuFeatures& features = cpuFeatures();
    const KernelPath best = bestKernelPath();
    EXPECT_EQ(best == KernelPath::Avx2, features.avx2);
    if (features.ssse3 && !features.avx2) {
        EXPECT_EQ(best, KernelPath::Ssse3);
    }
    EXPECT_GE(best, KernelPath::Sse2); // every x86-64 processor
    EXPECT_EQ(kernelPath(), best);
}

// The kernel lists what the processor and the OS together support, as the probe must.
TEST(CpuFeatures, ProbeAgreesWithTheOperatingSystem)
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    // A file that cannot be opened leaves the line empty, and that is what the skip below tests
    // for.
    while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
    }
    if (line.empty())
        GTEST_SKIP() << "no /proc/cpuinfo flags here";
    std::set<std::string> flags;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string word; words >> word;)
        flags.insert(word);
    EXPECT_EQ(cpuFeatures().ssse3, flags.count("ssse3") == 1);
    EXPECT_EQ(cpuFeatures().avx2, flags.count("avx2") == 1);
}

TEST(CpuFeatures, ForcingNeverGoesAboveTheProcessor)
{
    const KernelPath best = bestKernelPath();
    EXPECT_EQ(forceKernelPath(KernelPath::Scalar), KernelPath::Scalar);
    EXPECT_EQ(kernelPath(), KernelPath::Scalar);
    // On a processor that stops at SSSE3 this request yields Ssse3, not Avx2. It also undoes the
    // scalar path forced above.
    EXPECT_EQ(forceKernelPath(KernelPath::Avx2), best);
    EXPECT_EQ(kernelPath(), best);
}

TEST(CpuFeatures, OneProbeSharedByAllThreads)
{
    // Each thread writes only its own slot and is joined before the slots are read, so no lock is
    // needed.
    std::vector<const CpuFeatures*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &cpuFeatures(); });
    for (std::thread& t : threads)
        t.join();
    for (const CpuFeatures* features : seen)
        EXPECT_EQ(features, &cpuFeatures());
}

TEST(CpuFeatures, PathsHaveDistinctNames)
{
    std::set<std::string> names;
    for (KernelPath p : {KernelPath::Scalar, KernelPath::Sse2, KernelPath::Ssse3, KernelPath::Avx2})
        names.insert(kernelPathName(p));
    EXPECT_EQ(names.size(), 4u);
}

// Stand-in bodies that name their own path.
KernelPath scalarBody() { return KernelPath::Scalar; }
KernelPath sse2Body() { return KernelPath::Sse2; }
KernelPath ssse3Body() { return KernelPath::Ssse3; }
KernelPath avx2Body() { return KernelPath::Avx2; }

TEST(KernelBodies, ACallTakesTheHighestBodyAtOrBelowThePathInEffect)
{
    using Bodies = KernelBodies<KernelPath()>;
    using enum KernelPath;
    struct Case
    {
        Bodies::ByPath registered;
        std::array<KernelPath, kKernelPathCount> taken; // by the path in effect
    };
    const Case cases[] = {
        {{&scalarBody, nullptr, nullptr, nullptr}, {Scalar, Scalar, Scalar, Scalar}},
        {{&scalarBody, &sse2Body, nullptr, nullptr}, {Scalar, Sse2, Sse2, Sse2}},
        {{&scalarBody, nullptr, &ssse3Body, nullptr}, {Scalar, Scalar, Ssse3, Ssse3}},
        {{&scalarBody, &sse2Body, nullptr, &avx2Body}, {Scalar, Sse2, Sse2, Avx2}},
        {{&scalarBody, &sse2Body, &ssse3Body, &avx2Body}, {Scalar, Sse2, Ssse3, Avx2}},
    };
    for (const Case& c : cases) {
        // Built once, outside the loop over paths, so the same object has to follow each change of
        // path. In the fourth case Ssse3 has no body: index 2 expects Sse2, the next one down,
        // while Avx2 still gets its own.
        const Bodies bodies(c.registered);
        kernel_test::forEachKernelPath(
            [&] { EXPECT_EQ(bodies(), c.taken[size_t(kernelPath())]); });
    }
}

// Asking for a path the processor lacks runs the body of the best path it has.
TEST(KernelBodies, NoBodyAboveTheProcessorRuns)
{
    const KernelBodies<KernelPath()> bodies({&scalarBody, &sse2Body, &ssse3Body, &avx2Body});
    const KernelPath best = bestKernelPath();
    forceKernelPath(KernelPath::Avx2);
    EXPECT_EQ(bodies(), best);
    forceKernelPath(best);
}

} // namespace
} // namespace Vonari

#include "encoders/CpuFeatures.h"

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
    EXPECT_EQ(forceKernelPath(KernelPath::Avx2), best);
    EXPECT_EQ(kernelPath(), best);
}

TEST(CpuFeatures, OneProbeSharedByAllThreads)
{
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

} // namespace
} // namespace Vonari

/*
 * Checks that the compute shader of the GPU reducer gives the same bytes as the fit done on the
 * CPU. The fixture builds a Vulkan runner for each test, and reduce() turns a case and a picture
 * into one dispatch with the reducer's own constants. The parameterised test compares colour
 * output over the table of cases; the last test looks at how grey rows are packed and padded.
 */
#include "windows/CaptureFit.h"
#include "shader/CpuVulkanCompute.h"
#include "windows/GpuReducer.h"
#include "windows/ReductionCases.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace Vonari {
namespace {

#ifdef VONARI_REDUCTION_SPIRV
constexpr const char* kReductionSpirv = VONARI_REDUCTION_SPIRV;
#else
constexpr const char* kReductionSpirv = "";
#endif

// The view's channel order for the texture's format; B8G8R8X8 runs as B8G8R8A8, whose alpha the
// shader never reads.
VkFormat vulkanFormat(DXGI_FORMAT format)
{
    return format == DXGI_FORMAT_R8G8B8A8_UNORM ? VK_FORMAT_R8G8B8A8_UNORM
                                                : VK_FORMAT_B8G8R8A8_UNORM;
}

// The shipped shader, as the build compiled it, run on the CPU Vulkan device.
class ReductionShaderTest : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a build without the shader
        // fails here and never reaches a null runner.
        ASSERT_STRNE(kReductionSpirv, "")
            << "built without glslangValidator: tools/setup.sh installs glslang-tools";
        vulkan = std::make_unique<CpuVulkanCompute>(kReductionSpirv);
    }

    std::vector<uint8_t> reduce(const std::vector<uint8_t>& pixels, DXGI_FORMAT format,
                                const ReductionCase& fit, bool grey)
    {
        // The constants come from the reducer's own code, so a mistake in computing them shows up
        // as well as one in the shader.
        const GpuReducer::Params constants = GpuReducer::constantsFor(ReductionParams::of(
            CaptureFit(fit.srcWidth, fit.srcHeight, fit.outWidth, fit.outHeight), grey));
        CpuVulkanCompute::Dispatch work;
        work.format = vulkanFormat(format);
        work.width = fit.srcWidth;
        work.height = fit.srcHeight;
        work.pixels = pixels.data();
        work.constants = &constants;
        work.constantBytes = sizeof(constants);
        // The stride is in 32-bit elements. Grey at 1583 wide needs 396 of them, or 1584 bytes a
        // row, and 1184 rows make 1,875,456 bytes.
        work.outputBytes = std::size_t(constants.gStrideUints) * 4 * std::size_t(fit.outHeight);
        // Rounded up to groups of eight, so a partly filled group still runs: 396 elements need 50
        // groups and 1184 rows need 148.
        work.groupsX = uint32_t(constants.gStrideUints + 7) / 8;
        work.groupsY = uint32_t(fit.outHeight + 7) / 8;
        return vulkan->run(work);
    }

    std::unique_ptr<CpuVulkanCompute> vulkan;
};

TEST_P(ReductionShaderTest, GivesTheCpuFitsBytes)
{
    const ReductionCase& fit = kReductionCases[GetParam()];
    forEachReductionInput(fit, 100 + uint32_t(GetParam()) * 2,
                          [&](const std::vector<uint8_t>& pixels, DXGI_FORMAT format,
                              const Image& want) {
                              SCOPED_TRACE("on " + vulkan->deviceName());
                              const std::vector<uint8_t> got = reduce(pixels, format, fit, false);
                              // Fatal, because the comparison below reads as many bytes from the
                              // result as the wanted image has.
                              ASSERT_EQ(got.size(), want.byteCount());
                              EXPECT_EQ(firstReductionDifference(got.data(), want.data(),
                                                                 want.stride(), want.height, 4),
                                        "");
                          });
}

INSTANTIATE_TEST_SUITE_P(Fits, ReductionShaderTest,
                         testing::Range(0, int(std::size(kReductionCases))),
                         [](const testing::TestParamInfo<int>& info) {
                             return reductionCaseName(info.param);
                         });

using ReductionShaderGreyTest = ReductionShaderTest;

// Uses the parameterised fixture through its alias as a plain test. It has no parameter, so
// GetParam() must not be called here.
TEST_F(ReductionShaderGreyTest, RowsPackFourPixelsAnElementPaddedWithZero)
{
    // 1583 is 395 x 4 + 3, so the last element of each row carries three pixels and one byte of
    // padding.
    const ReductionCase fit{"grey", "Grey", 3840, 2160, 1583, 1184};
    const std::vector<uint8_t> picture =
        reductionPicture(ReductionPicture::Structured, fit.srcWidth, fit.srcHeight, 12);
    const std::vector<uint8_t> got = reduce(picture, DXGI_FORMAT_B8G8R8A8_UNORM, fit, true);
    ASSERT_EQ(got.size(), 1584u * 1184u);
    const std::vector<uint8_t> want = greyReference(cpuFitted(picture, fit));
    std::vector<uint8_t> rows(1583u * 1184u);
    // Drops the padding to match the reference's rows: row 1 starts at byte 1584 in the result and
    // at 1583 in the copy. The padding byte is checked on the way.
    for (std::size_t y = 0; y < 1184; ++y) {
        std::copy_n(got.begin() + std::ptrdiff_t(y * 1584), 1583,
                    rows.begin() + std::ptrdiff_t(y * 1583));
        EXPECT_EQ(got[y * 1584 + 1583], 0) << "row " << y;
    }
    EXPECT_EQ(firstReductionDifference(rows.data(), want.data(), 1583, 1184, 1), "");
}

} // namespace
} // namespace Vonari

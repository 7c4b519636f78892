#include "encoders/ColorSIMD.h"
#include "support/BenchArgs.h"
#include "support/BenchFigures.h"
#include "support/BenchFrames.h"
#include "support/TestPixelFormats.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Vonari;

namespace {

constexpr size_t kPixels = size_t(kFrameWidth) * kFrameHeight;
constexpr size_t kRowBytes = size_t(kFrameWidth) * 4;

// A desktop larger than the frame, as the capture fits it into the frame.
constexpr int kDesktopWidth = 2560;
constexpr int kDesktopHeight = 1600;

// Frames shared by every benchmark; built once, outside the timed loops.
struct Frames
{
    std::vector<uint8_t> frame = noiseBytes(kPixels * 4, 1);
    std::vector<uint8_t> other = frame; // the same frame, so comparisons read everything
    std::vector<uint8_t> layer = noiseBytes(kPixels * 4, 2);
    std::vector<uint8_t> desktop = noiseBytes(size_t(kDesktopWidth) * kDesktopHeight * 4, 4);
    std::vector<uint64_t> halfFloats = halfFloatFrame();
    std::vector<uint8_t> out = std::vector<uint8_t>(kPixels * 4 * 3);
    std::vector<int32_t> accumulator = std::vector<int32_t>(kRowBytes);

    static std::vector<uint64_t> halfFloatFrame()
    {
        std::vector<uint64_t> v(kPixels);
        const std::vector<uint8_t> noise = noiseBytes(kPixels * 2, 3);
        for (size_t i = 0; i < kPixels; ++i) {
            // Halves from 0 to about 4 (0x4400), alpha 1.
            const uint64_t level = (uint64_t(noise[2 * i]) << 6) | (noise[2 * i + 1] & 0x3F);
            v[i] = level | (level ^ 0x155) << 16 | (level >> 1) << 32 | uint64_t(0x3C00) << 48;
        }
        return v;
    }
};

Frames& frames()
{
    static Frames f;
    return f;
}

// One pass of work, its writes forced out.
template <typename Work>
double passSeconds(Work& work)
{
    const auto start = BenchClock::now();
    work();
    benchmark::ClobberMemory();
    return secondsSince(start);
}

// The best of a few passes of work, so that a busy moment of the machine does not flatter the
// vector paths.
template <typename Work>
double bestSeconds(Work& work)
{
    double best = 1e9;
    for (int pass = 0; pass < 5; ++pass)
        best = std::min(best, passSeconds(work));
    return best;
}

// The best pass over the benchmark's iterations: the figure bestSeconds gives, so that the path
// under test, the scalar path and the copy it is set against are all measured alike and a busy
// moment weighs on none of them.
template <typename Work>
double bestSecondsPerIteration(benchmark::State& state, Work& work)
{
    double best = 1e9;
    for (auto _ : state)
        best = std::min(best, passSeconds(work));
    return best;
}

// What every vector body should reach against the scalar one, unless memory cannot deliver
// the bytes that fast: then against a copy of as many bytes.
constexpr double kVectorGoal = 4.0;
constexpr double kCopyGoal = 1.2;

// The bytes one row of work reads and writes in buffers of a frame's size or more, which leave
// the caches; buffers reused by every row stay in them and are not counted.
struct RowTraffic
{
    size_t read;
    size_t written;
};

// Seconds of the memcpy that moves a pass's bytes: (read + written) / 2 copied in one piece a
// row, from and to buffers as large as the frames; 0 when the pass streams nothing.
double bestCopySeconds(const RowTraffic& traffic)
{
    const size_t rowBytes = (traffic.read + traffic.written) / 2;
    if (rowBytes == 0)
        return 0;
    Frames& f = frames();
    auto copy = [&] {
        for (int y = 0; y < kFrameHeight; ++y)
            std::memcpy(f.out.data() + size_t(y) * rowBytes,
                        f.desktop.data() + size_t(y) * rowBytes, rowBytes);
    };
    return bestSeconds(copy);
}

// The vector bodies of the kernel list, by kernel and path.
struct VectorBody
{
    const char* path;
    const char* kernel;
};

constexpr VectorBody kVectorBodies[] = {
#define VONARI_KERNEL_BODY(path, name) {#path, #name},
#include "encoders/PixelKernels.def"
};

// The path of the body that a call of kernel runs on the given path: the highest one at or
// below it that has a body; Scalar for none, or for work made of several kernels (null).
KernelPath bodyPath(const char* kernel, KernelPath path)
{
    if (!kernel)
        return KernelPath::Scalar;
    for (int p = int(path); p >= int(KernelPath::Sse2); --p) {
        for (const VectorBody& body : kVectorBodies)
            if (std::strcmp(body.kernel, kernel) == 0
                && std::strcmp(body.path, kernelPathName(KernelPath(p))) == 0)
                return KernelPath(p);
    }
    return KernelPath::Scalar;
}

// Vector bodies that take no more units a step than the goal's factor: they reach it only where
// the scalar body loses time outside its arithmetic, so a miss names the width.
struct NarrowBody
{
    const char* kernel;
    KernelPath path;
    int lanes;
};

constexpr NarrowBody kNarrowBodies[] = {
    {"halfFloatToSrgb", KernelPath::Sse2, 4}, // four float lanes, four divisions a step
};

// The units a step of the body on path takes, where kNarrowBodies lists it; 0 otherwise.
int narrowLanes(const char* kernel, KernelPath path)
{
    for (const NarrowBody& body : kNarrowBodies)
        if (kernel && std::strcmp(body.kernel, kernel) == 0 && body.path == path)
            return body.lanes;
    return 0;
}

// The goal of a vector body and whether it is met: 4x the scalar body, or, where a quarter of
// the scalar time is less than memory needs to copy the same bytes, within 1.2x of that copy.
// A body of no more lanes than the factor says so beside a missed 4x.
void describeGoal(char* text, size_t size, double seconds, double scalarSeconds,
                  double copySeconds, int lanes)
{
    const bool memoryBound = scalarSeconds / kVectorGoal < copySeconds;
    const bool met = memoryBound ? seconds <= kCopyGoal * copySeconds
                                 : scalarSeconds >= kVectorGoal * seconds;
    if (memoryBound)
        std::snprintf(text, size, ", goal within %.1fx of memcpy: %s", kCopyGoal,
                      met ? "met" : "MISSED");
    else if (!met && lanes > 0)
        std::snprintf(text, size, ", goal %.0fx scalar: MISSED (%d lanes a step)", kVectorGoal,
                      lanes);
    else
        std::snprintf(text, size, ", goal %.0fx scalar: %s", kVectorGoal, met ? "met" : "MISSED");
}

// Runs one pass of work per iteration on the path of state.range(0); figures count bytes. The
// label names the path and gives the best time of a pass, plain MB/s, the speed against the scalar
// path and, where kernel (null for work made of several) runs a vector body, against a memcpy
// of the bytes the pass streams, and the goal.
template <typename Work>
void runPasses(benchmark::State& state, const char* kernel, double bytes,
               const RowTraffic& traffic, Work work)
{
    frames();
    const bool vectorPath = state.range(0) != int64_t(KernelPath::Scalar);
    double scalarSeconds = 0;
    if (vectorPath) {
        const ForcedKernelPath scalar(KernelPath::Scalar);
        scalarSeconds = bestSeconds(work);
    }
    const ForcedKernelPath path(KernelPath(state.range(0)));
    const KernelPath body = bodyPath(kernel, path.path());
    const bool goal = body != KernelPath::Scalar;
    const double copySeconds = goal ? bestCopySeconds(traffic) : 0;
    const double seconds = bestSecondsPerIteration(state, work);

    state.SetBytesProcessed(int64_t(bytes * double(state.iterations())));
    const double timesScalar = vectorPath ? scalarSeconds / seconds : 1;
    state.counters["x scalar"] = timesScalar;
    char versus[96] = "";
    if (goal) {
        char* end = versus;
        if (copySeconds > 0) {
            state.counters["x memcpy"] = seconds / copySeconds;
            end += std::snprintf(versus, sizeof versus, ", %.2fx memcpy", seconds / copySeconds);
        }
        describeGoal(end, sizeof versus - size_t(end - versus), seconds, scalarSeconds,
                     copySeconds, narrowLanes(kernel, body));
    }
    char label[160];
    std::snprintf(label, sizeof label, "%s %.3f ms, %.0f MB/s, %.2fx scalar%s",
                  kernelPathName(path.path()), seconds * 1e3, bytes / 1e6 / seconds, timesScalar,
                  versus);
    state.SetLabel(label);
}

// Runs rowWork(y) over every row of the frame per pass; figures count bytesPerRow.
template <typename RowWork>
void runRows(benchmark::State& state, const char* kernel, size_t bytesPerRow,
             const RowTraffic& traffic, RowWork rowWork)
{
    runPasses(state, kernel, double(bytesPerRow) * kFrameHeight, traffic, [&] {
        for (int y = 0; y < kFrameHeight; ++y)
            rowWork(y);
    });
}

const uint8_t* frameRow(int y)
{
    return frames().frame.data() + size_t(y) * kRowBytes;
}

// ---- Frame rows into another format ----

using RowKernel = void (*)(const uint8_t*, uint8_t*, size_t);

void packRgb8Rgb332(const uint8_t* s, uint8_t* d, size_t n)
{
    packRgb8(s, d, n, kRgb332);
}
void packWholeBytesRgbxBig(const uint8_t* s, uint8_t* d, size_t n)
{
    packWholeBytes32(s, d, n, kRgbxBig);
}
void packRounded565Big(const uint8_t* s, uint8_t* d, size_t n)
{
    packRounded16(s, d, n, kRgb565Big);
}
void greyShift4(const uint8_t* s, uint8_t* d, size_t n)
{
    greyShift(s, d, n, 4);
}
void grey8Maximum100(const uint8_t* s, uint8_t* d, size_t n)
{
    grey8(s, d, n, 100);
}
void grey16Red565(const uint8_t* s, uint8_t* d, size_t n)
{
    grey16(s, d, n, 11, 31);
}
void grey24Red16(const uint8_t* s, uint8_t* d, size_t n)
{
    grey24(s, d, n, 16, 255);
}
void grey32Red16(const uint8_t* s, uint8_t* d, size_t n)
{
    grey32(s, d, n, 16, 255);
}
void grayModeRedGreen(const uint8_t* s, uint8_t* d, size_t n)
{
    grayModeBGRX(s, d, n, true, true, false);
}

// A kernel of the list, run through a function that fixes its other arguments, with the size of
// the units it counts (frame rows: the bytes it writes a pixel).
template <typename Run>
struct KernelCase
{
    const char* kernel;
    Run run;
    size_t unitBytes;
};

constexpr KernelCase<RowKernel> kRowCases[] = {
    {"packRgb24", packRgb24, 3},          {"packBgr24", packBgr24, 3},
    {"packRgb666", packRgb666, 3},        {"swapRedBlue", swapRedBlue, 4},
    {"pack565", pack565, 2},              {"pack555", pack555, 2},
    {"lumaBGRX", lumaBGRX, 1},            {"lumaRGBX", lumaRGBX, 1},
    {"packWholeBytes32", packWholeBytesRgbxBig, 4},
    {"packRounded16", packRounded565Big, 2},
    {"packRgb8", packRgb8Rgb332, 1},      {"greyShift", greyShift4, 1},
    {"grey8Scaled", grey8Maximum100, 1},  {"grey16", grey16Red565, 2},
    {"grey24", grey24Red16, 3},           {"grey32", grey32Red16, 4},
    {"grayModeBGRX", grayModeRedGreen, 4},
};

void frameRows(benchmark::State& state, const KernelCase<RowKernel>& c)
{
    runRows(state, c.kernel, kRowBytes, {kRowBytes, kFrameWidth * c.unitBytes}, [&](int y) {
        uint8_t* out = frames().out.data() + size_t(y) * kFrameWidth * c.unitBytes;
        c.run(frameRow(y), out, kFrameWidth);
    });
}

// Registers runner once per case, named runner/kernel, on every kernel path.
template <typename Run, size_t Count>
bool registerCases(const char* runnerName,
                   void (*runner)(benchmark::State&, const KernelCase<Run>&),
                   const KernelCase<Run> (&cases)[Count])
{
    for (const KernelCase<Run>& c : cases)
        benchmark::RegisterBenchmark((std::string(runnerName) + "/" + c.kernel).c_str(), runner, c)
            ->Apply(kernelPaths);
    return true;
}

const bool kFrameRowsRegistered = registerCases("frameRows", frameRows, kRowCases);

void ditherRgb222Rows(benchmark::State& state)
{
    runRows(state, "ditherRgb222", kRowBytes, {kRowBytes, kFrameWidth}, [](int y) {
        ditherRgb222(frameRow(y), frames().out.data() + size_t(y) * kFrameWidth, kFrameWidth, 1, y);
    });
}
BENCHMARK(ditherRgb222Rows)->Apply(kernelPaths);

void ditherRgb8Rows(benchmark::State& state)
{
    runRows(state, "ditherRgb8", kRowBytes, {kRowBytes, kFrameWidth}, [](int y) {
        ditherRgb8(frameRow(y), frames().out.data() + size_t(y) * kFrameWidth, kFrameWidth, 1, 0, y,
                   kRgb332);
    });
}
BENCHMARK(ditherRgb8Rows)->Apply(kernelPaths);

void greyTable16Build(benchmark::State& state)
{
    uint16_t table[256];
    for (auto _ : state) {
        greyTable16(table, 31, 11);
        benchmark::DoNotOptimize(table);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
}
BENCHMARK(greyTable16Build);

// ---- Colour effects, in place on a copy of the frame ----

using InPlaceKernel = void (*)(uint8_t*, size_t);

void colorMatrixSepia(uint8_t* p, size_t n)
{
    static constexpr float kSepia[12] = {0.393f, 0.769f, 0.189f, 0, 0.349f, 0.686f,
                                         0.168f, 0,      0.272f, 0.534f, 0.131f, 0};
    colorMatrixRow(p, n, kSepia);
}
void scaleChannelsWarm(uint8_t* p, size_t n)
{
    scaleChannelsRow(p, n, 1.0f, 0.9f, 0.7f);
}
void scaleBytes164(uint8_t* p, size_t n)
{
    scaleBytes(p, n, 164);
}
void maskBytesFC(uint8_t* p, size_t n)
{
    maskBytes(p, n, 0xFC);
}
void halveFields565(uint8_t* p, size_t n)
{
    halveFields16(p, n, kRgb565);
}
void scaleFields565(uint8_t* p, size_t n)
{
    scaleFields16(p, n, kRgb565, 164);
}
void halveFields332(uint8_t* p, size_t n)
{
    halveFields8(p, n, kRgb332);
}
void scaleFields332(uint8_t* p, size_t n)
{
    scaleFields8(p, n, kRgb332, 164);
}
void quantize332(uint8_t* p, size_t n)
{
    quantizeRgb8(p, n, kRgb332);
}

constexpr KernelCase<InPlaceKernel> kInPlaceCases[] = {
    {"colorMatrixRow", colorMatrixSepia, 4}, {"scaleChannelsRow", scaleChannelsWarm, 4},
    {"halveBytes", halveBytes, 1},           {"scaleBytes", scaleBytes164, 1},
    {"maskBytes", maskBytesFC, 1},           {"halveFields16", halveFields565, 2},
    {"scaleFields16", scaleFields565, 2},    {"halveFields8", halveFields332, 1},
    {"scaleFields8", scaleFields332, 1},     {"quantizeRgb8", quantize332, 1},
};

// The frame's rows taken as rows of units.
void inPlaceRows(benchmark::State& state, const KernelCase<InPlaceKernel>& c)
{
    std::vector<uint8_t>& out = frames().out;
    std::copy(frames().frame.begin(), frames().frame.end(), out.begin());
    const size_t units = kRowBytes / c.unitBytes;
    runRows(state, c.kernel, kRowBytes, {kRowBytes, kRowBytes},
            [&](int y) { c.run(out.data() + size_t(y) * kRowBytes, units); });
}

const bool kInPlaceRowsRegistered = registerCases("inPlaceRows", inPlaceRows, kInPlaceCases);

// ---- Cursor masks and blending ----

const uint32_t* frameRowPixels(int y)
{
    return reinterpret_cast<const uint32_t*>(frameRow(y));
}

void alphaToMaskRows(benchmark::State& state)
{
    runRows(state, "alphaToMask", kRowBytes, {kRowBytes, kFrameWidth / 8}, [](int y) {
        alphaToMask(frameRowPixels(y), kFrameWidth, 96,
                    frames().out.data() + size_t(y) * kFrameWidth / 8);
    });
}
BENCHMARK(alphaToMaskRows)->Apply(kernelPaths);

void hasAlphaRows(benchmark::State& state)
{
    // A zero fourth byte everywhere, so every pixel is looked at.
    std::vector<uint32_t> opaque(kFrameWidth, 0x00808080);
    runRows(state, "hasAlpha", kRowBytes, {0, 0},
            [&](int) { benchmark::DoNotOptimize(hasAlpha(opaque.data(), opaque.size())); });
}
BENCHMARK(hasAlphaRows)->Apply(kernelPaths);

void blendOverBGRARows(benchmark::State& state)
{
    std::vector<uint8_t>& out = frames().out;
    std::copy(frames().frame.begin(), frames().frame.end(), out.begin());
    runRows(state, "blendOverBGRA", kRowBytes, {2 * kRowBytes, kRowBytes}, [&](int y) {
        blendOverBGRA(frames().layer.data() + size_t(y) * kRowBytes,
                      out.data() + size_t(y) * kRowBytes, kFrameWidth);
    });
}
BENCHMARK(blendOverBGRARows)->Apply(kernelPaths);

// ---- Resizing and rotation ----

void bilinearAxisBuild(benchmark::State& state)
{
    std::vector<int32_t> low, high, weight;
    for (auto _ : state) {
        bilinearAxis(kFrameWidth, kFrameWidth * 3 / 4, low, high, weight);
        benchmark::DoNotOptimize(weight.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrameWidth * 3 / 4);
}
BENCHMARK(bilinearAxisBuild);

void bilinearRowRows(benchmark::State& state)
{
    constexpr int kDstWidth = kFrameWidth * 3 / 4;
    std::vector<int32_t> low, high, weight;
    bilinearAxis(kFrameWidth, kDstWidth, low, high, weight);
    runRows(state, "bilinearRow", kRowBytes, {kRowBytes, size_t(kDstWidth) * 4}, [&](int y) {
        bilinearRow(frameRow(y), frames().out.data() + size_t(y) * kDstWidth * 4, kDstWidth,
                    low.data(), high.data(), weight.data());
    });
}
BENCHMARK(bilinearRowRows)->Apply(kernelPaths);

// A whole frame per iteration; figures count source bytes.
template <typename FrameWork>
void runFrame(benchmark::State& state, size_t sourceBytes, FrameWork work)
{
    runPasses(state, nullptr, double(sourceBytes), {}, work);
}

struct ResizeCase
{
    int srcWidth, srcHeight, dstWidth, dstHeight;

    size_t sourceBytes() const { return size_t(srcWidth) * size_t(srcHeight) * 4; }
};

// The desktop fitted into the frame, and the frame enlarged by half; both read the desktop's
// bytes.
constexpr ResizeCase kResizeCases[] = {
    {kDesktopWidth, kDesktopHeight, kFrameWidth, kFrameHeight},
    {kFrameWidth, kFrameHeight, kFrameWidth * 3 / 2, kFrameHeight * 3 / 2},
};

// state.range(1): the case of kResizeCases.
void scaleBilinearFrame(benchmark::State& state)
{
    const ResizeCase& c = kResizeCases[state.range(1)];
    runFrame(state, c.sourceBytes(), [&] {
        scaleBilinearBGRA(frames().desktop.data(), c.srcWidth, c.srcHeight,
                          size_t(c.srcWidth) * 4, frames().out.data(), c.dstWidth, c.dstHeight,
                          size_t(c.dstWidth) * 4);
    });
}
BENCHMARK(scaleBilinearFrame)->Apply(kernelPathsWith<0, 1>);

void accumulateRowRows(benchmark::State& state)
{
    runRows(state, "accumulateRow", kRowBytes, {kRowBytes, 0},
            [](int y) { accumulateRow(frameRow(y), frames().accumulator.data(), kRowBytes, 85); });
}
BENCHMARK(accumulateRowRows)->Apply(kernelPaths);

// Box coverage in 256ths, the last weight making the sum 256.
std::vector<AreaTaps> boxTaps(int srcLength, int dstLength)
{
    std::vector<AreaTaps> taps(static_cast<size_t>(dstLength));
    for (int o = 0; o < dstLength; ++o) {
        AreaTaps& t = taps[size_t(o)];
        const int begin = int(int64_t(o) * srcLength * 256 / dstLength);
        const int end = int(int64_t(o + 1) * srcLength * 256 / dstLength);
        t.first = begin / 256;
        int sum = 0;
        for (int s = t.first; s * 256 < end && t.count < AreaTaps::kMaxCount; ++s) {
            const int covered = std::min(end, (s + 1) * 256) - std::max(begin, s * 256);
            t.weights[t.count] = covered * 256 / (end - begin);
            sum += t.weights[t.count++];
        }
        t.weights[t.count - 1] += 256 - sum;
    }
    return taps;
}

// The desktop fitted into the frame.
void downscaleAreaFrame(benchmark::State& state)
{
    const ResizeCase& c = kResizeCases[0];
    const std::vector<AreaTaps> columns = boxTaps(c.srcWidth, c.dstWidth);
    const std::vector<AreaTaps> rows = boxTaps(c.srcHeight, c.dstHeight);
    runFrame(state, c.sourceBytes(), [&] {
        downscaleAreaBGRA(frames().desktop.data(), size_t(c.srcWidth) * 4, frames().out.data(),
                          size_t(c.dstWidth) * 4, columns.data(), c.dstWidth, rows.data(),
                          c.dstHeight);
    });
}
BENCHMARK(downscaleAreaFrame)->Apply(kernelPaths);

// state.range(1): the rotation type.
void rotateFrame(benchmark::State& state)
{
    const int type = int(state.range(1));
    const size_t dstStride = (type == 1 || type == 3 ? kFrameHeight : kFrameWidth) * size_t(4);
    runFrame(state, kRowBytes * kFrameHeight, [&] {
        rotateBGRA(frames().frame.data(), kFrameWidth, kFrameHeight, kRowBytes, type,
                   frames().out.data(), dstStride);
    });
}
BENCHMARK(rotateFrame)->Apply(kernelPathsWith<1, 2, 3>);

// ---- FP16 surfaces ----

void halfFloatToSrgbRows(benchmark::State& state)
{
    runRows(state, "halfFloatToSrgb", size_t(kFrameWidth) * 8,
            {size_t(kFrameWidth) * 8, kRowBytes}, [](int y) {
        halfFloatToSrgb(frames().halfFloats.data() + size_t(y) * kFrameWidth,
                        frames().out.data() + size_t(y) * kRowBytes, kFrameWidth);
    });
}
BENCHMARK(halfFloatToSrgbRows)->Apply(kernelPaths);

// ---- Comparison ----

void equalBytesRows(benchmark::State& state)
{
    runRows(state, "equalBytes", kRowBytes, {2 * kRowBytes, 0}, [](int y) {
        benchmark::DoNotOptimize(
            equalBytes(frameRow(y), frames().other.data() + size_t(y) * kRowBytes, kRowBytes));
    });
}
BENCHMARK(equalBytesRows)->Apply(kernelPaths);

void equalWithinRows(benchmark::State& state)
{
    runRows(state, "equalWithin", kRowBytes, {2 * kRowBytes, 0}, [](int y) {
        benchmark::DoNotOptimize(equalWithin(
            frameRow(y), frames().other.data() + size_t(y) * kRowBytes, kRowBytes, 2));
    });
}
BENCHMARK(equalWithinRows)->Apply(kernelPaths);

// Rows with one changed byte each, so the whole-row check fails and every block is compared.
void markChangedBlocksRows(benchmark::State& state)
{
    constexpr size_t kBlockBytes = 16 * 4;
    constexpr size_t kBlocks = kRowBytes / kBlockBytes;
    std::vector<uint8_t> changed = frames().frame;
    for (int y = 0; y < kFrameHeight; ++y)
        changed[size_t(y) * kRowBytes + size_t(y * 97) % kRowBytes] ^= 0x40;
    std::vector<uint8_t> map(kBlocks);
    runRows(state, nullptr, kRowBytes, {2 * kRowBytes, 0}, [&](int y) {
        std::fill(map.begin(), map.end(), 0);
        markChangedBlocks(frameRow(y), changed.data() + size_t(y) * kRowBytes, kRowBytes,
                          kBlockBytes, map.data(), map.size(), uint8_t(state.range(1)));
    });
}
BENCHMARK(markChangedBlocksRows)->Apply(kernelPathsWith<0, 8>);

} // namespace

/*
 * Drives a FrameIntake through starts, pumps, resizes and stops against a scripted capture source
 * and a simulated Direct3D machine, then compares the bytes it holds with the bytes that were
 * handed in. A test scripts sizes and turns on the source, the chooser passes that source to the
 * intake during start(), and later pump() calls consume the queued turns in the order they were
 * pushed. Because the source changes hands, tests keep steering it through a plain reference. Half
 * of the checks are about pixels: read-back per format, rotation, and partial against full copies.
 * The others watch counters, log lines, timings and the number of live COM objects.
 */
#include "windows/FrameIntake.h"

#include "base/FlightKind.h"
#include "base/FlightRecord.h"
#include "base/Profiling.h"
#include "encoders/ColorSIMD.h"
#include "support/FlightTestReader.h"
#include "support/LogCapture.h"
#include "support/MachineClock.h"
#include "support/ManualClock.h"
#include "support/ScriptedSource.h"
#include "windows/CaptureSourceChoice.h"

#include <d3d11.h>
#include <dxgitype.h>
#include <sim/Direct3D.h>
#include <sim/Machine.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Vonari {
namespace {

// Fast enough that a second of the intake's sleeps costs a quarter, slow enough that the work
// between them stays small on the simulated clock.
constexpr double kClockFactor = 4;
// Width and height differ, so a mix-up of the two shows in sizes and pixels. A packed BGRA row is
// 256 bytes and the image has 3072 pixels, the figures the pitch and partial-copy cases build on.
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

// Multiplies before dividing so that milliseconds survive the integer division: 25,009,999 ticks
// at 10,000,000 per second give 2500. Rounding down does not shorten a gap of whole milliseconds,
// as both ends are rounded alike, so a pause of 500 ms or more never reads as less than 500.
int64_t simulatedMs()
{
    LARGE_INTEGER count{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return count.QuadPart * 1000 / frequency.QuadPart;
}

// Distinct bytes for every pixel of a width x height image, packed rows of `bytesPerPixel`.
std::vector<uint8_t> pattern(int32_t width, int32_t height, uint32_t seed,
                             std::size_t bytesPerPixel = 4)
{
    // The size must be a multiple of four bytes because the loop writes whole 32-bit values. At
    // eight bytes per pixel each pixel takes two of them.
    std::vector<uint8_t> pixels(std::size_t(width) * height * bytesPerPixel);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        // Multiplying by an odd constant modulo 2^32 maps different indices to different values,
        // and the XOR with the seed keeps them different. Two seeds also give two different values
        // at the same index, so pictures of different seeds disagree in each pixel.
        const uint32_t value = uint32_t(i / 4) * 2654435761u ^ seed;
        std::memcpy(&pixels[i], &value, 4);
    }
    return pixels;
}

// The intake holds a frame either as a view of the source's pixels or in its own buffer, so the
// view is asked about first. The bytes are copied out, which lets a test compare them whichever
// way they are held. Reading the view as one run of byteCount() bytes relies on its rows being
// packed.
std::vector<uint8_t> frameBytes(const FrameIntake& intake)
{
    if (intake.directValid()) {
        const Image& image = intake.directImage();
        return {image.data(), image.data() + image.byteCount()};
    }
    return intake.frameBuffer();
}

// Owns what a test needs to run one intake at a time. Tests that loop over cases refill `next`,
// build a new intake and reset it before the next round.
class FrameIntakeTest : public testing::Test
{
protected:
    // Runs ahead of derived fixtures' constructors, which matters because PartialCopyTest already
    // starts an intake in its own.
    FrameIntakeTest() { sim::setClockFactor(kClockFactor); }

    // An intake whose chooser starts the scripted source on its first try.
    FrameIntake& makeIntake(CaptureSettings settings = {})
    {
        // The chooser captures the fixture itself, so it sees whatever `next` holds when it is
        // called, not what it held when the intake was built. That is how a second start can be
        // given a different source.
        intake = std::make_unique<FrameIntake>(
            settings,
            [this] {
                chooserCalls.push_back(simulatedMs());
                // Hands the source over, so a later start needs `next` filled again first.
                return startCaptureSource(std::move(next));
            },
            clock);
        return *intake;
    }

    // A texture frame of the pattern on the source's device.
    ScriptedSource::Turn textureTurn(int32_t width, int32_t height, DXGI_FORMAT format,
                                     const std::vector<uint8_t>& pixels)
    {
        // The device has to exist before makeTexture(), which creates the texture on it. The turn
        // is returned unpushed so that a caller can still change its rotation, damage or image
        // flag.
        source.useDevice();
        ID3D11Texture2D* texture = source.makeTexture(width, height, format);
        sim::setTexturePixels(texture, pixels);
        return ScriptedSource::textureFrame(texture);
    }

    // A started intake whose source serves texture frames of kWidth x kHeight.
    FrameIntake& startedOnTextures(CaptureSettings settings = {})
    {
        // No turn is queued before the start, so it ends on the idle-desktop path with a frame
        // count of 0. Whatever a test pushes afterwards is left for its own pump() calls.
        source.useDevice();
        source.setSize(kWidth, kHeight);
        FrameIntake& started = makeIntake(settings);
        // Takes in the start's log lines and ends with this method, so a LogCapture opened later
        // by the test sees its own lines and not these.
        LogCapture console;
        // An ASSERT would not compile here, since it returns without a value and this method
        // returns a reference.
        EXPECT_TRUE(started.start());
        return started;
    }

    std::unique_ptr<ScriptedSource> next = std::make_unique<ScriptedSource>();
    // Refers to the object, not to `next`, so it stays usable after the source has moved into the
    // intake. It ends when that source is destroyed, which is why tests that refill `next` or stop
    // the intake take a reference of their own. It must be declared after `next`, from which it is
    // initialised.
    ScriptedSource& source = *next;
    std::vector<int64_t> chooserCalls;
    MachineClock clock;
    // Declared last and therefore destroyed first, while the clock, the recorded calls and `next`,
    // which the chooser reaches through the fixture, still exist.
    std::unique_ptr<FrameIntake> intake;
};

TEST_F(FrameIntakeTest, StartTriesThreeTimesHalfASecondApartThenGivesUp)
{
    // The refusal makes each of the chooser's calls come back without a source, so start() uses up
    // its tries.
    source.refuseStart(true);
    FrameIntake& refused = makeIntake();
    LogCapture console;
    EXPECT_FALSE(refused.start());
    EXPECT_TRUE(console.errors().ends_with("no way to capture this screen\n"));
    EXPECT_EQ(console.output(), "");
    ASSERT_EQ(chooserCalls.size(), 3u);
    // At least the pause between tries on this sped-up machine, however loaded; the pauses'
    // exact lengths are read on a manual clock (TheStartWaitsAndMeasuresOnTheHandedClock).
    for (std::size_t i = 1; i < chooserCalls.size(); ++i)
        EXPECT_GE(chooserCalls[i] - chooserCalls[i - 1], 500);
    // An intake whose start failed must still accept pump() and answer that there is no frame.
    EXPECT_EQ(refused.pump(), FrameIntake::kNoFrame);
}

// Nothing is pushed, so the source never delivers a frame and start() has to end by its own limit.
// It still succeeds, because a desktop on which nothing changes is no error.
TEST_F(FrameIntakeTest, AnIdleDesktopStartsAfterAboutASecondWithoutAFrame)
{
    source.setSize(kWidth, kHeight);
    FrameIntake& idle = makeIntake();
    LogCapture console;
    EXPECT_TRUE(idle.start());
    // One hundred grabs with 10 ms between them make up the second that the log line reports.
    EXPECT_EQ(source.grabs(), 100);
    const std::vector<std::string> lines = console.lines(LogStream::output);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "awaiting frame...");
    const std::string ending = "ms: 64x48 (idle desktop; capturing on first change)";
    ASSERT_TRUE(lines[1].starts_with("no frame yet after ")) << lines[1];
    ASSERT_TRUE(lines[1].ends_with(ending)) << lines[1];
    // stoi stops at the first character that is not a digit, so "1004ms: 64x48" yields 1004.
    const int ms = std::stoi(lines[1].substr(std::strlen("no frame yet after ")));
    // There is a lower bound only, since a loaded machine can stretch the pauses without limit.
    // The exact sum is checked on the manual clock in the next test.
    EXPECT_GE(ms, 1000);
    EXPECT_EQ(idle.frameCount(), 0u);
}

// The start's pauses are the handed clock's, and so is the time it reports.
TEST_F(FrameIntakeTest, TheStartWaitsAndMeasuresOnTheHandedClock)
{
    // Its pauses move the clock's own time forward instead of being slept through, so the reported
    // time can be compared exactly. The intake is built by hand here because makeIntake() hands
    // over the fixture's machine clock.
    ManualClock passing(ManualClock::Pauses::Pass);
    source.setSize(kWidth, kHeight);
    int tries = 0;
    FrameIntake idle(
        {},
        [&]() -> std::unique_ptr<ICaptureSource> {
            // The first two calls return null and the third delivers the source. That gives two
            // pauses of 500 ms, and the 100 empty turns add 1000 ms, hence the 2000 in the line.
            return ++tries < 3 ? nullptr : startCaptureSource(std::move(next));
        },
        passing);
    LogCapture console;
    EXPECT_TRUE(idle.start());
    // Two retries half a second apart, then 100 turns without a frame 10 ms apart.
    EXPECT_EQ(console.lines(LogStream::output),
              (std::vector<std::string>{
                  "awaiting frame...",
                  "no frame yet after 2000ms: 64x48 (idle desktop; capturing on first change)"}));
}

TEST_F(FrameIntakeTest, StartReturnsAtTheFirstFrameWithTheOutputSize)
{
    struct Case
    {
        // The grab, counted from one, that brings the frame; the grabs before it time out.
        int framePump;
        int32_t resizeWidth, resizeHeight;
        const char* size;
    };
    // The last case forces 32x20 on a 64x48 source: the line must name the output size, not the
    // size of the frame received.
    const Case cases[] = {{1, 0, 0, "64x48"}, {7, 0, 0, "64x48"}, {3, 32, 20, "32x20"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.framePump);
        next = std::make_unique<ScriptedSource>();
        ScriptedSource& scripted = *next;
        scripted.setSize(kWidth, kHeight);
        for (int i = 1; i < c.framePump; ++i)
            scripted.push(ScriptedSource::timeOut());
        scripted.push(ScriptedSource::cpuFrame(kWidth, kHeight));
        FrameIntake& started =
            makeIntake({.resizeWidth = c.resizeWidth, .resizeHeight = c.resizeHeight});
        LogCapture console;
        EXPECT_TRUE(started.start());
        EXPECT_EQ(scripted.grabs(), c.framePump);
        const std::vector<std::string> lines = console.lines(LogStream::output);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines[1].starts_with("received ")) << lines[1];
        EXPECT_TRUE(lines[1].ends_with(std::string("ms: ") + c.size + "[100%]")) << lines[1];
        const int ms = std::stoi(lines[1].substr(std::strlen("received ")));
        // A frame on the seventh grab comes after six pauses of 10 ms, so at least 60 ms must be
        // reported.
        EXPECT_GE(ms, (c.framePump - 1) * 10);
        // The margin absorbs a slow machine, yet the largest bound, 560 ms, stays well under the
        // second after which an idle start gives up waiting. Passing it shows that the frame ended
        // the wait.
        EXPECT_LT(ms, (c.framePump - 1) * 10 + 500);
        EXPECT_EQ(started.frameCount(), 1u);
        intake.reset();
    }
}

// A view is read later and as one packed run, so it needs pixels that stay put and rows without
// gaps. If either is missing, the intake must hold a packed copy of its own.
TEST_F(FrameIntakeTest, CpuPixelsAreKeptAsAViewOnlyWhenStableAndPacked)
{
    struct Case
    {
        const char* name;
        bool cpuStable;
        int64_t pitch;
        bool view;
    };
    const Case cases[] = {
        {"stable, packed", true, kWidth * 4, true},
        {"stable, padded", true, kWidth * 4 + 36, false},
        {"not stable, packed", false, kWidth * 4, false},
        {"not stable, padded", false, kWidth * 4 + 36, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        next = std::make_unique<ScriptedSource>();
        ScriptedSource& scripted = *next;
        scripted.setSize(kWidth, kHeight);
        FrameIntake& taking = makeIntake();
        LogCapture console;
        ASSERT_TRUE(taking.start());

        const std::vector<uint8_t> picture = pattern(kWidth, kHeight, 7);
        ScriptedSource::Turn turn = ScriptedSource::cpuFrame(kWidth, kHeight);
        turn.frame.cpuStable = c.cpuStable;
        turn.frame.pitch = c.pitch;
        // Fills the padding as well as the rows, which are then written over it. With a pitch of
        // 292, each 256-byte row keeps 36 bytes of 0xEE behind it, and a copy that ignored the
        // pitch would pull them into the picture.
        turn.pixels.assign(std::size_t(c.pitch) * kHeight, 0xEE); // padding that must not show
        for (int32_t y = 0; y < kHeight; ++y)
            std::memcpy(&turn.pixels[std::size_t(y * c.pitch)],
                        &picture[std::size_t(y) * kWidth * 4],
                        std::size_t(kWidth) * 4);
        scripted.push(std::move(turn));
        EXPECT_EQ(taking.pump(), FrameIntake::kFrameTaken);
        // Exactly one of the two holds the frame. Both flags are checked because frameBytes()
        // would return the right picture even if the buffer were wrongly marked valid beside a
        // view.
        EXPECT_EQ(taking.directValid(), c.view);
        EXPECT_EQ(taking.frameBufferValid(), !c.view);
        EXPECT_EQ(frameBytes(taking), picture);
        EXPECT_EQ(taking.frameCount(), 1u);
        intake.reset();
    }
}

// Each format as the GPU hands it over, and the BGRX bytes it must become.
TEST_F(FrameIntakeTest, TextureFramesAreReadBackInEveryFormatASourceHandsOver)
{
    struct Case
    {
        DXGI_FORMAT format;
        std::size_t bytesPerPixel;
    };
    const Case cases[] = {{DXGI_FORMAT_B8G8R8A8_UNORM, 4},
                          {DXGI_FORMAT_B8G8R8X8_UNORM, 4},
                          {DXGI_FORMAT_R8G8B8A8_UNORM, 4},
                          {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 4},
                          {DXGI_FORMAT_R16G16B16A16_FLOAT, 8}};
    FrameIntake& taking = startedOnTextures();
    // Follows the intake's own count, so each case can demand a step of exactly one.
    uint64_t frames = taking.frameCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        // Seeded with the format so that the picture differs from case to case, and a frame left
        // over from the previous case does not pass for the new one.
        const std::vector<uint8_t> stored = pattern(kWidth, kHeight, c.format, c.bytesPerPixel);
        std::vector<uint8_t> expected(std::size_t(kWidth) * kHeight * 4);
        switch (c.format) {
        case DXGI_FORMAT_R16G16B16A16_FLOAT:
            // Ties the intake to the shared converter: its output must equal what this function
            // makes of the same half-float pixels. The function's own correctness is not tested
            // here. Eight stored bytes per pixel become four.
            halfFloatToSrgb(reinterpret_cast<const uint64_t*>(stored.data()), expected.data(),
                            std::size_t(kWidth) * kHeight);
            break;
        case DXGI_FORMAT_R8G8B8A8_UNORM:
        case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
            // Red and blue change places and nothing else happens, also for the sRGB format, whose
            // bytes are passed on without a gamma step: {1, 2, 3, 4} becomes {3, 2, 1, 4}.
            expected = stored;
            for (std::size_t i = 0; i < expected.size(); i += 4)
                std::swap(expected[i], expected[i + 2]);
            break;
        default:
            expected = stored;
        }
        source.push(textureTurn(kWidth, kHeight, c.format, stored));
        EXPECT_EQ(taking.pump(), FrameIntake::kFrameTaken);
        EXPECT_EQ(taking.frameCount(), ++frames);
        EXPECT_FALSE(taking.directValid());
        EXPECT_EQ(frameBytes(taking), expected);
    }
    // The pixels could come out right although a Direct3D call was turned down on the way, so the
    // simulation's list of refusals is checked too.
    EXPECT_TRUE(sim::direct3DRefusals().empty());
}

// A desktop of 1920 x 1080 as its user sees it, stored turned as the display's rotation says;
// the frame must come out as the desktop, whichever way it arrives.
TEST_F(FrameIntakeTest, TurnedFramesComeOutInTheDesktopsOrientation)
{
    constexpr int32_t kDesktopWidth = 1920;
    constexpr int32_t kDesktopHeight = 1080;
    const std::vector<uint8_t> desktop = pattern(kDesktopWidth, kDesktopHeight, 3);
    // Pixels in memory, a BGRA texture, and an RGBA texture that needs red and blue exchanged on
    // top of the turn.
    enum class Way { cpu, texture, swapped };
    // An unspecified rotation is expected to behave like identity, so both take the unturned path
    // below.
    const DXGI_MODE_ROTATION rotations[] = {
        DXGI_MODE_ROTATION_UNSPECIFIED, DXGI_MODE_ROTATION_IDENTITY, DXGI_MODE_ROTATION_ROTATE90,
        DXGI_MODE_ROTATION_ROTATE180, DXGI_MODE_ROTATION_ROTATE270};
    FrameIntake& taking = startedOnTextures();
    for (const Way way : {Way::cpu, Way::texture, Way::swapped})
        for (const DXGI_MODE_ROTATION rotation : rotations) {
            SCOPED_TRACE(testing::Message() << "way " << int(way) << " rotation " << rotation);
            const bool quarter = rotation == DXGI_MODE_ROTATION_ROTATE90 ||
                                 rotation == DXGI_MODE_ROTATION_ROTATE270;
            // A quarter turn exchanges the sides: the 1920 x 1080 desktop is stored 1080 wide and
            // 1920 high.
            const int32_t storedWidth = quarter ? kDesktopHeight : kDesktopWidth;
            const int32_t storedHeight = quarter ? kDesktopWidth : kDesktopHeight;
            // ROTATE90 stores the desktop turned a quarter counter-clockwise, ROTATE270 a
            // quarter clockwise.
            std::vector<uint8_t> stored(desktop.size());
            for (int32_t y = 0; y < kDesktopHeight; ++y)
                for (int32_t x = 0; x < kDesktopWidth; ++x) {
                    // Each desktop pixel is placed where the display would store it. The desktop's
                    // top left pixel (0, 0) goes to (0, 1919) for ROTATE90, the bottom left, to
                    // (1919, 1079) for ROTATE180, and to (1079, 0) for ROTATE270, the top right.
                    int32_t sx = x;
                    int32_t sy = y;
                    if (rotation == DXGI_MODE_ROTATION_ROTATE90) {
                        sx = y;
                        sy = kDesktopWidth - 1 - x;
                    } else if (rotation == DXGI_MODE_ROTATION_ROTATE180) {
                        sx = kDesktopWidth - 1 - x;
                        sy = kDesktopHeight - 1 - y;
                    } else if (rotation == DXGI_MODE_ROTATION_ROTATE270) {
                        sx = kDesktopHeight - 1 - y;
                        sy = x;
                    }
                    // The target index counts in stored rows, the source index in desktop rows.
                    // For ROTATE90, pixel (0, 0) lands at (1919 * 1080 + 0) * 4 = 8,290,080, the
                    // start of the last stored row.
                    uint8_t* to = &stored[(std::size_t(sy) * storedWidth + sx) * 4];
                    std::memcpy(to, &desktop[(std::size_t(y) * kDesktopWidth + x) * 4], 4);
                    if (way == Way::swapped)
                        std::swap(to[0], to[2]);
                }
            ScriptedSource::Turn turn;
            if (way == Way::cpu) {
                turn = ScriptedSource::cpuFrame(storedWidth, storedHeight);
                turn.pixels = stored;
            } else {
                turn = textureTurn(storedWidth, storedHeight,
                                   way == Way::swapped ? DXGI_FORMAT_R8G8B8A8_UNORM
                                                       : DXGI_FORMAT_B8G8R8A8_UNORM,
                                   stored);
            }
            turn.frame.rotation = rotation;
            // The source reports the desktop's size as the user sees it, while the frame carries
            // the stored one. nativeSize() must follow the former.
            source.setSize(kDesktopWidth, kDesktopHeight);
            source.push(std::move(turn));
            // Each turn must give the same desktop again, so a dropped frame would leave correct
            // bytes behind. The pump's result is what tells the two apart.
            ASSERT_EQ(taking.pump(), FrameIntake::kFrameTaken);
            EXPECT_EQ(taking.nativeSize(), (CaptureSize{kDesktopWidth, kDesktopHeight}));
            EXPECT_TRUE(frameBytes(taking) == desktop);
        }
}

// Only the pointer moved: the frame held stays, unless it no longer fits the frame's size.
TEST_F(FrameIntakeTest, AFrameWithoutANewImageIsTakenOnlyWhenNoFrameOfItsSizeIsHeld)
{
    FrameIntake& taking = startedOnTextures();
    const std::vector<uint8_t> first = pattern(kWidth, kHeight, 1);
    // Shows a different picture from the first frame although it claims no new image, so taking it
    // by mistake would change the buffer.
    ScriptedSource::Turn still = textureTurn(kWidth, kHeight, DXGI_FORMAT_B8G8R8A8_UNORM,
                                             pattern(kWidth, kHeight, 2));
    still.frame.newImage = false;
    source.push(textureTurn(kWidth, kHeight, DXGI_FORMAT_B8G8R8A8_UNORM, first));
    source.push(still);
    ASSERT_EQ(taking.pump(), FrameIntake::kFrameTaken);
    EXPECT_EQ(taking.pump(), FrameIntake::kImageUnchanged);
    EXPECT_EQ(taking.frameCount(), 1u);
    EXPECT_EQ(taking.frameBuffer(), first);

    // Of another size, it is the only picture of the desktop there is.
    const std::vector<uint8_t> smaller = pattern(40, 30, 3);
    still = textureTurn(40, 30, DXGI_FORMAT_B8G8R8A8_UNORM, smaller);
    still.frame.newImage = false;
    // The source's size changes together with the frame's, as on a real change of resolution. The
    // 64x48 frame held no longer fits, so the missing new-image flag must not stop this one from
    // being taken.
    source.setSize(40, 30);
    source.push(still);
    EXPECT_EQ(taking.pump(), FrameIntake::kFrameTaken);
    EXPECT_EQ(taking.frameCount(), 2u);
    EXPECT_EQ(taking.frameBuffer(), smaller);
}

TEST_F(FrameIntakeTest, AFrameThatCannotBeReadIsDroppedAndThePreviousOneStays)
{
    FrameIntake& taking = startedOnTextures();
    const std::vector<uint8_t> first = pattern(kWidth, kHeight, 1);
    source.push(textureTurn(kWidth, kHeight, DXGI_FORMAT_B8G8R8A8_UNORM, first));
    ASSERT_EQ(taking.pump(), FrameIntake::kFrameTaken);

    struct Case
    {
        const char* name;
        const char* failing; // a call of the simulated machine that fails once
        bool withTexture;
        DXGI_FORMAT format;
    };
    // The two Map cases differ in format because B8G8R8A8 is kept as it is and R8G8B8A8 has to be
    // converted; a failure on either path must leave the held frame alone.
    const Case cases[] = {
        {"no texture", nullptr, false, DXGI_FORMAT_B8G8R8A8_UNORM},
        {"Map fails", "ID3D11DeviceContext::Map", true, DXGI_FORMAT_B8G8R8A8_UNORM},
        {"Map fails converting", "ID3D11DeviceContext::Map", true, DXGI_FORMAT_R8G8B8A8_UNORM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t frames = taking.frameCount();
        // Built before the failure is armed, so that the call that fails is one the intake makes.
        // Its picture has another seed, which would show in the final comparison if any of it
        // reached the buffer.
        ScriptedSource::Turn turn =
            textureTurn(kWidth, kHeight, c.format, pattern(kWidth, kHeight, 9));
        if (!c.withTexture)
            turn.frame.texture = nullptr;
        if (c.failing != nullptr)
            sim::failNext(c.failing, DWORD(E_OUTOFMEMORY));
        source.push(std::move(turn));
        EXPECT_EQ(taking.pump(), FrameIntake::kNoFrame);
        EXPECT_EQ(taking.frameCount(), frames);
    }
    EXPECT_EQ(taking.frameBuffer(), first);
}

TEST_F(FrameIntakeTest, ATextureFrameWithoutAContextIsDropped)
{
    // useDevice() is left out on purpose: without a device, this source has no context with which
    // a texture could be read back.
    source.setSize(kWidth, kHeight);
    FrameIntake& taking = makeIntake();
    {
        LogCapture console;
        ASSERT_TRUE(taking.start());
    }
    // The texture lives on a device the source does not answer for.
    ScriptedSource other;
    other.useDevice();
    source.push(ScriptedSource::textureFrame(other.makeTexture(kWidth, kHeight)));
    EXPECT_EQ(taking.pump(), FrameIntake::kNoFrame);
    EXPECT_EQ(taking.frameCount(), 0u);
}

TEST_F(FrameIntakeTest, AStagingTextureThatCannotBeMadeDropsTheFrameUntilOneCanBe)
{
    struct Case
    {
        DXGI_FORMAT format;
        const char* line;
    };
    // The expected code is E_OUTOFMEMORY, the error injected below. The text tells which of the
    // two staging textures was being made: the half-float frame fails on the one for the source's
    // format.
    const Case cases[] = {
        {DXGI_FORMAT_B8G8R8A8_UNORM, "CreateTexture2D (staging) failed: 0x8007000e"},
        {DXGI_FORMAT_R16G16B16A16_FLOAT, "CreateTexture2D (source staging) failed: 0x8007000e"},
    };
    FrameIntake& taking = startedOnTextures();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::size_t bytesPerPixel = c.format == DXGI_FORMAT_R16G16B16A16_FLOAT ? 8 : 4;
        const std::vector<uint8_t> stored = pattern(kWidth, kHeight, 5, bytesPerPixel);
        const uint64_t frames = taking.frameCount();
        source.push(textureTurn(kWidth, kHeight, c.format, stored));
        // The same frame twice: the first is lost to the failure, the second shows that the next
        // pump tries the creation again.
        source.push(textureTurn(kWidth, kHeight, c.format, stored));
        LogCapture console;
        // Armed after both frames' textures exist, so that it hits the creation of the staging
        // texture during the first pump.
        sim::failNext("ID3D11Device::CreateTexture2D", DWORD(E_OUTOFMEMORY));
        EXPECT_EQ(taking.pump(), FrameIntake::kNoFrame);
        EXPECT_EQ(console.lines(LogStream::error), std::vector<std::string>{c.line});
        EXPECT_EQ(taking.frameCount(), frames);
        EXPECT_EQ(taking.pump(), FrameIntake::kFrameTaken);
        EXPECT_EQ(taking.frameCount(), frames + 1);
        // Counts the lines of both pumps, so the successful second one must have added no error.
        EXPECT_EQ(console.lines(LogStream::error).size(), 1u);
    }
}

// A desktop whose every pixel changed, announced with dirty rectangles: what a partial copy
// takes is exactly those rectangles, and everything else keeps the previous frame.
class PartialCopyTest : public FrameIntakeTest
{
protected:
    // Gives the tests a complete frame of `before` to copy onto. Both pictures are declared
    // further down but are initialised before this body runs, so they can be used here.
    PartialCopyTest()
    {
        startedOnTextures();
        pushFrame(before, {});
        EXPECT_EQ(intake->pump(), FrameIntake::kFrameTaken);
    }

    // Queues a frame whose pixels may differ from the previous one everywhere, whatever `dirty`
    // says. The rectangles are only the announcement, and the difference between the two reveals
    // how much was copied.
    void pushFrame(const std::vector<uint8_t>& pixels, std::vector<Rect> dirty,
                   int32_t rotation = DXGI_MODE_ROTATION_IDENTITY)
    {
        ScriptedSource::Turn turn =
            textureTurn(kWidth, kHeight, DXGI_FORMAT_B8G8R8A8_UNORM, pixels);
        turn.frame.rotation = rotation;
        turn.frame.damageValid = true;
        turn.dirty = std::move(dirty);
        source.push(std::move(turn));
    }

    // The frame expected after a partial copy of `dirty` from `after` over `before`.
    std::vector<uint8_t> partial(const std::vector<Rect>& dirty) const
    {
        std::vector<uint8_t> frame = before;
        // Bottom and right are exclusive: {10, 30, 21, 64} covers rows 10 to 20 and columns 30 to
        // 63. As `before` and `after` disagree in each pixel, a copy one row or column too large
        // or too small fails the comparison.
        for (const Rect& rect : dirty)
            for (int32_t y = rect.top; y < rect.bottom; ++y)
                std::memcpy(&frame[(std::size_t(y) * kWidth + rect.left) * 4],
                            &after[(std::size_t(y) * kWidth + rect.left) * 4],
                            std::size_t(rect.width()) * 4);
        return frame;
    }

    const std::vector<uint8_t> before = pattern(kWidth, kHeight, 11);
    const std::vector<uint8_t> after = pattern(kWidth, kHeight, 12);
};

TEST_F(PartialCopyTest, OnlyTheDirtyRectanglesAreCopied)
{
    // Top, left, bottom, right; together well under half the frame.
    const std::vector<Rect> dirty = {{0, 0, 4, 8}, {10, 30, 21, 64}, {47, 5, 48, 6}};
    // The areas are 32, 374 and 1 pixels, 407 of 3072, so the area is no reason for a full copy.
    // Two of the rectangles touch a border of the frame.
    pushFrame(after, dirty);
    ASSERT_EQ(intake->pump(), FrameIntake::kFrameTaken);
    EXPECT_EQ(intake->frameBuffer(), partial(dirty));
    EXPECT_TRUE(intake->frameBufferValid());
    EXPECT_TRUE(sim::direct3DRefusals().empty());
}

TEST_F(PartialCopyTest, TheCopyIsFullWhenAPartialOneCannotBeTrusted)
{
    // Single pixels four columns apart, 16 to a row, with the last at row 4, column 0. Together
    // they cover 65 pixels, so their number and not their area is what forces the full copy.
    std::vector<Rect> many;
    for (int32_t i = 0; i < 65; ++i)
        many.push_back({i / 16, (i % 16) * 4, i / 16 + 1, (i % 16) * 4 + 1});
    // Exactly half the frame: twice the area is not below the frame's.
    const std::vector<Rect> half = {{0, 0, kHeight / 2, kWidth}};
    // Sixteen pixels in one rectangle, so neither number nor area stands in the way of a partial
    // copy and the rotation alone must rule it out.
    const std::vector<Rect> small = {{2, 2, 6, 6}};
    struct Case
    {
        const char* name;
        std::vector<Rect> dirty;
        int32_t rotation;
    };
    const Case cases[] = {
        {"65 rectangles", many, DXGI_MODE_ROTATION_IDENTITY},
        {"half the frame", half, DXGI_MODE_ROTATION_IDENTITY},
        {"a turned display", small, DXGI_MODE_ROTATION_ROTATE180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A frame of another picture first, so that a full copy shows against it.
        pushFrame(before, {});
        ASSERT_EQ(intake->pump(), FrameIntake::kFrameTaken);
        pushFrame(after, c.dirty, c.rotation);
        ASSERT_EQ(intake->pump(), FrameIntake::kFrameTaken);
        std::vector<uint8_t> expected = after;
        // A half turn keeps width and height, so source and target share the same pitch.
        if (c.rotation == DXGI_MODE_ROTATION_ROTATE180)
            rotateBGRA(after.data(), kWidth, kHeight, kWidth * 4, 2, expected.data(), kWidth * 4);
        EXPECT_EQ(intake->frameBuffer(), expected);
    }
}

TEST_F(PartialCopyTest, The121stPartialCopyInARowIsFull)
{
    const std::vector<Rect> dirty = {{1, 1, 2, 2}};
    // The fixture's complete frame comes right before this run, which therefore uses up the budget
    // exactly.
    for (int i = 0; i < FrameIntake::kPartialBudget; ++i) {
        pushFrame(after, dirty);
        ASSERT_EQ(intake->pump(), FrameIntake::kFrameTaken);
    }
    // One check after the loop is enough: a full copy anywhere in the run would have brought in
    // the whole of `after`, and later partial copies from `after` could not bring `before` back.
    EXPECT_EQ(intake->frameBuffer(), partial(dirty));
    pushFrame(after, dirty);
    ASSERT_EQ(intake->pump(), FrameIntake::kFrameTaken);
    EXPECT_EQ(intake->frameBuffer(), after);
}

TEST_F(PartialCopyTest, ADeviceChangeDropsTheStagingTextureAndCopiesInFull)
{
    // Comes before pushFrame(), so that the frame's texture belongs to the new device. A staging
    // texture made anew holds nothing of the previous frame, so copying the one announced pixel
    // would leave the rest undefined.
    source.renewDevice();
    pushFrame(after, {{1, 1, 2, 2}});
    ASSERT_EQ(intake->pump(), FrameIntake::kFrameTaken);
    EXPECT_EQ(intake->frameBuffer(), after);
    // Shows that the old device's objects were not called again after they had been released.
    EXPECT_EQ(sim::callsOnReleasedObjects(), 0u);
    EXPECT_TRUE(sim::direct3DRefusals().empty());
}

TEST_F(FrameIntakeTest, AFrameOfAnotherSizeChangesTheOutputSizeUnlessOneIsForced)
{
    struct Case
    {
        int32_t resizeWidth, resizeHeight;
        CaptureSize before, after;
    };
    // Without a forced size the output goes from 64x48 to 40x30 with the frame. With 100x80 forced
    // it stays put, and the native size alone follows.
    const Case cases[] = {{0, 0, {kWidth, kHeight}, {40, 30}}, {100, 80, {100, 80}, {100, 80}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resizeWidth);
        next = std::make_unique<ScriptedSource>();
        ScriptedSource& scripted = *next;
        scripted.setSize(kWidth, kHeight);
        scripted.push(ScriptedSource::cpuFrame(kWidth, kHeight));
        FrameIntake& taking =
            makeIntake({.resizeWidth = c.resizeWidth, .resizeHeight = c.resizeHeight});
        {
            LogCapture console;
            ASSERT_TRUE(taking.start());
        }
        EXPECT_EQ(taking.size(), c.before);
        EXPECT_TRUE(taking.frameBufferValid());

        scripted.setSize(40, 30);
        scripted.push(ScriptedSource::cpuFrame(40, 30, 0x21));
        EXPECT_EQ(taking.pump(), FrameIntake::kFrameTaken);
        EXPECT_EQ(taking.size(), c.after);
        EXPECT_EQ(taking.nativeSize(), (CaptureSize{40, 30}));
        // The new frame is there, but nothing may be built on it as on a frame of this size.
        EXPECT_EQ(taking.frameBuffer(), std::vector<uint8_t>(40 * 30 * 4, 0x21));
        // Holds in the forced case too, where size() did not change: what counts is that the held
        // pixels changed their dimensions.
        EXPECT_FALSE(taking.frameBufferValid());
        intake.reset();
    }
}

TEST_F(FrameIntakeTest, ADisplayChangeIsAdoptedAndSaidOnce)
{
    source.setSize(kWidth, kHeight);
    source.setRect({100, 50, 100 + kWidth, 50 + kHeight});
    FrameIntake& taking = makeIntake();
    {
        LogCapture console;
        ASSERT_TRUE(taking.start());
    }
    const RECT first = taking.geometry();
    EXPECT_EQ(first.left, 100);
    EXPECT_EQ(first.bottom, 50 + kHeight);

    LogCapture console;
    EXPECT_FALSE(taking.displayChanged());
    // Size and rectangle are both in place before the change is raised. The display becomes 48x64
    // and sits left of the origin, so its left edge is negative and its right edge is 0.
    source.setSize(kHeight, kWidth);
    source.setRect({-kHeight, 0, 0, kWidth});
    source.raiseDisplayChange();
    EXPECT_TRUE(taking.displayChanged());
    // The first call uses up the change, so a second one reports nothing and logs no further line.
    EXPECT_FALSE(taking.displayChanged());
    EXPECT_EQ(console.lines(LogStream::output), std::vector<std::string>{"display changed: 48x64"});
    EXPECT_EQ(taking.size(), (CaptureSize{kHeight, kWidth}));
    const RECT turned = taking.geometry();
    EXPECT_EQ(turned.left, -kHeight);
    EXPECT_EQ(turned.right, 0);
}

TEST_F(FrameIntakeTest, StopLetsGoOfEverythingAndStartBeginsAgain)
{
    FrameIntake& taking = startedOnTextures();
    // One format that is converted and one that is taken as it is, so that the stop has to release
    // what either kind of read-back created.
    for (const DXGI_FORMAT format : {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM})
        source.push(textureTurn(kWidth, kHeight, format, pattern(kWidth, kHeight, format)));
    ASSERT_EQ(taking.pump(), FrameIntake::kFrameTaken);
    ASSERT_EQ(taking.pump(), FrameIntake::kFrameTaken);
    // Makes the zero after the stop mean something: there were objects to let go of.
    EXPECT_GT(sim::liveComObjects(), 0u);

    taking.stop();
    // Covers the source's device and textures as well as the intake's own, so stop() must let the
    // source go too. From here on `source` is not used.
    EXPECT_EQ(sim::liveComObjects(), 0u);
    EXPECT_EQ(sim::callsOnReleasedObjects(), 0u);
    EXPECT_TRUE(taking.frameBuffer().empty());
    EXPECT_FALSE(taking.directValid());
    EXPECT_EQ(taking.pump(), FrameIntake::kNoFrame);
    // The count and the sizes outlive the stop.
    EXPECT_EQ(taking.frameCount(), 2u);
    EXPECT_EQ(taking.size(), (CaptureSize{kWidth, kHeight}));

    // The chooser reads `next` again on the second start. The frame is queued beforehand, so
    // start() itself takes it, which explains the "received" line and the count of 3 without a
    // pump.
    next = std::make_unique<ScriptedSource>();
    ScriptedSource& again = *next;
    again.setSize(kWidth, kHeight);
    again.useDevice();
    ID3D11Texture2D* texture = again.makeTexture(kWidth, kHeight);
    const std::vector<uint8_t> picture = pattern(kWidth, kHeight, 4);
    sim::setTexturePixels(texture, picture);
    again.push(ScriptedSource::textureFrame(texture));
    {
        LogCapture console;
        ASSERT_TRUE(taking.start());
        EXPECT_TRUE(console.hasLine("received "));
    }
    EXPECT_EQ(taking.frameBuffer(), picture);
    EXPECT_EQ(taking.frameCount(), 3u);
    // Destroying a running intake must release as much as an explicit stop().
    intake.reset();
    EXPECT_EQ(sim::liveComObjects(), 0u);
    EXPECT_EQ(sim::callsOnReleasedObjects(), 0u);
}

// The source may produce the forced size itself only when the pointer is not drawn into the
// frames, since the pointer is blended in at the native size.
TEST_F(FrameIntakeTest, TheForcedSizeIsAskedOfTheSourceOnlyWhenItMayPreFit)
{
    struct Case
    {
        const char* name;
        CaptureSettings settings;
        std::pair<int32_t, int32_t> target;
    };
    const Case cases[] = {
        {"pointer in frames", {.resizeWidth = 32, .resizeHeight = 24}, {0, 0}},
        {"pointer hidden",
         {.hideCursorInCapture = true, .resizeWidth = 32, .resizeHeight = 24},
         {32, 24}},
        {"virtual cursor",
         {.virtualCursor = true, .resizeWidth = 32, .resizeHeight = 24},
         {32, 24}},
        {"no forced size", {.hideCursorInCapture = true}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        next = std::make_unique<ScriptedSource>();
        ScriptedSource& scripted = *next;
        scripted.push(ScriptedSource::cpuFrame(kWidth, kHeight));
        FrameIntake& taking = makeIntake(c.settings);
        LogCapture console;
        ASSERT_TRUE(taking.start());
        ASSERT_FALSE(scripted.targetSizes().empty());
        // A target of {0, 0} means that no size is asked for. The last entry is compared, since
        // the intake may set the target more than once.
        EXPECT_EQ(scripted.targetSizes().back(), c.target);
        intake.reset();
    }
}

TEST_F(FrameIntakeTest, SetResizeSetsAndSwitchesOffTheForcedSize)
{
    next->setSize(kWidth, kHeight);
    // With the pointer kept out of the frames, the source may be asked for the forced size, so
    // setResize() can be followed through to the target sizes.
    FrameIntake& taking = makeIntake({.hideCursorInCapture = true});
    {
        LogCapture console;
        ASSERT_TRUE(taking.start());
    }
    LogCapture console;
    EXPECT_TRUE(taking.setResize(320, 200));
    EXPECT_EQ(taking.size(), (CaptureSize{320, 200}));
    // size() changes at once, while the source's target is checked after a pump. No frame is
    // queued, so the result is of no interest.
    taking.pump();
    EXPECT_EQ(source.targetSizes().back(), std::make_pair(320, 200));

    EXPECT_TRUE(taking.setResize(0, 0));
    EXPECT_EQ(taking.size(), (CaptureSize{kWidth, kHeight}));
    taking.pump();
    EXPECT_EQ(source.targetSizes().back(), std::make_pair(0, 0));
    // A negative side switches the forced size off just as zero does, even though the other side
    // is positive. The call still succeeds and logs the values as given.
    EXPECT_TRUE(taking.setResize(-1, 200));
    EXPECT_FALSE(taking.resizeInForce());
    EXPECT_EQ(console.lines(LogStream::output),
              (std::vector<std::string>{"setResize: 320x200", "setResize: 0x0",
                                        "setResize: -1x200"}));
}

TEST_F(FrameIntakeTest, TheWaitAndAcquireSamplesArePushedOnlyWhenProfiling)
{
    FrameIntake& taking = startedOnTextures();
    // A process-wide switch, put back at the end so that later tests find it as it was.
    const bool savedProfiling = profilingEnabled;
    for (const bool profiling : {false, true}) {
        SCOPED_TRACE(profiling);
        profilingEnabled = profiling;
        source.push(textureTurn(kWidth, kHeight, DXGI_FORMAT_B8G8R8A8_UNORM,
                                pattern(kWidth, kHeight, 1)));
        source.push(ScriptedSource::timeOut());
        FlightTestReader reader;
        ASSERT_EQ(taking.pump(), FrameIntake::kFrameTaken);
        ASSERT_EQ(taking.pump(), FrameIntake::kNoFrame);
        std::vector<FlightKind> kinds;
        // Drops records of other kinds but keeps the order, which the comparison relies on: the
        // frame's wait must come before its acquire.
        for (const FlightRecord& record : reader.drain())
            if (record.kind == uint16_t(FlightKind::Wait) ||
                record.kind == uint16_t(FlightKind::Acquire))
                kinds.push_back(FlightKind(record.kind));
        // A frame: the wait until it came and the acquire after it; a time-out: a wait.
        const std::vector<FlightKind> expected =
            profiling ? std::vector<FlightKind>{FlightKind::Wait, FlightKind::Acquire,
                                                FlightKind::Wait}
                      : std::vector<FlightKind>{};
        EXPECT_EQ(kinds, expected);
    }
    profilingEnabled = savedProfiling;
}

} // namespace
} // namespace Vonari

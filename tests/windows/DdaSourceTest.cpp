/*
 * Runs DdaSource against simulated displays, DXGI and Direct3D. Tests add outputs, start a source,
 * present desktop images or inject failures, and then call grab, whose callback copies each frame
 * into seen so that it can be examined after the source has released it. The first group covers
 * which output is chosen and what a frame and its damage contain, including rotation. The second
 * covers lost duplications, which are made anew at most once a second on the clock handed in, and
 * the last checks that failure, stop and destruction leave no COM object behind.
 */
#include "windows/DdaSource.h"

#include "core/SharedCaptureTarget.h"
#include "encoders/ColorSIMD.h"
#include "support/LogCapture.h"
#include "support/MachineClock.h"
#include "support/ManualClock.h"

#include <sim/Direct3D.h>
#include <sim/DisplayConfig.h>
#include <sim/Displays.h>
#include <sim/Dxgi.h>
#include <sim/Machine.h>
#include <synchapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vonari {
namespace {

// Device names as Windows writes them. They are how a capture target names a display and how the
// simulation's calls find one.
constexpr char16_t kFirst[] = u"\\\\.\\DISPLAY1";
constexpr char16_t kSecond[] = u"\\\\.\\DISPLAY2";
constexpr char16_t kThird[] = u"\\\\.\\DISPLAY3";
constexpr uint64_t kFirstAdapter = 0x1000;
constexpr uint64_t kSecondAdapter = 0x2000;
// Also the step between displays: an x of one or two widths puts them side by side, and a negative
// one puts a display left of the origin.
constexpr LONG kOutputWidth = 64;
constexpr LONG kOutputHeight = 32;

// Describes one simulated display. The defaults make it an attached, unrotated display at the
// origin, so a test names only what it varies.
struct Output
{
    const char16_t* name;
    LONG x = 0;
    uint64_t adapter = kFirstAdapter;
    bool attached = true;
    DXGI_MODE_ROTATION rotation = DXGI_MODE_ROTATION_IDENTITY;
    DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM;
    // The size as the desktop shows it, after rotation. With a quarter turn the frames come with
    // the sides swapped.
    LONG width = kOutputWidth;
    LONG height = kOutputHeight;
};

void addOutput(const Output& output)
{
    sim::Display display;
    display.deviceName = output.name;
    display.adapterLuid = output.adapter;
    display.x = output.x;
    display.width = DWORD(output.width);
    display.height = DWORD(output.height);
    display.attached = output.attached;
    // The display at the origin is the primary one, but only while it is attached, so a detached
    // display at x = 0 leaves the machine without a primary.
    display.primary = output.x == 0 && output.attached;
    display.rotation = output.rotation;
    display.desktopFormat = output.format;
    sim::addDisplay(display);
}

CaptureTarget named(const char16_t* name)
{
    // Neither marked as primary nor chosen by number, so the name alone has to find the display.
    return {.primary = false, .index = 0, .device = name};
}

// What the callback was handed, copied while it was valid.
struct Seen
{
    // Its pointers are copied as they stand. After the callback they are only compared with null;
    // contents are read from the copies below.
    Grab grab;
    std::vector<Rect> dirty;
    std::vector<uint8_t> pixels;
    bool onSourceDevice = false;
};

class DdaSourceTest : public testing::Test
{
protected:
    // The callback refers to the fixture and to the source, so it must not outlive either. Its
    // return value, takes, tells the source whether the frame was accepted.
    FrameCallback callback(const DdaSource& source)
    {
        return [this, &source](const Grab& grab) {
            // Copies the rectangles at once. With a null pointer and a count of 0 the range is
            // empty.
            Seen frame{grab, {grab.dirty, grab.dirty + grab.dirtyCount}, {}, false};
            if (grab.texture != nullptr) {
                frame.pixels = sim::texturePixels(grab.texture);
                ID3D11Device* device = nullptr;
                // GetDevice adds a reference, which is released below; kept, it would spoil the
                // tests that expect no live COM object.
                grab.texture->GetDevice(&device);
                frame.onSourceDevice = device != nullptr && device == source.device();
                if (device != nullptr)
                    device->Release();
            }
            seen.push_back(std::move(frame));
            return takes;
        };
    }

    // Started on the one output there is, with its first frame (the whole image) taken.
    std::unique_ptr<DdaSource> started(bool hardwareDirtyRects = true)
    {
        auto source = std::make_unique<DdaSource>(hardwareDirtyRects, target, clock);
        EXPECT_TRUE(source->start());
        // A test may have left this false from a round that refused its frame, and the first frame
        // here has to be taken.
        takes = true;
        EXPECT_EQ(source->grab(callback(*source)), ICaptureSource::kFrameTaken);
        // Forgets the first frame, so that tests find only what they caused themselves.
        seen.clear();
        return source;
    }

    // The fixture's log runs for the whole test, so these lists grow with each step and are
    // compared as running totals.
    std::vector<std::string> errors() const { return log.lines(LogStream::error); }
    std::vector<std::string> output() const { return log.lines(LogStream::output); }

    SharedCaptureTarget target; // the primary until a test follows another
    MachineClock clock;
    LogCapture log;
    bool takes = true;
    std::vector<Seen> seen;
};

TEST_F(DdaSourceTest, TheOutputIsTheNamedDisplayElseTheOneAtTheOriginElseTheFirstAttached)
{
    struct Case
    {
        const char* name;
        std::vector<Output> outputs;
        CaptureTarget target;
        // Nothing: the start fails.
        const char16_t* chosen;
        LONG chosenX;
        std::vector<std::string> errors;
    };
    const std::string gone = "requested capture output is gone, falling back to the primary";
    // A named display is looked for on all adapters. When it is gone, the error is logged and the
    // search goes on as for the primary, which may be on the second adapter, as in
    // NamedGoneOnSeveralAdapters. When no attached display is at the origin, the first attached
    // one is taken: kSecond, since kFirst is detached.
    const Case cases[] = {
        {"NamedPresent", {{kFirst, 0}, {kSecond, kOutputWidth}}, named(kSecond), kSecond, kOutputWidth, {}},
        {"NamedGone", {{kFirst, 0}, {kSecond, kOutputWidth}}, named(u"\\\\.\\DISPLAY9"), kFirst, 0,
         {gone}},
        {"EmptyNameIsThePrimary", {{kFirst, -kOutputWidth}, {kSecond, 0}}, named(u""), kSecond, 0, {}},
        {"PrimaryAtTheOrigin", {{kFirst, -kOutputWidth}, {kSecond, 0}}, {}, kSecond, 0, {}},
        {"FirstAttachedWithoutOrigin",
         {{kFirst, 0, kFirstAdapter, false}, {kSecond, kOutputWidth}, {kThird, 2 * kOutputWidth}},
         {},
         kSecond,
         kOutputWidth,
         {}},
        {"NamedOnTheSecondAdapter",
         {{kFirst, 0}, {kSecond, kOutputWidth, kSecondAdapter}},
         named(kSecond),
         kSecond,
         kOutputWidth,
         {}},
        {"OriginOnTheSecondAdapter",
         {{kFirst, -kOutputWidth}, {kSecond, 0, kSecondAdapter}, {kThird, kOutputWidth, kSecondAdapter}},
         {},
         kSecond,
         0,
         {}},
        {"NamedGoneOnSeveralAdapters",
         {{kFirst, -kOutputWidth}, {kSecond, kOutputWidth, kSecondAdapter}, {kThird, 0, kSecondAdapter}},
         named(u"\\\\.\\DISPLAY9"),
         kThird,
         0,
         {gone}},
        {"NoAttachedOutput",
         {{kFirst, 0, kFirstAdapter, false}},
         {},
         nullptr,
         0,
         {"no attached display output found"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the displays of the case before, which would otherwise take part in the choice.
        sim::reset();
        // A log for each case, so that a case is compared with its own lines alone.
        LogCapture lines;
        for (const Output& output : c.outputs)
            addOutput(output);
        target.set(c.target);
        DdaSource source(true, target, clock);
        ASSERT_EQ(source.start(), c.chosen != nullptr);
        EXPECT_EQ(lines.lines(LogStream::error), c.errors);
        if (c.chosen == nullptr) {
            EXPECT_EQ(source.device(), nullptr);
            continue;
        }
        EXPECT_TRUE(sim::outputDuplicated(c.chosen));
        const RECT rect = source.rect();
        // The rectangle is in desktop coordinates, so it begins at the display's own x and not at
        // 0.
        EXPECT_EQ(rect.left, c.chosenX);
        EXPECT_EQ(rect.right, c.chosenX + kOutputWidth);
        EXPECT_EQ(rect.bottom, kOutputHeight);
        EXPECT_EQ(lines.lines(LogStream::output),
                  std::vector<std::string>{"capturing 64x32 at " + std::to_string(c.chosenX) +
                                           ",0 through Desktop Duplication"});
    }
}

TEST_F(DdaSourceTest, FramesAreTexturesOfTheSourcesDeviceHoldingTheDesktopInItsFormat)
{
    const DXGI_FORMAT formats[] = {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM,
                                   DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB,
                                   DXGI_FORMAT_R16G16B16A16_FLOAT};
    for (const DXGI_FORMAT format : formats) {
        SCOPED_TRACE(format);
        sim::reset();
        addOutput({.name = kFirst, .format = format});
        const std::unique_ptr<DdaSource> source = started();
        // Taken from the display so that the buffer has the right size for each format; the 16-bit
        // float format needs twice the bytes of the others.
        std::vector<uint8_t> image = sim::desktopPixels(kFirst);
        // Thirteen is odd, so 256 successive bytes take 256 different values (byte 20 gives 261,
        // stored as 5), and a swapped channel or a shifted column shows up.
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = uint8_t(i * 13 + 1);
        sim::presentDesktop(kFirst, {image, {}, {RECT{0, 0, kOutputWidth, kOutputHeight}}});
        EXPECT_EQ(source->grab(callback(*source)), ICaptureSource::kFrameTaken);
        ASSERT_EQ(seen.size(), 1u);
        const Grab& grab = seen[0].grab;
        // The desktop's format is passed on as it is, with no conversion, and the bytes are
        // compared in that format too.
        EXPECT_EQ(grab.format, int32_t(format));
        EXPECT_EQ(grab.width, kOutputWidth);
        EXPECT_EQ(grab.height, kOutputHeight);
        // The frame is handed over as a texture only: no pointer, no pitch, and no promise of
        // stable memory for the CPU.
        EXPECT_EQ(grab.pixels, nullptr);
        EXPECT_EQ(grab.pitch, 0);
        EXPECT_FALSE(grab.cpuStable);
        EXPECT_TRUE(grab.newImage);
        EXPECT_EQ(grab.rotation, int32_t(DXGI_MODE_ROTATION_IDENTITY));
        // A texture can be used only with the device that made it, so a user of the frame has to
        // find it on the device the source gives out.
        EXPECT_TRUE(seen[0].onSourceDevice);
        EXPECT_EQ(seen[0].pixels, image);
        seen.clear();
    }
}

TEST_F(DdaSourceTest, DamageFollowsTheDuplicationsFrames)
{
    // A window dragged 100 pixels to the right, as the duplication reports it.
    const DXGI_OUTDUPL_MOVE_RECT drag{{100, 50}, {200, 50, 300, 150}};
    const Rect dragTo{50, 200, 150, 300};
    const Rect dragFrom{50, 100, 150, 200};
    // A RECT lists left, top, right, bottom, while Rect lists top, left, bottom, right, hence the
    // swapped numbers.
    const RECT changed{10, 20, 30, 40};
    const Rect changedRect{20, 10, 40, 30};
    using Script = std::function<void()>;
    struct Case
    {
        const char* name;
        Script script;
        bool hardwareDirtyRects;
        int32_t result;
        bool newImage;
        bool damageValid;
        bool wholeFrame;
        bool unchanged;
        std::vector<Rect> dirty;
    };
    const auto present = [](std::vector<DXGI_OUTDUPL_MOVE_RECT> moves, std::vector<RECT> dirty) {
        sim::presentDesktop(kFirst, {{}, std::move(moves), std::move(dirty)});
    };
    // Damage comes in three forms: a list of rectangles, the whole frame with an empty list, or
    // not valid at all. The whole frame stands in whenever the rectangles cannot be relied on, and
    // invalid damage is what a source built without hardware dirty rectangles reports.
    const Case cases[] = {
        {"PointerOnly", [] { sim::movePointer(kFirst, {5, 5}); }, true,
         ICaptureSource::kImageUnchanged, false, true, false, true, {}},
        {"Changed", [&] { present({}, {changed}); }, true, ICaptureSource::kFrameTaken, true,
         true, false, false, {changedRect}},
        {"TwoAccumulated", [&] {
             // Two images presented before one grab arrive as a single frame. The whole frame is
             // then reported, although both named the same rectangle.
             present({}, {changed});
             present({}, {changed});
         }, true,
         ICaptureSource::kFrameTaken, true, true, true, false, {}},
        {"NoMetadata", [&] {
             // A new image that comes with no metadata says nothing about where it changed, so all
             // of it counts as changed.
             sim::misreportMetadataSize(kFirst, 0);
             present({}, {changed});
         },
         true, ICaptureSource::kFrameTaken, true, true, true, false, {}},
        {"WindowDragged", [&] { present({drag}, {}); }, true, ICaptureSource::kFrameTaken, true,
         true, false, false, {dragTo, dragFrom}},
        {"MovesRegrown",
         [&] {
             // A DXGI_OUTDUPL_MOVE_RECT takes 24 bytes, so a buffer of the reported 8 cannot hold
             // even one. The full list is still expected, moves before dirty rectangles.
             sim::misreportMetadataSize(kFirst, 8);
             present({drag}, {changed});
         }, true,
         ICaptureSource::kFrameTaken, true, true, false, false, {dragTo, dragFrom, changedRect}},
        {"MovesRefusedTwice",
         [&] {
             sim::misreportMetadataSize(kFirst, 8);
             present({drag}, {changed});
             // Refuses two calls in a row. One refusal is made up for by asking again with more
             // room; after the second the whole frame is reported instead, and the dirty
             // rectangles are not listed either.
             sim::failNext("IDXGIOutputDuplication::GetFrameMoveRects",
                           DWORD(DXGI_ERROR_MORE_DATA), 2);
         },
         true, ICaptureSource::kFrameTaken, true, true, true, false, {}},
        {"DirtyRegrown",
         [&] {
             // Sixteen bytes hold one RECT, and three need 48. All three are expected, repeats
             // included, as equal rectangles are not merged.
             sim::misreportMetadataSize(kFirst, 16);
             present({}, {changed, changed, changed});
         },
         true, ICaptureSource::kFrameTaken, true, true, false, false,
         {changedRect, changedRect, changedRect}},
        {"DirtyRefusedTwice",
         [&] {
             sim::misreportMetadataSize(kFirst, 16);
             present({}, {changed, changed, changed});
             // The same limit as for the moves: two refusals, then the whole frame.
             sim::failNext("IDXGIOutputDuplication::GetFrameDirtyRects",
                           DWORD(DXGI_ERROR_MORE_DATA), 2);
         },
         true, ICaptureSource::kFrameTaken, true, true, true, false, {}},
        {"NoHardwareDirtyRects", [&] { present({drag}, {changed}); }, false,
         ICaptureSource::kFrameTaken, true, false, false, false, {}},
    };
    for (const Case& c : cases) {
        // Each case runs once with the callback taking the frame and once refusing it. What the
        // callback is shown must be the same both times.
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (refused ? " refused" : " taken"));
            sim::reset();
            // Large enough for the dragged window, which reaches to x = 300 and y = 150 and would
            // be clipped on the default 64 by 32.
            addOutput({.name = kFirst, .width = 640, .height = 360});
            const std::unique_ptr<DdaSource> source = started(c.hardwareDirtyRects);
            c.script();
            // Set after started, which needs its own first frame taken and switches this back on.
            takes = !refused;
            // Refusing turns only a taken frame into no frame. A grab that reports an unchanged
            // image does so whatever the callback answers.
            const int32_t expected = refused && c.result == ICaptureSource::kFrameTaken
                                         ? ICaptureSource::kNoFrame
                                         : c.result;
            EXPECT_EQ(source->grab(callback(*source)), expected);
            ASSERT_EQ(seen.size(), 1u);
            const Grab& grab = seen[0].grab;
            EXPECT_EQ(grab.newImage, c.newImage);
            EXPECT_EQ(grab.damageValid, c.damageValid);
            EXPECT_EQ(grab.wholeFrame, c.wholeFrame);
            EXPECT_EQ(grab.unchanged, c.unchanged);
            EXPECT_EQ(seen[0].dirty, c.dirty);
            // An empty list has to come with a null pointer, not with one to stale rectangles.
            EXPECT_EQ(grab.dirty == nullptr, c.dirty.empty());
            // Released, so that the next acquire is not refused.
            EXPECT_FALSE(sim::desktopFrameHeld(kFirst));
            seen.clear();
            // Nothing new was presented, so nothing is handed over, even after a refusal: the next
            // grab does not offer the refused frame again.
            EXPECT_EQ(source->grab(callback(*source)), ICaptureSource::kNoFrame);
            EXPECT_TRUE(seen.empty());
            // Metadata that has to be asked for again, or is given up, is not logged as an error.
            EXPECT_TRUE(errors().empty());
        }
    }
}

// The quarter turns of the picture for each rotation, as the capture turns frames.
int turnFor(DXGI_MODE_ROTATION rotation)
{
    switch (rotation) {
    case DXGI_MODE_ROTATION_ROTATE90:
        return 1;
    case DXGI_MODE_ROTATION_ROTATE180:
        return 2;
    case DXGI_MODE_ROTATION_ROTATE270:
        return 3;
    // Covers the identity and the unspecified rotation alike; neither turns the picture.
    default:
        return 0;
    }
}

TEST_F(DdaSourceTest, DirtyRectanglesTurnWithThePictureAndAreClipped)
{
    // The desktop as its user sees it.
    constexpr LONG kDesktopWidth = 40;
    constexpr LONG kDesktopHeight = 24;
    const DXGI_MODE_ROTATION rotations[] = {
        DXGI_MODE_ROTATION_IDENTITY, DXGI_MODE_ROTATION_ROTATE90, DXGI_MODE_ROTATION_ROTATE180,
        DXGI_MODE_ROTATION_ROTATE270};
    for (const DXGI_MODE_ROTATION rotation : rotations) {
        const bool quarter = rotation == DXGI_MODE_ROTATION_ROTATE90 ||
                             rotation == DXGI_MODE_ROTATION_ROTATE270;
        // The surface is stored unturned, so for a quarter turn the 40 by 24 desktop is stored as
        // 24 by 40.
        const LONG storedWidth = quarter ? kDesktopHeight : kDesktopWidth;
        const LONG storedHeight = quarter ? kDesktopWidth : kDesktopHeight;
        // A 6 × 4 rectangle over each corner of the stored surface, reaching 2 pixels past it.
        const RECT corners[] = {{-2, -2, 4, 2},
                                {storedWidth - 4, -2, storedWidth + 2, 2},
                                {-2, storedHeight - 2, 4, storedHeight + 2},
                                {storedWidth - 4, storedHeight - 2, storedWidth + 2,
                                 storedHeight + 2}};
        // With the 90 degree rotation, the first corner is clipped to x 0 to 4 and y 0 to 2 of the
        // stored surface and must come out as rows 0 to 4 and columns 38 to 40 of the desktop.
        for (const RECT& corner : corners) {
            SCOPED_TRACE(testing::Message() << "rotation " << rotation << " corner "
                                            << corner.left << "," << corner.top);
            sim::reset();
            addOutput({.name = kFirst,
                       .rotation = rotation,
                       .width = kDesktopWidth,
                       .height = kDesktopHeight});
            const std::unique_ptr<DdaSource> source = started();
            int32_t width = 0;
            int32_t height = 0;
            source->size(width, height);
            // The source gives its size as the user sees the desktop, while the grab below has the
            // stored width.
            EXPECT_EQ(width, kDesktopWidth);
            EXPECT_EQ(height, kDesktopHeight);

            // The comparison at the end takes any nonzero pixel as a changed one, so it relies on
            // the desktop starting out as zeros.
            std::vector<uint8_t> image = sim::desktopPixels(kFirst);
            // Only the part inside the surface can be painted: the rectangle reaches 2 pixels
            // beyond it, and unclipped indices would leave the buffer.
            for (LONG y = std::max<LONG>(0, corner.top); y < std::min(corner.bottom, storedHeight);
                 ++y)
                for (LONG x = std::max<LONG>(0, corner.left);
                     x < std::min(corner.right, storedWidth); ++x)
                    std::memset(&image[std::size_t(y * storedWidth + x) * 4], 0xFF, 4);
            sim::presentDesktop(kFirst, {image, {}, {corner}});
            ASSERT_EQ(source->grab(callback(*source)), ICaptureSource::kFrameTaken);
            ASSERT_EQ(seen.size(), 1u);
            ASSERT_EQ(seen[0].dirty.size(), 1u);
            const Rect dirty = seen[0].dirty[0];
            EXPECT_EQ(seen[0].grab.rotation, int32_t(rotation));
            EXPECT_EQ(seen[0].grab.width, storedWidth);

            // Every pixel that changed in the turned picture is inside the turned rectangle, and
            // every pixel inside it changed.
            std::vector<uint32_t> picture(std::size_t(kDesktopWidth) * kDesktopHeight);
            // Turns the whole stored picture and compares it with the rectangle the source turned
            // by itself. If the two turned in different directions, the painted corner and the
            // rectangle would not meet.
            rotateBGRA(seen[0].pixels.data(), storedWidth, storedHeight,
                       std::size_t(storedWidth) * 4, turnFor(rotation),
                       reinterpret_cast<uint8_t*>(picture.data()),
                       std::size_t(kDesktopWidth) * 4);
            for (LONG y = 0; y < kDesktopHeight; ++y)
                for (LONG x = 0; x < kDesktopWidth; ++x) {
                    const bool inside = x >= dirty.left && x < dirty.right && y >= dirty.top &&
                                        y < dirty.bottom;
                    ASSERT_EQ(picture[std::size_t(y * kDesktopWidth + x)] != 0, inside)
                        << "at " << x << "," << y;
                }
            seen.clear();
        }
    }
}

TEST_F(DdaSourceTest, APortraitDisplayHasItsSizeSwappedAndItsDamageTurned)
{
    addOutput({.name = kFirst,
               .rotation = DXGI_MODE_ROTATION_ROTATE90,
               .width = 1080,
               .height = 1920});
    const std::unique_ptr<DdaSource> source = started();
    // The size logged is the upright one, with the rotation noted at the end.
    EXPECT_EQ(output(), std::vector<std::string>{
                            "capturing 1080x1920 at 0,0 through Desktop Duplication, rotated"});
    sim::presentDesktop(kFirst, {{}, {}, {RECT{0, 0, 100, 50}}});
    ASSERT_EQ(source->grab(callback(*source)), ICaptureSource::kFrameTaken);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].grab.width, 1920);
    EXPECT_EQ(seen[0].grab.height, 1080);
    // A stored pixel (x, y) lands in row x and column 1079 - y. Thus x 0 to 100 becomes rows 0 to
    // 100, and y 0 to 50 becomes columns 1030 to 1080.
    EXPECT_EQ(seen[0].dirty, (std::vector<Rect>{{0, 1030, 100, 1080}}));
}

TEST_F(DdaSourceTest, ATimeOutHandsNothingOver)
{
    addOutput({.name = kFirst});
    const std::unique_ptr<DdaSource> source = started();
    // The only frame there was went to started, so the wait for another runs out. That is an
    // ordinary result and must not be logged.
    EXPECT_EQ(source->grab(callback(*source)), ICaptureSource::kNoFrame);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(errors().empty());
}

// Simulated time passes fast, then at its usual pace again.
void passSimulatedSeconds(DWORD seconds)
{
    sim::setClockFactor(1000);
    Sleep(seconds * 1000);
    // At the high factor, the second between two re-creations could pass between two statements,
    // and the checks that a source is still waiting would fail.
    sim::setClockFactor(1);
}

TEST_F(DdaSourceTest, ALostDuplicationIsMadeAnewAtMostOnceASecond)
{
    addOutput({.name = kFirst});
    const std::unique_ptr<DdaSource> source = started();
    // The code is DXGI_ERROR_ACCESS_LOST, which Desktop Duplication returns when a duplication is
    // no longer usable and has to be created again.
    const std::string lost = "AcquireNextFrame failed: 0x887a0026";
    const std::string restarted = "capture restarted: 64x32";

    // The construction was long enough ago: made anew at once, its first frame the whole image.
    sim::loseDesktopAccess(kFirst);
    // The grab that finds the loss also makes the duplication anew but hands nothing over; the
    // first image comes with the grab after it.
    EXPECT_EQ(source->grab(callback(*source)), ICaptureSource::kNoFrame);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(errors(), std::vector<std::string>{lost});
    EXPECT_EQ(output().back(), restarted);
    EXPECT_TRUE(sim::outputDuplicated(kFirst));
    EXPECT_EQ(source->grab(callback(*source)), ICaptureSource::kFrameTaken);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].grab.damageValid);

    // Lost again within the second: no duplication until the second has passed.
    const std::size_t outputLines = output().size();
    sim::loseDesktopAccess(kFirst);
    EXPECT_EQ(source->grab(callback(*source)), ICaptureSource::kNoFrame);
    EXPECT_EQ(errors(), (std::vector<std::string>{lost, lost}));
    EXPECT_FALSE(sim::outputDuplicated(kFirst));
    // While it waits, the source holds nothing at all: the device goes together with the
    // duplication, so a user must not count on a device between grabs.
    EXPECT_EQ(source->device(), nullptr);
    EXPECT_EQ(sim::liveComObjects(), 0u);
    // Waiting is silent. Another grab in the same second tries nothing and logs nothing, in either
    // stream.
    EXPECT_EQ(source->grab(callback(*source)), ICaptureSource::kNoFrame);
    EXPECT_EQ(errors().size(), 2u);
    EXPECT_EQ(output().size(), outputLines);

    passSimulatedSeconds(1);
    seen.clear();
    // Here the loss is already known, so this grab makes the duplication anew and goes on to take
    // its first image at once.
    EXPECT_EQ(source->grab(callback(*source)), ICaptureSource::kFrameTaken);
    EXPECT_EQ(output().back(), restarted);
    EXPECT_EQ(seen.size(), 1u);

    // A second after that re-creation, a loss is made good in the same grab.
    passSimulatedSeconds(1);
    sim::loseDesktopAccess(kFirst);
    EXPECT_EQ(source->grab(callback(*source)), ICaptureSource::kNoFrame);
    EXPECT_EQ(errors().size(), 3u);
    // Two re-creations since the lines were counted, each of which logs two lines and ends with
    // the restart message.
    EXPECT_EQ(output().size(), outputLines + 4);
    EXPECT_TRUE(sim::outputDuplicated(kFirst));
}

// A mode change loses the duplication, as on Windows: made anew, it hands over the new size.
// The re-creations are paced on the handed clock: while it stands still a lost duplication
// stays lost however long the machine runs, and is made anew once it has moved on a second.
TEST_F(DdaSourceTest, ReCreationsArePacedOnTheHandedClock)
{
    addOutput({.name = kFirst});
    ManualClock paced;
    DdaSource source(true, target, paced);
    // Set up by hand, since started would hand over the fixture's clock. The first frame is
    // therefore still waiting when the duplication is lost.
    ASSERT_TRUE(source.start());
    sim::loseDesktopAccess(kFirst);
    EXPECT_EQ(source.grab(callback(source)), ICaptureSource::kNoFrame);
    // Made anew at once although the handed clock has not moved since the source was built: there
    // is no earlier re-creation to keep a distance from.
    EXPECT_TRUE(sim::outputDuplicated(kFirst));

    sim::loseDesktopAccess(kFirst);
    EXPECT_EQ(source.grab(callback(source)), ICaptureSource::kNoFrame);
    // Passes time on the machine only. A source that asked the system for the time would create
    // its duplication again here.
    passSimulatedSeconds(2);
    EXPECT_EQ(source.grab(callback(source)), ICaptureSource::kNoFrame);
    EXPECT_FALSE(sim::outputDuplicated(kFirst));

    // Exactly one second is enough; the wait is not required to be longer.
    paced.advance(std::chrono::seconds(1));
    EXPECT_EQ(source.grab(callback(source)), ICaptureSource::kFrameTaken);
    EXPECT_EQ(output().back(), "capture restarted: 64x32");
}

TEST_F(DdaSourceTest, AModeChangeIsALostDuplicationMadeAnewInTheNewMode)
{
    addOutput({.name = kFirst});
    const std::unique_ptr<DdaSource> source = started();
    sim::changeDisplay(kFirst, [](sim::Display& display) {
        display.width = 48;
        display.height = 24;
    });
    // The loss is found and repaired in this one grab, so the size asked for below is already the
    // new one, before any frame of that size has been handed over.
    EXPECT_EQ(source->grab(callback(*source)), ICaptureSource::kNoFrame);
    EXPECT_EQ(errors(), std::vector<std::string>{"AcquireNextFrame failed: 0x887a0026"});
    EXPECT_EQ(output().back(), "capture restarted: 48x24");
    int32_t width = 0;
    int32_t height = 0;
    source->size(width, height);
    EXPECT_EQ(width, 48);
    EXPECT_EQ(height, 24);
    EXPECT_EQ(source->grab(callback(*source)), ICaptureSource::kFrameTaken);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].grab.width, 48);
    EXPECT_EQ(seen[0].grab.height, 24);
    // The first frame after the change counts as a new image without anything being presented, so
    // a user of the frames gets a full picture in the new size.
    EXPECT_TRUE(seen[0].grab.newImage);
}

TEST_F(DdaSourceTest, AFailedRecreationLeavesNoDuplicationAndIsTriedAgainASecondLater)
{
    addOutput({.name = kFirst});
    const std::unique_ptr<DdaSource> source = started();
    sim::loseDesktopAccess(kFirst);
    // Fails a single call, so the attempt made a second later succeeds.
    sim::failNext("IDXGIOutput1::DuplicateOutput", DWORD(E_ACCESSDENIED));
    EXPECT_EQ(source->grab(callback(*source)), ICaptureSource::kNoFrame);
    EXPECT_EQ(errors(), (std::vector<std::string>{"AcquireNextFrame failed: 0x887a0026",
                                                  "DuplicateOutput failed: 0x80070005"}));
    EXPECT_FALSE(sim::outputDuplicated(kFirst));
    // A re-creation that stops halfway must give back the device and context it had already made,
    // and not keep them for the next attempt.
    EXPECT_EQ(source->device(), nullptr);
    EXPECT_EQ(source->context(), nullptr);
    EXPECT_EQ(sim::liveComObjects(), 0u);

    EXPECT_EQ(source->grab(callback(*source)), ICaptureSource::kNoFrame);
    // The count is unchanged, so no attempt was made: a failed re-creation starts the second's
    // wait just as a successful one does.
    EXPECT_EQ(errors().size(), 2u);
    passSimulatedSeconds(1);
    EXPECT_EQ(source->grab(callback(*source)), ICaptureSource::kFrameTaken);
    EXPECT_EQ(output().back(), "capture restarted: 64x32");
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(DdaSourceTest, AFailedStartSaysWhyAndLeavesNothingBehind)
{
    struct Case
    {
        const char* name;
        const char* failing;
        HRESULT failure;
        // The failure's code is quoted in hexadecimal, except for the missing IDXGIOutput1, where
        // the line names the Windows version needed instead.
        std::string line;
    };
    const Case cases[] = {
        {"Factory", "CreateDXGIFactory1", E_FAIL, "CreateDXGIFactory1 failed: 0x80004005"},
        {"Device", "D3D11CreateDevice", DXGI_ERROR_UNSUPPORTED,
         "D3D11CreateDevice failed: 0x887a0004"},
        {"Output1", "IDXGIOutput::QueryInterface", E_NOINTERFACE,
         "IDXGIOutput1 unavailable (requires Windows 8+)"},
        {"Duplication", "IDXGIOutput1::DuplicateOutput", E_ACCESSDENIED,
         "DuplicateOutput failed: 0x80070005"},
    };
    addOutput({.name = kFirst});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture lines;
        sim::failNext(c.failing, DWORD(c.failure));
        // Belongs to one pass of the loop. The start that succeeds at the end leaves live objects,
        // and they have to be gone before the next case counts them.
        DdaSource source(true, target, clock);
        EXPECT_FALSE(source.start());
        EXPECT_EQ(lines.lines(LogStream::error), std::vector<std::string>{c.line});
        // The line about capturing may appear only once everything has succeeded.
        EXPECT_TRUE(lines.lines(LogStream::output).empty());
        EXPECT_EQ(source.device(), nullptr);
        EXPECT_EQ(source.context(), nullptr);
        // Whatever was created before the failing step is released again, at the latest when start
        // returns.
        EXPECT_EQ(sim::liveComObjects(), 0u);
        EXPECT_FALSE(sim::outputDuplicated(kFirst));
        // Nothing is left that keeps it from starting again.
        EXPECT_TRUE(source.start());
    }
}

TEST_F(DdaSourceTest, NoReferenceIsLeftAfterStopOrDestruction)
{
    addOutput({.name = kFirst});
    // Not const, unlike in the other tests, because the source is destroyed by hand below to allow
    // counting afterwards.
    std::unique_ptr<DdaSource> source = started();
    sim::presentDesktop(kFirst, {{}, {}, {RECT{0, 0, 1, 1}}});
    EXPECT_EQ(source->grab(callback(*source)), ICaptureSource::kFrameTaken);
    source->stop();
    EXPECT_EQ(source->device(), nullptr);
    // Counted while the source still exists: stop itself has to release everything and may not
    // leave it to the destructor.
    EXPECT_EQ(sim::liveComObjects(), 0u);
    EXPECT_FALSE(sim::outputDuplicated(kFirst));

    ASSERT_TRUE(source->start());
    // A stopped source can be started again, and its first grab brings the whole desktop although
    // nothing was presented since.
    EXPECT_EQ(source->grab(callback(*source)), ICaptureSource::kFrameTaken);
    // Shows that there was something to release, without which the zero below would prove nothing.
    EXPECT_GT(sim::liveComObjects(), 0u);
    source.reset();
    EXPECT_EQ(sim::liveComObjects(), 0u);
    // One release too many would also bring the count to zero, so calls on objects already gone
    // are checked separately.
    EXPECT_EQ(sim::callsOnReleasedObjects(), 0u);
    EXPECT_FALSE(sim::outputDuplicated(kFirst));
}

} // namespace
} // namespace Vonari

/*
 * Drives a WinCapture from a scripted frame source and checks both the regions it answers as
 * damaged and the pixels it hands out. The fixture keeps a desktop image that tests paint on,
 * resize and push as frames in memory or as textures, upright or turned a quarter. The table tests
 * play rows of turns through it: the desktop changes, a frame is pushed, the capture grabs, and a
 * client copy refreshed only where damage was answered must equal the frame copied out. The
 * desktop has to be changed before its frame is pushed, because the frame takes a snapshot of the
 * pixels. The single tests cover copying without a grab, forced sizes, the frame pump, pointer and
 * geometry, and stopping and restarting.
 */
#include "windows/WinCapture.h"

#include "core/CaptureLock.h"
#include "core/FrameHandOff.h"
#include "core/FramePump.h"
#include "core/FrameSubscription.h"
#include "encoders/ColorSIMD.h"
#include "support/LogCapture.h"
#include "support/MachineClock.h"
#include "support/ManualClock.h"
#include "support/PointerPlacement.h"
#include "support/RectPrinting.h"
#include "support/ScriptedSource.h"
#include "support/SyntheticFrames.h"
#include "windows/CaptureSourceChoice.h"
#include "windows/FrameFit.h"
#include "windows/ReductionCases.h"
#include "windows/ReductionShaderReady.h"

#include <d3d11.h>
#include <dxgitype.h>
#include <sim/Compute.h>
#include <sim/Cursors.h>
#include <sim/Direct3D.h>
#include <sim/Machine.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace Vonari {
namespace {

// Together with the height this divides evenly into the 16-pixel blocks of the comparison: 20
// columns by 15 rows.
constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
// The captured display's top-left corner on the virtual desktop.
constexpr LONG kLeft = 100;
// A corner away from the origin makes desktop and display coordinates differ, so mixing them up
// shows: display position (20, 20) is (120, 70) on the virtual desktop.
constexpr LONG kTop = 50;
// The start costs a second of waiting for a first frame when none comes.
constexpr double kClockFactor = 100;

// What the source does in a turn.
enum class Feed
{
    Frame,       // a new image
    PointerOnly, // a frame whose image did not change, as Desktop Duplication hands one over
    TimeOut,     // no frame
};

// A change to the test's desktop: every byte of the area's pixels, alpha included, takes the
// value. The part outside the desktop is cut off.
struct Paint
{
    Rect area;
    uint8_t value;
};

// One capture turn: the desktop changes, the pointer may move, the source feeds, the capture
// grabs and, unless told otherwise, copies the frame out.
struct CaptureTurn
{
    // Whatever is fed, paints still change the test's desktop. With TimeOut the source hands over
    // nothing, so the change stays unseen until a later turn brings a frame.
    Feed feed = Feed::Frame;
    std::vector<Paint> paints{};
    // Another desktop size from this turn on; 0 x 0 keeps it.
    CaptureSize resized{};
    // The source's damage as it reports it.
    bool damageValid = false;
    // Read together with damageValid: the source vouches for its damage and says that it is
    // everything, so no rectangles are needed.
    bool wholeFrame = false;
    // Rectangles are written top, left, bottom, right, with the last two exclusive: {20, 40, 22,
    // 42} is the two pixels from x 40 in the two rows from y 20. They may reach past the output,
    // where the capture has to clip them.
    std::vector<Rect> dirty{};
    // Where the pointer goes, in the captured display's coordinates.
    std::optional<POINT> pointer{};
    // Set before the turn: another forced output size.
    std::optional<CaptureSize> forced{};
    // Texture frames: this turn's frame is stored as B8G8R8X8, which takes a staging texture
    // of its own.
    bool opaqueFormat = false;
    // Texture frames: what fails or changes as the frame is read back.
    bool mapFails = false;
    // Goes with opaqueFormat: the changed format makes the capture ask for a new staging texture
    // in this turn, which is the creation that then fails.
    bool stagingFails = false;
    // The source changes its device before this turn's texture is made, so the frame already
    // belongs to the new device.
    bool renewDevice = false;
    // When false the turn ends after the grab. Its region stays owed to the client and is applied
    // with the next frame that is copied out.
    bool copy = true;
    // The Region grab must answer; none for turns where only the client's check counts.
    std::optional<std::vector<Rect>> expected{};
    // The frame copied out must show the desktop as it is now (fitted to the output).
    bool showsDesktop = false;
};

// One scenario for the damage table. The name also becomes the test's name once everything but
// letters and digits is dropped, so names must still differ after that.
struct DamageRow
{
    std::string name{};
    CaptureSettings settings{};
    // The size at the start; a turn's resized value replaces it from that turn on.
    CaptureSize desktop{kWidth, kHeight};
    // With a quarter turn the source stores its frames with width and height swapped, while
    // paints, dirty rectangles and expected regions stay in the coordinates of the upright
    // desktop.
    int32_t rotation = DXGI_MODE_ROTATION_IDENTITY;
    // A 4 x 4 opaque pointer shows at (20, 20) with its hot spot at its top-left corner.
    bool pointerShown = false;
    // Frames come as textures on the source's device, read back or reduced by the GPU.
    bool textures = false;
    // The start has already used one frame of the unchanged desktop before the first of these
    // turns, so even a first turn that times out has an image to answer with.
    std::vector<CaptureTurn> steps{};
};

void PrintTo(const DamageRow& row, std::ostream* out)
{
    *out << row.name;
}

// The region of a full output as one rectangle. The arguments are width first but the rectangle is
// height first: whole(200, 100) gives {0, 0, 100, 200}.
std::vector<Rect> whole(int32_t width = kWidth, int32_t height = kHeight)
{
    return {{0, 0, height, width}};
}

// The place of the 4 x 4 pointer that play shows, whose hot spot is its top-left corner:
// pointerAt(40, 30) gives {30, 40, 34, 44}. The 4 has to match the shape made there.
Rect pointerAt(int32_t x, int32_t y)
{
    return {y, x, y + 4, x + 4};
}

// The virtual cursor's place on an output of the given size, worked out with the default cursor
// size and border. Rows that use it must leave those two settings at their defaults, or the
// expected regions no longer fit.
Rect overlayAt(int32_t x, int32_t y, int32_t width = kWidth, int32_t height = kHeight)
{
    return CursorOverlay(CaptureSettings{}.virtualCursorSize, CaptureSettings{}.virtualCursorBorder)
        .rectAt(x, y, width, height);
}

// A 16-pixel block of the comparison.
Rect block(int32_t column, int32_t row, int32_t columns = 1, int32_t rows = 1)
{
    // For example block(4, 3) is {48, 64, 64, 80}, the block that holds a change at x 70, y 50.
    return {row * 16, column * 16, (row + rows) * 16, (column + columns) * 16};
}

// Builds a run of forty grabs whose frames are not copied out, then one delivery. No regions are
// expected by value here: the rectangles added up over the run must be enough to bring the
// client's copy up to date.
std::vector<CaptureTurn> smallChangesLeftUndelivered()
{
    // The whole output is delivered first, so the client starts from a complete copy and later
    // differences come from the small changes alone.
    std::vector<CaptureTurn> steps{{.expected = whole()}};
    // Blocks apart from each other, so that each grab compares many rectangles that do not merge.
    for (int32_t i = 0; i < 40; ++i) {
        // Steps of 7 over 20 columns and of 11 over 15 rows repeat as a pair only after 60 turns,
        // so the forty blocks are all different. Turn 1, for example, lands in column 7 and row
        // 11, at x 115, y 181.
        const int32_t x = (i * 7) % 20 * 16 + 3;
        // The offsets of 3 and 5 keep each 2 x 2 change inside a single block, away from its
        // edges.
        const int32_t y = (i * 11) % 15 * 16 + 5;
        steps.push_back({.paints = {{{y, x, y + 2, x + 2}, uint8_t(i + 1)}}, .copy = false});
    }
    // No new frame comes, but this turn copies: the client now receives all forty changes at once,
    // through the regions owed from the turns before.
    steps.push_back({.feed = Feed::TimeOut});
    // Back to the start: every block the client saw change has to come again.
    std::vector<Paint> back;
    // The same positions as in the first loop, now painted in one turn, so a single grab has to
    // find forty separate blocks.
    for (int32_t i = 0; i < 40; ++i) {
        const int32_t x = (i * 7) % 20 * 16 + 3;
        const int32_t y = (i * 11) % 15 * 16 + 5;
        back.push_back({{y, x, y + 2, x + 2}, 0});
    }
    steps.push_back({.paints = back});
    return steps;
}

// The rows differ in who names the damage. Rectangles the source vouches for come back exactly,
// clipped to the output, while a comparison answers whole 16-pixel blocks. An expected {5, 5, 7,
// 9} therefore shows that the source was believed, and block(0, 0) for the same change shows that
// the images were compared.
std::vector<DamageRow> damageRows()
{
    // Leaves the pointer out of the frames, so that only changes of the image count as damage.
    // Rows without it have the pointer's old and new places to account for as well.
    const CaptureSettings noPointer{.hideCursorInCapture = true};
    // With the virtual cursor a pointer move is damage even in a turn without a frame. That turn
    // also makes the next frame's rectangles compared: the dirty pixel at (200, 200) is expected
    // as block(12, 12), since 200 / 16 is 12.
    const CaptureSettings virtualCursor{.virtualCursor = true};
    // Some expectations worked out: of the clipped rectangles, {-6, -5, 4, 4} becomes {0, 0, 4, 4}
    // and {300, 10, 310, 20} vanishes below row 240. In the forced fit from 160 x 120 to 320 x
    // 240, the change at 10 to 12 lands at 20 to 24, inside block(1, 1). In the last turn of the
    // fitted virtual cursor the pointer is at x 324, right of the display, so only its old place
    // is damaged.
    return {
        {.name = "the first grab answers the whole output",
         .settings = noPointer,
         .steps = {{.feed = Feed::TimeOut, .expected = whole()},
                   {.feed = Feed::TimeOut, .expected = std::vector<Rect>{}}}},
        {.name = "a size change answers the whole new output",
         .steps = {{.expected = whole()},
                   {.resized = {200, 100}, .expected = whole(200, 100)},
                   {.paints = {{{40, 40, 41, 41}, 9}}, .expected = {{block(2, 2)}}}}},
        {.name = "a whole frame from the source is all of it, without comparing",
         .settings = noPointer,
         .steps = {{.expected = whole()},
                   {.paints = {{{3, 3, 4, 4}, 1}},
                    .damageValid = true,
                    .wholeFrame = true,
                    .expected = whole()}}},
        {.name = "an unchanged image with the pointer left out is no damage",
         .settings = noPointer,
         .steps = {{.expected = whole()},
                   {.feed = Feed::PointerOnly,
                    .damageValid = true,
                    .pointer = POINT{60, 60},
                    .expected = std::vector<Rect>{}}}},
        {.name = "dirty rectangles are clipped to the output",
         .settings = noPointer,
         .steps = {{.expected = whole()},
                   {.paints = {{{0, 0, 4, 4}, 1}, {{230, 310, 240, 320}, 2}},
                    .damageValid = true,
                    .dirty = {{-6, -5, 4, 4}, {230, 310, 250, 330}, {300, 10, 310, 20}},
                    .expected = {{{0, 0, 4, 4}, {230, 310, 240, 320}}}}}},
        {.name = "a pointer moving over an unchanged frame damages its two places",
         .pointerShown = true,
         .steps = {{.expected = whole()},
                   {.feed = Feed::PointerOnly,
                    .damageValid = true,
                    .pointer = POINT{40, 30},
                    .expected = {{pointerAt(20, 20), pointerAt(40, 30)}}},
                   {.feed = Feed::PointerOnly,
                    .damageValid = true,
                    .expected = std::vector<Rect>{}},
                   // A new frame whose own damage lies elsewhere: the pointer's old place too.
                   {.paints = {{{100, 100, 110, 110}, 3}},
                    .damageValid = true,
                    .dirty = {{100, 100, 110, 110}},
                    .pointer = POINT{60, 40},
                    .expected = {{{100, 100, 110, 110}, pointerAt(40, 30), pointerAt(60, 40)}}}}},
        {.name = "after a turn without a frame the source's rectangles are compared",
         .settings = noPointer,
         .steps = {{.expected = whole()},
                   {.feed = Feed::TimeOut, .expected = std::vector<Rect>{}},
                   {.paints = {{{20, 20, 22, 22}, 1}},
                    .damageValid = true,
                    .dirty = {{0, 0, 240, 320}},
                    .expected = {{block(1, 1)}}},
                   {.paints = {{{20, 40, 22, 42}, 1}},
                    .damageValid = true,
                    .dirty = {{20, 40, 22, 42}},
                    .expected = {{{20, 40, 22, 42}}}}}},
        {.name = "an undelivered turn without a change keeps the source's rectangles usable",
         .settings = noPointer,
         .steps = {{.expected = whole()},
                   {.feed = Feed::PointerOnly,
                    .damageValid = true,
                    .copy = false,
                    .expected = std::vector<Rect>{}},
                   {.paints = {{{5, 5, 7, 9}, 1}},
                    .damageValid = true,
                    .dirty = {{5, 5, 7, 9}},
                    .expected = {{{5, 5, 7, 9}}}}}},
        {.name = "an undelivered change is compared together with the next",
         .settings = noPointer,
         .steps = {{.expected = whole()},
                   {.paints = {{{5, 5, 7, 9}, 1}},
                    .damageValid = true,
                    .dirty = {{5, 5, 7, 9}},
                    .copy = false,
                    .expected = {{{5, 5, 7, 9}}}},
                   {.paints = {{{5, 40, 7, 42}, 1}},
                    .damageValid = true,
                    .dirty = {{5, 40, 7, 42}},
                    .expected = {{block(0, 0), block(2, 0)}}}}},
        {.name = "without hardware dirty rectangles every change is compared",
         .settings = {.hardwareDirtyRects = false, .hideCursorInCapture = true},
         .steps = {{.expected = whole()},
                   {.paints = {{{50, 70, 52, 72}, 1}},
                    .damageValid = true,
                    .dirty = {{50, 70, 52, 72}},
                    .expected = {{block(4, 3)}}}}},
        {.name = "a forced fit is compared on the fitted output",
         .settings = {.resizeWidth = kWidth, .resizeHeight = kHeight},
         .desktop = {kWidth / 2, kHeight / 2},
         .steps = {{.expected = whole()},
                   {.paints = {{{10, 10, 12, 12}, 1}},
                    .damageValid = true,
                    .dirty = {{10, 10, 12, 12}},
                    .expected = {{block(1, 1)}}}}},
        {.name = "a display turned a quarter hands its rectangles over as the desktop shows them",
         .settings = noPointer,
         .rotation = DXGI_MODE_ROTATION_ROTATE90,
         .steps = {{.expected = whole()},
                   {.paints = {{{10, 200, 30, 260}, 1}},
                    .damageValid = true,
                    .dirty = {{10, 200, 30, 260}},
                    .expected = {{{10, 200, 30, 260}}}},
                   {.paints = {{{100, 8, 102, 10}, 2}}, .expected = {{block(0, 6)}}}}},
        {.name = "the virtual cursor in frames damages its old and new place",
         .settings = virtualCursor,
         .steps = {{.expected = whole()},
                   {.feed = Feed::TimeOut,
                    .pointer = POINT{100, 60},
                    .expected = {{overlayAt(20, 20), overlayAt(100, 60)}}},
                   {.paints = {{{200, 200, 201, 201}, 1}},
                    .damageValid = true,
                    .dirty = {{200, 200, 201, 201}},
                    .pointer = POINT{310, 5},
                    .expected = {{block(12, 12), overlayAt(100, 60), overlayAt(310, 5)}}}}},
        // A source answers "no new image" for a frame whose only change is the pointer, even
        // when that frame is the first the capture could take after a change: taken, it is new.
        {.name = "a pointer-only frame of a new size is the frame handed out",
         .settings = noPointer,
         .steps = {{.expected = whole()},
                   {.feed = Feed::PointerOnly,
                    .resized = {400, 300},
                    .damageValid = true,
                    .expected = whole(400, 300),
                    .showsDesktop = true}}},
        {.name = "a pointer-only frame reduced to a new forced size is the frame handed out",
         .settings = {.hideCursorInCapture = true,
                      .resizeWidth = kWidth / 2,
                      .resizeHeight = kHeight / 2},
         .textures = true,
         .steps = {{.expected = whole(kWidth / 2, kHeight / 2)},
                   {.paints = {{{20, 20, 40, 40}, 1}}, .showsDesktop = true},
                   {.feed = Feed::PointerOnly,
                    .damageValid = true,
                    .forced = CaptureSize{kWidth / 4, kHeight / 4},
                    .expected = whole(kWidth / 4, kHeight / 4),
                    .showsDesktop = true}}},
        {.name = "a pointer-only frame after a failed readback shows the desktop",
         .textures = true,
         .steps = {{.expected = whole()},
                   {.paints = {{{20, 40, 22, 42}, 1}},
                    .damageValid = true,
                    .dirty = {{20, 40, 22, 42}},
                    .mapFails = true},
                   {.feed = Feed::PointerOnly, .damageValid = true, .showsDesktop = true},
                   {.feed = Feed::PointerOnly, .damageValid = true, .showsDesktop = true}}},
        {.name = "a pointer-only frame after a device change shows the desktop",
         .textures = true,
         .steps = {{.expected = whole()},
                   {.feed = Feed::PointerOnly,
                    .paints = {{{20, 40, 22, 42}, 1}},
                    .damageValid = true,
                    .renewDevice = true,
                    .showsDesktop = true}}},
        {.name = "a pointer-only frame after a staging texture was not made shows the desktop",
         .textures = true,
         .steps = {{.expected = whole()},
                   {.paints = {{{20, 40, 22, 42}, 1}},
                    .damageValid = true,
                    .dirty = {{20, 40, 22, 42}},
                    .opaqueFormat = true,
                    .stagingFails = true},
                   {.feed = Feed::PointerOnly,
                    .damageValid = true,
                    .opaqueFormat = true,
                    .showsDesktop = true}}},
        // Halved: the pointer's pixel (x, y) shows at (x / 2, y / 2).
        {.name = "the virtual cursor in fitted frames is placed through the fit",
         .settings = {.virtualCursor = true, .resizeWidth = kWidth / 2, .resizeHeight = kHeight / 2},
         .steps = {{.expected = whole(kWidth / 2, kHeight / 2)},
                   {.feed = Feed::TimeOut,
                    .pointer = POINT{101, 61},
                    .expected = {{overlayAt(10, 10, kWidth / 2, kHeight / 2),
                                  overlayAt(50, 30, kWidth / 2, kHeight / 2)}}},
                   {.feed = Feed::TimeOut,
                    .pointer = POINT{kWidth + 4, 61},
                    .expected = {{overlayAt(50, 30, kWidth / 2, kHeight / 2)}}}}},
        {.name = "a long run of small changes left undelivered",
         .settings = noPointer,
         .steps = smallChangesLeftUndelivered()},
    };
}

// Holds the desktop, the source and the capture under test. Tests change the desktop through paint
// or resizeDesktop, push a frame of it, and then call the capture.
class WinCaptureTest : public testing::Test
{
protected:
    // Set before any capture exists, so that the waiting in start already runs at the faster
    // clock.
    WinCaptureTest() { sim::setClockFactor(kClockFactor); }

    // A capture on the scripted source whose first frame is the desktop as it is now.
    WinCapture& startCapture(const CaptureSettings& settings, int32_t rotation)
    {
        // Has to be set before frame is called below, which reads it to decide how the pixels are
        // stored.
        turn = rotation;
        // The display's place on the virtual desktop, as left, top, right, bottom, unlike the
        // image rectangles, which begin with the top.
        source.setRect({kLeft, kTop, kLeft + desktopWidth, kTop + desktopHeight});
        // Pushed before the start, which waits for a first frame. Without it the start would sit
        // out its wait.
        source.push(frame(Feed::Frame, {}));
        // The factory gives the source away, so it works once per source: next is empty
        // afterwards, and a second start needs a new one put there. The source reference keeps
        // naming the object handed over.
        capture = std::make_unique<WinCapture>(
            settings, [this] { return startCaptureSource(std::move(next)); }, clock);
        // Catches what the start logs, both to keep it out of the test's output and to check that
        // a frame was received.
        LogCapture console;
        EXPECT_TRUE(capture->start());
        EXPECT_TRUE(console.hasLine("received ")) << console.output();
        return *capture;
    }

    // Replaces the image together with its two sizes, which paint and frame rely on to match.
    // Earlier paints are lost, so play resizes before it paints.
    void resizeDesktop(CaptureSize size)
    {
        desktopWidth = size.width;
        desktopHeight = size.height;
        desktop = noiseFrame(size.width, size.height, uint32_t(size.width));
    }

    void paint(const Paint& change)
    {
        // Clipped first, because the rows below are written straight into the image's memory.
        const Rect area = change.area.intersected({0, 0, desktopHeight, desktopWidth});
        for (int32_t y = area.top; y < area.bottom; ++y)
            std::memset(desktop.data() + desktop.stride() * std::size_t(y)
                            + std::size_t(area.left) * 4,
                        change.value, std::size_t(area.width()) * 4);
    }

    // The desktop as the source stores it: turned back by a quarter when the display is; a
    // texture on the source's device when the row's frames are textures.
    ScriptedSource::Turn frame(Feed feed, const CaptureTurn& step)
    {
        // Answered before any pixels are stored or a texture is made, so the turn's other values
        // have no effect on a turn without a frame.
        if (feed == Feed::TimeOut)
            return ScriptedSource::timeOut();
        const bool quarter = turn == DXGI_MODE_ROTATION_ROTATE90;
        // A desktop of 320 x 240 on a display turned a quarter is stored as 240 x 320.
        const int32_t storedWidth = quarter ? desktopHeight : desktopWidth;
        const int32_t storedHeight = quarter ? desktopWidth : desktopHeight;
        // Rows are packed without padding, 4 bytes a pixel. The upright case copies the desktop in
        // one piece, which holds only as long as the desktop's rows are packed too.
        std::vector<uint8_t> stored(std::size_t(storedWidth) * std::size_t(storedHeight) * 4);
        if (quarter)
            rotateBGRA(desktop.data(), desktopWidth, desktopHeight, desktop.stride(), 3,
                       stored.data(), std::size_t(storedWidth) * 4);
        else
            std::memcpy(stored.data(), desktop.data(), desktop.byteCount());
        ScriptedSource::Turn made;
        if (textured) {
            // A turn's opaque format wins over the format of the whole test.
            const DXGI_FORMAT format =
                step.opaqueFormat ? DXGI_FORMAT_B8G8R8X8_UNORM : textureFormat;
            ID3D11Texture2D* texture = source.makeTexture(storedWidth, storedHeight, format);
            // The desktop's bytes are blue first, but a texture may be R8G8B8A8, so they are put
            // into the order of the format before they go in.
            sim::setTexturePixels(texture, textureBytes(stored, format));
            made = ScriptedSource::textureFrame(texture);
        } else {
            made = ScriptedSource::cpuFrame(storedWidth, storedHeight);
            made.pixels = std::move(stored);
        }
        made.frame.rotation = turn;
        // A pointer-only frame still carries the full current desktop as its pixels; just these
        // flags say that the image is not new. That lets a row check that such a frame is used
        // when the capture has nothing newer to show.
        made.frame.newImage = feed == Feed::Frame;
        made.frame.damageValid = step.damageValid;
        made.frame.wholeFrame = step.wholeFrame;
        made.frame.unchanged = feed == Feed::PointerOnly;
        // Passed on as the row wrote them, not turned with the pixels: the source reports its
        // rectangles in desktop coordinates.
        made.dirty = step.dirty;
        return made;
    }

    // The desktop as the output shows it: fitted when the output has another size.
    Image desktopAs(int32_t width, int32_t height) const
    {
        // With equal sizes the pixels must come through untouched. Otherwise FrameFit on the CPU
        // sets the expected pixels, so a reduction done by the GPU has to match it byte for byte.
        if (width == desktopWidth && height == desktopHeight)
            return desktop;
        Image fitted;
        fitted.allocate(width, height, kFrameFormat);
        FrameFit().fit(desktop.data(), desktopWidth, desktopHeight, fitted);
        return fitted;
    }

    // Plays the row as a client would see it: every Region grab answers is applied, from the
    // frame copied out next, to the client's own copy, which must then equal that frame.
    void play(const DamageRow& row)
    {
        // Before the start, because the first frame the start receives is taken from this desktop.
        resizeDesktop(row.desktop);
        if (row.pointerShown) {
            sim::Cursor shape;
            shape.width = 4;
            shape.height = 4;
            // Sixteen opaque pixels for the 4 x 4 shape; the hot spot is left at its default.
            shape.pixels.assign(16, 0xFF00FF00);
            sim::setPointer(sim::addCursor(shape), true);
        }
        // The place the first pointer damage is measured from: rows expect (20, 20) as the old
        // position in their first move.
        placePointer(kLeft + 20, kTop + 20);
        // The shader and the device have to be there before the start, whose first frame is
        // already a texture made on that device.
        if (row.textures) {
            awaitReductionShader();
            source.useDevice();
            textured = true;
        }
        WinCapture& started = startCapture(row.settings, row.rotation);

        Image client;
        // Damage answered but not yet applied to the client. It grows over turns that do not copy
        // and is emptied after each delivery.
        Region owed;
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            const CaptureTurn& step = row.steps[i];
            SCOPED_TRACE(row.name + ", turn " + std::to_string(i));
            if (step.resized.width > 0)
                resizeDesktop(step.resized);
            for (const Paint& change : step.paints)
                paint(change);
            if (step.pointer)
                placePointer(kLeft + step.pointer->x, kTop + step.pointer->y);
            if (step.forced) {
                // Keeps the lines that setResize logs out of the test's output.
                LogCapture console;
                started.setResize(step.forced->width, step.forced->height);
            }
            // Before the frame is made, so that its texture is created on the new device.
            if (step.renewDevice)
                source.renewDevice();
            source.push(frame(step.feed, step));
            // The failures are armed after the frame was pushed, so they meet the capture's own
            // calls during the grab or copy and are not used up by making the test's texture.
            if (step.mapFails)
                sim::failNext("ID3D11DeviceContext::Map", ERROR_GEN_FAILURE);
            if (step.stagingFails)
                sim::failNext("ID3D11Device::CreateTexture2D", ERROR_NOT_ENOUGH_MEMORY);

            const Region damage = started.grab();
            // An empty list demands that the grab finds no damage; a turn without a list leaves
            // the region unchecked and relies on the comparison of pixels.
            if (step.expected) {
                EXPECT_EQ(damage.rects, *step.expected);
            }
            // Rectangles of several turns may overlap. That does no harm, since all are filled
            // from the same delivered frame.
            owed.rects.insert(owed.rects.end(), damage.rects.begin(), damage.rects.end());
            if (!step.copy)
                continue;
            Image delivered;
            ASSERT_TRUE(started.copyFrame(delivered));
            // After a size change the client has none of the new image, so the grabs since then
            // must have answered the whole output for the comparison below to hold.
            if (client.width != delivered.width || client.height != delivered.height)
                client.allocate(delivered.width, delivered.height, delivered.format);
            client.refreshFrom(&delivered, owed);
            owed.clear();
            // Damage that the grab missed shows here as a stale pixel in the client's copy. It
            // cannot show a frame that is itself out of date, which is what the showsDesktop check
            // is for.
            expectSamePixels(client, delivered);
            if (step.showsDesktop)
                expectSamePixels(delivered, desktopAs(delivered.width, delivered.height));
        }
    }

    static void expectSamePixels(const Image& client, const Image& delivered)
    {
        // Equal sizes in bytes come first, as the loops read both images by the delivered one's
        // dimensions. A failure leaves only this function, and the caller goes on.
        ASSERT_EQ(client.byteCount(), delivered.byteCount());
        for (int32_t y = 0; y < delivered.height; ++y) {
            const uint8_t* seen = client.data() + client.stride() * std::size_t(y);
            const uint8_t* sent = delivered.data() + delivered.stride() * std::size_t(y);
            for (int32_t x = 0; x < delivered.width; ++x) {
                // All four bytes count, alpha included.
                if (std::memcmp(seen + x * 4, sent + x * 4, 4) != 0) {
                    ADD_FAILURE() << "the client's copy differs first at (" << x << ", " << y
                                  << ")";
                    // One report for the first difference is enough; otherwise a wrong frame would
                    // fail once for each of its pixels.
                    return;
                }
            }
        }
    }

    // Declared before source, which is bound to the object it points to. It owns the source only
    // until the capture starts.
    std::unique_ptr<ScriptedSource> next = std::make_unique<ScriptedSource>();
    ScriptedSource& source = *next;
    MachineClock clock;
    // Declared after the clock it is given, so it is destroyed before it.
    std::unique_ptr<WinCapture> capture;
    Image desktop = noiseFrame(kWidth, kHeight, kWidth);
    int32_t desktopWidth = kWidth;
    int32_t desktopHeight = kHeight;
    int32_t turn = DXGI_MODE_ROTATION_IDENTITY;
    // Set only after the source has its device, since frame then makes its textures there.
    bool textured = false;
    DXGI_FORMAT textureFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
};

class DamageTable : public WinCaptureTest, public testing::WithParamInterface<DamageRow>
{
};

TEST_P(DamageTable, TheClientsCopyFollowsTheFramesWithTheRegionsExpected)
{
    play(GetParam());
}

INSTANTIATE_TEST_SUITE_P(WinCapture, DamageTable, testing::ValuesIn(damageRows()),
                         [](const testing::TestParamInfo<DamageRow>& info) {
                             // GoogleTest does not accept spaces or punctuation in parameter
                             // names, so only letters and digits are kept.
                             std::string name;
                             for (char c : info.param.name) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values, which a plain char can have.
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             }
                             return name;
                         });

TEST_F(WinCaptureTest, CopyFrameWithoutAGrabDeliversTheNewestFrameAndRefreshesAllOfPrevious)
{
    // The 1 is DXGI_MODE_ROTATION_IDENTITY, an upright display.
    WinCapture& started = startCapture({.hideCursorInCapture = true}, 1);
    EXPECT_EQ(started.grab().rects, whole());
    Image delivered;
    ASSERT_TRUE(started.copyFrame(delivered));

    // Picked up by copyFrame itself, with no grab to account for it.
    paint({{20, 20, 22, 22}, 7});
    source.push(frame(Feed::Frame, {}));
    // The copy has to fetch the pushed frame on its own; otherwise the pixels painted just before
    // would be missing.
    ASSERT_TRUE(started.copyFrame(delivered));
    expectSamePixels(delivered, desktop);

    // Undone: compared with what copyFrame handed out, not with what the last grab saw.
    paint({{20, 20, 22, 22}, 0x20});
    source.push(frame(Feed::Frame, {}));
    // The source gives no damage for this frame, so the region comes from a comparison: the change
    // at 20 to 22 lies in the block from 16 to 32.
    EXPECT_EQ(started.grab().rects, (std::vector<Rect>{block(1, 1)}));
}

TEST_F(WinCaptureTest, CopyRectClipsToTheFrameAndFailsOutsideIt)
{
    WinCapture& started = startCapture({.hideCursorInCapture = true}, 1);
    Image clipped;
    // Works on the frame the start received, with no grab before. Rows -5 to 10 are cut to 0 to 10
    // and columns 300 to 330 to 300 to 320, which leaves 20 x 10 pixels.
    ASSERT_TRUE(started.copyRect({-5, 300, 10, 330}, clipped));
    ASSERT_EQ(clipped.width, 20);
    ASSERT_EQ(clipped.height, 10);
    for (int32_t y = 0; y < 10; ++y)
        EXPECT_EQ(std::memcmp(clipped.data() + clipped.stride() * std::size_t(y),
                              desktop.data() + desktop.stride() * std::size_t(y) + 300 * 4,
                              clipped.stride()),
                  0)
            << "row " << y;
    // Begins one row below the last, so nothing is left after clipping. The next area lies inside
    // the frame but has no height, and fails as well.
    EXPECT_FALSE(started.copyRect({kHeight, 0, kHeight + 10, 10}, clipped));
    EXPECT_FALSE(started.copyRect({5, 5, 5, 50}, clipped));
}

TEST_F(WinCaptureTest, ForcingAnotherOutputSizeIsTransmittedAsAChangeOfResolution)
{
    WinCapture& started = startCapture({}, 1);
    EXPECT_EQ(started.grab().rects, whole());
    Image delivered;
    ASSERT_TRUE(started.copyFrame(delivered));
    EXPECT_TRUE(started.takeSizeChange()); // the start saw its first frame's size

    LogCapture console;
    // No further frame is pushed in this test, so the enlarged output has to be fitted from the
    // frame the capture already holds.
    EXPECT_TRUE(started.setResize(2 * kWidth, 2 * kHeight));
    EXPECT_EQ(started.size(), (CaptureSize{2 * kWidth, 2 * kHeight}));
    EXPECT_DOUBLE_EQ(started.outputScale(), 2.0);
    EXPECT_EQ(started.grab().rects, whole(2 * kWidth, 2 * kHeight));
    EXPECT_TRUE(started.takeSizeChange());
    ASSERT_TRUE(started.copyFrame(delivered));
    EXPECT_EQ(delivered.width, 2 * kWidth);

    // Zero by zero ends the forced size and goes back to the source's own. That is a change of
    // resolution again, so the next grab answers the whole output.
    EXPECT_TRUE(started.setResize(0, 0));
    EXPECT_EQ(started.grab().rects, whole());
    EXPECT_EQ(started.size(), (CaptureSize{kWidth, kHeight}));
    EXPECT_EQ(started.nativeSize(), (CaptureSize{kWidth, kHeight}));
    EXPECT_EQ(console.lines(LogStream::output),
              (std::vector<std::string>{"setResize: 640x480", "ChangeResTransmitted: 640x480",
                                        "setResize: 0x0", "ChangeResTransmitted: 320x240"}));
}

// A way of making frames and a forced size to switch to while the desktop stands still. Each row
// starts from an output of half the desktop's size.
struct IdleResizeRow
{
    const char* name;
    bool textures;
    DXGI_FORMAT format;
    // The frame before the change is still being reduced when the size changes.
    bool reductionPending;
    CaptureSize forced; // 0 x 0 switches the forced size off
};

void PrintTo(const IdleResizeRow& row, std::ostream* out)
{
    *out << row.name;
}

// 80 x 60, smaller than the 160 x 120 each row starts with, so the held frame must be fitted anew
// from the full desktop image for the pixels to match.
constexpr CaptureSize kQuarter{kWidth / 4, kHeight / 4};
constexpr CaptureSize kNoForcedSize{0, 0};
constexpr IdleResizeRow kIdleResizeRows[] = {
    {"GPU reduction", true, DXGI_FORMAT_B8G8R8A8_UNORM, false, kQuarter},
    {"GPU reduction with one pending", true, DXGI_FORMAT_B8G8R8A8_UNORM, true, kQuarter},
    {"GPU reduction switched off", true, DXGI_FORMAT_B8G8R8A8_UNORM, false, kNoForcedSize},
    {"GPU reduction with one pending switched off", true, DXGI_FORMAT_B8G8R8A8_UNORM, true,
     kNoForcedSize},
    {"CPU fit of R8G8B8A8 frames", true, DXGI_FORMAT_R8G8B8A8_UNORM, false, kQuarter},
    {"CPU fit of R8G8B8A8 frames switched off", true, DXGI_FORMAT_R8G8B8A8_UNORM, false,
     kNoForcedSize},
    {"CPU fit of frames in memory enlarged", false, DXGI_FORMAT_B8G8R8A8_UNORM, false,
     {2 * kWidth, 2 * kHeight}},
};

class IdleResizeTable : public WinCaptureTest, public testing::WithParamInterface<IdleResizeRow>
{
};

// The tray forces a new size on every turn of the tablet, often while the desktop stands still:
// the frame held is fitted again, and the frames handed out have the size the capture reports.
TEST_P(IdleResizeTable, IdleTurnsAfterANewForcedSizeHandOutFramesOfThatSize)
{
    const IdleResizeRow& row = GetParam();
    if (row.textures) {
        awaitReductionShader();
        source.useDevice();
    }
    textured = row.textures;
    textureFormat = row.format;
    source.setSize(kWidth, kHeight);
    WinCapture& started = startCapture(
        {.hideCursorInCapture = true, .resizeWidth = kWidth / 2, .resizeHeight = kHeight / 2},
        DXGI_MODE_ROTATION_IDENTITY);
    // Grabbed and copied before any reduction is held back, so every row begins with a complete
    // frame.
    EXPECT_EQ(started.grab().rects, whole(kWidth / 2, kHeight / 2));
    Image delivered;
    ASSERT_TRUE(started.copyFrame(delivered));

    paint({{20, 20, 40, 40}, 1});
    // Held only from here on, so the reduction of the painted frame is the one left unfinished
    // when the size changes.
    sim::holdCompute(row.reductionPending);
    source.push(frame(Feed::Frame, {}));
    // The region is not checked: it depends on whether the reduction was held back. The copy must
    // succeed in both cases.
    started.grab();
    ASSERT_TRUE(started.copyFrame(delivered));
    {
        LogCapture console;
        EXPECT_TRUE(started.setResize(row.forced.width, row.forced.height));
    }
    // With the forced size switched off, the desktop's own 320 x 240 is expected.
    const CaptureSize wanted = row.forced.width > 0 ? row.forced : CaptureSize{kWidth, kHeight};
    EXPECT_EQ(started.size(), wanted);
    for (int idle = 0; idle < 3; ++idle) {
        SCOPED_TRACE("idle turn " + std::to_string(idle));
        source.push(frame(Feed::TimeOut, {}));
        LogCapture console;
        // The size change is answered once, in the first idle turn. Later turns find the same
        // image at the same size and must not report it again.
        EXPECT_EQ(started.grab().rects,
                  idle == 0 ? whole(wanted.width, wanted.height) : std::vector<Rect>{});
        ASSERT_TRUE(started.copyFrame(delivered));
        ASSERT_EQ((CaptureSize{delivered.width, delivered.height}), wanted);
        // The newest desktop is expected, with the painted square in it, even while the reduction
        // of that frame is still held back.
        expectSamePixels(delivered, desktopAs(wanted.width, wanted.height));
        EXPECT_EQ(started.size(), wanted);
    }
    // Released only after the idle turns, so these had to manage without the pending result. That
    // late result, still of the old size, must not turn up in the frames checked next.
    sim::holdCompute(false);
    // The desktop changes again: its frame goes out at that size too.
    paint({{60, 60, 90, 90}, 2});
    source.push(frame(Feed::Frame, {}));
    started.grab();
    ASSERT_TRUE(started.copyFrame(delivered));
    ASSERT_EQ((CaptureSize{delivered.width, delivered.height}), wanted);
    expectSamePixels(delivered, desktopAs(wanted.width, wanted.height));
}

INSTANTIATE_TEST_SUITE_P(WinCapture, IdleResizeTable, testing::ValuesIn(kIdleResizeRows),
                         [](const testing::TestParamInfo<IdleResizeRow>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != 0; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             }
                             return name;
                         });

// On the capture thread of a frame pump: the frame fitted to the new size is published once,
// and the idle turns after it publish nothing.
TEST_F(WinCaptureTest, ThePumpPublishesAnIdleDesktopFittedToANewForcedSize)
{
    constexpr uint64_t kIntervalUs = 16'667;
    const LogCapture console;
    // Paces the pump by hand, so that each advance below is exactly one interval; the capture
    // itself keeps the fixture's machine clock.
    ManualClock pacing;
    FramePump pump{pacing};
    source.setSize(kWidth, kHeight);
    pump.setCapture(std::make_unique<WinCapture>(
        CaptureSettings{.hideCursorInCapture = true,
                        .resizeWidth = kWidth / 2,
                        .resizeHeight = kHeight / 2},
        [this] { return startCaptureSource(std::move(next)); }, clock));
    source.setRect({kLeft, kTop, kLeft + kWidth, kTop + kHeight});
    // The only frame of this test. All that the pump publishes after it has to come from the frame
    // the capture holds.
    source.push(frame(Feed::Frame, {}));
    {
        // The pump's thread uses the same capture, so the test touches it only under this lock,
        // and the scope lets go of it before the pump has to work.
        CaptureLock locked(pump);
        ASSERT_TRUE(locked.capture()->start());
    }
    FrameSubscription subscription;
    pump.subscribe(&subscription, kIntervalUs);
    // Waits until the pump has done its work for the current time; without it the checks would
    // race with its thread.
    ASSERT_TRUE(pacing.settle());
    FrameHandOff handOff;
    ASSERT_TRUE(pump.waitForFrame(subscription.lastSerial, 0));
    EXPECT_EQ(pump.collect(handOff, subscription.lastSerial).frame->image.width, kWidth / 2);

    {
        CaptureLock locked(pump);
        locked.capture()->setResize(kWidth / 4, kHeight / 4);
    }
    pacing.advance(std::chrono::microseconds(kIntervalUs));
    ASSERT_TRUE(pacing.settle());
    ASSERT_TRUE(pump.waitForFrame(subscription.lastSerial, 0));
    // A reference into the collected frame, not a copy, so it is read before the hand-off is reset
    // below.
    const Image& fitted = pump.collect(handOff, subscription.lastSerial).frame->image;
    ASSERT_EQ((CaptureSize{fitted.width, fitted.height}), (CaptureSize{kWidth / 4, kHeight / 4}));
    expectSamePixels(fitted, desktopAs(kWidth / 4, kHeight / 4));

    pacing.advance(std::chrono::microseconds(kIntervalUs));
    ASSERT_TRUE(pacing.settle());
    // One more interval without a change: the fitted frame went out once already, so nothing newer
    // may be waiting.
    EXPECT_FALSE(pump.waitForFrame(subscription.lastSerial, 0));
    handOff.reset();
    // The pump was given the subscription's address, and the subscription is destroyed before the
    // pump, so it has to be taken out first.
    pump.unsubscribe(&subscription);
    pump.setCapture(nullptr);
}

TEST_F(WinCaptureTest, ASourceSizeWithoutAFrameOfItYetIsNotReadAsThatSize)
{
    WinCapture& started = startCapture({}, 1);
    EXPECT_EQ(started.grab().rects, whole());
    Image delivered;
    ASSERT_TRUE(started.copyFrame(delivered));

    // The display grew; its first frame of the new size has not come.
    source.setSize(2 * kWidth, 2 * kHeight);
    source.push(frame(Feed::TimeOut, {}));
    started.grab();
    ASSERT_TRUE(started.copyFrame(delivered));
    EXPECT_EQ(delivered.width, kWidth);
    EXPECT_EQ(delivered.height, kHeight);
    expectSamePixels(delivered, desktop);
}

TEST_F(WinCaptureTest, PointerAndGeometryAreThoseOfTheCapturedDisplay)
{
    sim::Cursor shape;
    shape.width = 4;
    shape.height = 4;
    shape.pixels.assign(16, 0xFF0000FF);
    sim::setPointer(sim::addCursor(shape), true);
    // 30 pixels left of the captured display, to show that positions outside it are reported as
    // they are.
    placePointer(kLeft - 30, kTop + 7);
    WinCapture& started = startCapture({}, 1);

    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    started.geometry(left, top, right, bottom);
    EXPECT_EQ((std::vector<int32_t>{left, top, right, bottom}),
              (std::vector<int32_t>{kLeft, kTop, kLeft + kWidth, kTop + kHeight}));
    int32_t x = 0;
    int32_t y = 0;
    started.cursorPos(x, y);
    EXPECT_EQ(x, -30); // left of the display, not clipped
    EXPECT_EQ(y, 7);

    EXPECT_TRUE(started.cursorChanged());
    // Asking takes the change away: with the same pointer shape the second answer is no.
    EXPECT_FALSE(started.cursorChanged());
    EXPECT_GE(started.cursorSerial(), 1u);
    Image image;
    std::vector<uint8_t> mask;
    // Starts at a value that is no hot spot, so the 0 checked below must have been written by
    // cursorShape.
    int32_t hotX = -1;
    int32_t hotY = -1;
    ASSERT_TRUE(started.cursorShape(image, mask, hotX, hotY));
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(hotX, 0);
}

TEST_F(WinCaptureTest, StopLetsGoOfTheFrameAndTheCaptureStartsAgain)
{
    WinCapture& started = startCapture({}, 1);
    EXPECT_EQ(started.grab().rects, whole());
    {
        LogCapture console;
        started.stop();
        EXPECT_EQ(console.output(), "stopped capture plugin\n");
    }
    Image delivered;
    // Neither the copy nor the grab may still use the last frame after the stop; the grab answers
    // an empty region instead of failing.
    EXPECT_FALSE(started.copyFrame(delivered));
    EXPECT_TRUE(started.grab().isEmpty());
    // The output size and the geometry stay.
    EXPECT_EQ(started.size(), (CaptureSize{kWidth, kHeight}));

    // Started again on a new source, the first grab answers the whole output once more.
    next = std::make_unique<ScriptedSource>();
    next->push(frame(Feed::Frame, {}));
    LogCapture console;
    ASSERT_TRUE(started.start());
    // The desktop has not changed since the stop, but the region must not be empty: the restarted
    // capture has nothing left to compare with.
    EXPECT_EQ(started.grab().rects, whole());
    ASSERT_TRUE(started.copyFrame(delivered));
    expectSamePixels(delivered, desktop);
}

} // namespace
} // namespace Vonari

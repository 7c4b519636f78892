/*
 * Draws a synthetic picture in place of a screen: a checkerboard that moves with a tick, under
 * layers that stay put. grab advances the tick once enough clock time has passed and merely marks
 * the picture as due; the next copy redraws it, so ticks that are not copied cost no drawing.
 * start has to succeed first, because the copies fail while the pattern image is empty. A pixel
 * depends on nothing but its position, the frame size and the tick, so equal ticks give equal
 * pictures.
 */
#include "core/TestPatternCapture.h"

#include <array>

namespace Vonari {

namespace {

// Holds a colour, or in kRampChannels a factor of 0 or 1 per channel.
struct Rgb
{
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
};

constexpr uint32_t kHashSeed = 0xBC614E;

// Maps zero to zero; hashed mixes the seed in first, so that an input of 0, as for column 0, still
// gives a colour.
constexpr uint32_t xorshift(uint32_t v)
{
    v ^= v << 13;
    v ^= v >> 17;
    v ^= v << 5;
    return v;
}

constexpr Rgb hashColour(uint32_t h)
{
    return {uint8_t(h), uint8_t(h >> 8), uint8_t(h >> 16)};
}

constexpr uint32_t hashed(uint32_t v)
{
    return xorshift(v ^ kHashSeed);
}

constexpr std::array<Rgb, 8> kCellColours{{
    {255, 0, 0},     // red
    {0, 255, 0},     // green
    {0, 0, 255},     // blue
    {255, 255, 0},   // yellow
    {255, 0, 255},   // magenta
    {0, 255, 255},   // cyan
    {128, 128, 128}, // grey
    {255, 128, 0},   // orange
}};

// Which channels each 8-row band of the ramps lights: grey, red, green, blue.
constexpr std::array<Rgb, 4> kRampChannels{{{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

constexpr int32_t kCellPitch = 80;
constexpr int32_t kCheckerPeriod = 64;
constexpr int32_t kStripePeriod = 48;
constexpr int32_t kSquarePitch = 12;
constexpr int32_t kRampWidth = 256;
constexpr int32_t kRampHeight = 32;

constexpr bool within(int32_t value, int32_t low, int32_t high)
{
    return value >= low && value <= high;
}

// The picture's fixed parameters. Bounds are signed, so that a frame smaller than a margin
// has no lines or stripes instead of wrapping round to all of them.
struct Canvas
{
    int32_t width;
    int32_t height;
    int32_t cellsPerRow;
    uint32_t tick;
};

// The layers from the top down: the first one that covers the pixel decides its colour.
Rgb patternColour(const Canvas& canvas, int32_t x, int32_t y)
{
    // Lines at every 41st column, on rows 51 to height - 51. With 102 rows only row 51 is left,
    // with fewer none.
    if (x % 41 == 0 && 50 < y && y < canvas.height - 50)
        return hashColour(hashed(uint32_t(x) * 16807u));
    if (y % 37 == 0 && 50 < x && x < canvas.width - 50)
        return hashColour(hashed(uint32_t(y) * 48271u));

    // Squares of 8 by 8 pixels in some of the 12-pixel blocks, repeating every 156 columns and 132
    // rows. Block (0, 8) has one, as 88 % 17 = 3: it covers x 2 to 9 and y 98 to 105.
    const int32_t cx = (x / kSquarePitch) % 13;
    const int32_t cy = (y / kSquarePitch) % 11;
    if ((7 * cx + 11 * cy) % 17 == 3 && within(x % kSquarePitch, 2, 9)
        && within(y % kSquarePitch, 2, 9))
        return hashColour(hashed(uint32_t(cy) * 1103515245u - uint32_t(cx) * 291350072u));

    // Diagonal stripes, 8 pixels wide in every 48, as x + y is constant along them.
    const int32_t stripe = (x + y) % kStripePeriod;
    if (stripe >= 40 && 100 < y && y < canvas.height - 100) {
        const uint32_t h = hashed(uint32_t(stripe) * 1664525u);
        // The masks keep the sums within a byte: red 100 to 227, green 50 to 177, blue 150 to 213.
        return {uint8_t((h & 0x7F) + 100), uint8_t(((h >> 8) & 0x7F) + 50),
                uint8_t(((h >> 16) & 0x3F) + 150)};
    }

    // Noise, hashed from the pixel's index, in 4 of every 5 by 7 tiles of 16 pixels: (0, 0), (2,
    // 1), (4, 2) and (1, 6). The first two cut into the ramps below.
    if ((3 * ((x / 16) % 5) + 5 * ((y / 16) % 7)) % 11 == 0)
        return hashColour(
            hashed((uint32_t(y) * uint32_t(canvas.width) + uint32_t(x)) * 0x9E3779B1u));

    if (y < kRampHeight && x < kRampWidth) {
        // 32 steps of 8 pixels that reach both ends of the range: x = 0 gives 0, x = 80 gives 10 *
        // 255 / 31 = 82, x = 255 gives 255.
        const uint8_t v = uint8_t((x / 8) * 255 / 31);
        const Rgb channels = kRampChannels[size_t(y / 8)];
        return {uint8_t(v * channels.r), uint8_t(v * channels.g), uint8_t(v * channels.b)};
    }

    // Cells of 60 pixels with gaps of 20. The colour index counts on from row to row: at 18 cells
    // per row the second row starts with 18 % 8 = 2, blue.
    if (within(x % kCellPitch, 10, 69) && within(y % kCellPitch, 10, 69))
        return kCellColours[size_t((x / kCellPitch + canvas.cellsPerRow * (y / kCellPitch)) % 8)];

    // Squares of 32 pixels that move one pixel up and one to the left per tick.
    const bool rowHalf = (canvas.tick + uint32_t(y)) % kCheckerPeriod < kCheckerPeriod / 2;
    // The sums are unsigned and 64 divides 2 to the 32nd, so the pattern does not jump when they
    // wrap.
    const bool columnHalf = (canvas.tick + uint32_t(x)) % kCheckerPeriod < kCheckerPeriod / 2;
    const uint8_t grey = rowHalf == columnHalf ? 50 : 200;
    return {grey, grey, grey};
}

} // namespace

// lastTickNs is read through the clock member, which therefore has to be declared before it. The
// first tick falls due kTickNs after construction.
TestPatternCapture::TestPatternCapture(int32_t patternWidth, int32_t patternHeight,
                                       Clock& frameClock)
    : clock(frameClock), width(patternWidth), height(patternHeight), lastTickNs(clock.nowNs())
{
}

bool TestPatternCapture::start()
{
    if (width <= 0 || height <= 0)
        return false;
    pattern.allocate(width, height, kFrameFormat);
    // Also clears redraw, so grab reports nothing until a tick is due.
    draw();
    return true;
}

bool TestPatternCapture::copyRect(const Rect& rect, Image& image)
{
    // Rect takes bottom before right, hence height before width.
    const Rect clipped = rect.intersected({0, 0, height, width});
    if (pattern.isEmpty() || clipped.isEmpty())
        return false;
    redrawIfDue();
    image.allocate(clipped.width(), clipped.height(), pattern.format);
    image.copyRect(&pattern, clipped.left, clipped.top, {0, 0, clipped.height(), clipped.width()});
    return true;
}

bool TestPatternCapture::copyFrame(Image& image)
{
    if (pattern.isEmpty())
        return false;
    redrawIfDue();
    image.copyFrom(&pattern);
    return true;
}

bool TestPatternCapture::copyStale(const Region& stale, Image& image)
{
    if (pattern.isEmpty())
        return false;
    // A redraw falls due in grab, which then returns the whole frame, so a caller that gathers
    // stale from grab has the moved squares covered.
    redrawIfDue();
    image.refreshFrom(&pattern, stale);
    return true;
}

void TestPatternCapture::geometry(int32_t& left, int32_t& top, int32_t& right,
                                  int32_t& bottom) const
{
    left = 0;
    top = 0;
    right = width;
    bottom = height;
}

Region TestPatternCapture::grab()
{
    const int64_t now = clock.nowNs();
    if (now - lastTickNs >= kTickNs) {
        // Set to now rather than moved on by kTickNs: after a long pause the picture advances one
        // tick and does not catch up.
        lastTickNs = now;
        tick.fetch_add(1);
        redraw = true;
    }
    Region changed;
    // redraw stays set until a copy draws, so repeated grabs without a copy keep reporting the
    // whole frame.
    if (redraw && width > 0 && height > 0)
        changed.add({0, 0, height, width});
    return changed;
}

void TestPatternCapture::cursorPos(int32_t& x, int32_t& y) const
{
    x = width / 2;
    y = height / 2;
}

void TestPatternCapture::redrawIfDue()
{
    if (redraw)
        draw();
}

void TestPatternCapture::draw()
{
    // Rounds up, so a partly visible last cell counts; the 64-bit sum cannot overflow for a width
    // near the 32-bit limit.
    const Canvas canvas{width, height, int32_t((int64_t(width) + kCellPitch - 1) / kCellPitch),
                        uint32_t(tick.load())};
    // Runs on from one row to the next, which relies on rows without padding at four bytes a
    // pixel.
    uint8_t* pixel = pattern.data();
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const Rgb colour = patternColour(canvas, x, y);
            // The frame format's bytes in memory: blue, green, red, then an opaque 0xFF.
            pixel[0] = colour.b;
            pixel[1] = colour.g;
            pixel[2] = colour.r;
            pixel[3] = 0xFF;
            pixel += 4;
        }
    }
    redraw = false;
}

} // namespace Vonari

/*
 * Checks how an image manages its pixels: when allocate keeps, grows or drops the buffer, how a
 * view over foreign memory differs from an owning image, and what the copying methods accept. The
 * allocation tests use one-row grey images, so that byte counts can be read straight from the
 * sizes. The rectangle tests share a fixture that paints coordinates and a tag into each pixel,
 * then recomputes what each destination pixel should hold. Refused copies are checked the same
 * way, by finding the destination unchanged.
 */
#include "support/TestPixelFormats.h"

#include "base/Image.h"
#include "base/Region.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace Vonari {
namespace {

// An 8-bit image of the given byte count: one row, one byte per pixel.
void allocateBytes(Image& image, int32_t bytes)
{
    image.allocate(bytes, 1, kGrey8);
}

// Two allocations in a row on one image, and the capacity its buffer must have after the second.
struct CapacityCase
{
    const char* name;
    int32_t firstBytes;
    int32_t secondBytes;
    size_t expectedCapacity;
};

// With 1000 bytes needed, up to 1000 + 250 = 1250 are kept and 1251 are not. Growing from 1000,
// half as much again is 1500, which holds 1200 but not 2000, so the latter is allocated exactly.
constexpr CapacityCase kCapacityCases[] = {
    {"a quarter too large is kept", 1250, 1000, 1250},
    {"more than a quarter too large is released", 1251, 1000, 1000},
    {"a small growth takes half as much again", 1000, 1200, 1500},
    {"a large growth takes exactly what is needed", 1000, 2000, 2000},
    {"a fresh image takes exactly what is needed", 0, 1000, 1000},
    {"a zero size releases the buffer", 1000, 0, 0},
};

TEST(ImageTest, AllocateKeepsABufferUpToAQuarterTooLarge)
{
    for (const CapacityCase& c : kCapacityCases) {
        SCOPED_TRACE(c.name);
        // A new image per case, since the outcome depends on the capacity left by earlier
        // allocations.
        Image image;
        allocateBytes(image, c.firstBytes);
        allocateBytes(image, c.secondBytes);
        EXPECT_EQ(image.pixels.capacity(), c.expectedCapacity);
        EXPECT_EQ(image.pixels.size(), size_t(c.secondBytes));
    }
}

TEST(ImageTest, AllocateKeepsOldBytesAndZeroesNewOnes)
{
    Image image;
    allocateBytes(image, 1250);
    std::memset(image.data(), 0xAB, 1250);
    // Shrinking to 1000 stays within the quarter, so the 1250-byte buffer remains. Growing back
    // must then clear bytes 1000 to 1249, although 0xAB was written there before.
    allocateBytes(image, 1000);
    allocateBytes(image, 1250);
    ASSERT_EQ(image.pixels.capacity(), 1250u);
    EXPECT_EQ(image.pixels[999], 0xAB);
    EXPECT_EQ(image.pixels[1000], 0);

    // 4000 is beyond one and a half times 1250, so this moves to a larger buffer; the old bytes
    // must come along and the added ones be zero.
    allocateBytes(image, 4000);
    EXPECT_EQ(image.pixels[0], 0xAB);
    EXPECT_EQ(image.pixels[3999], 0);
}

// A frame about to be overwritten is not cleared first: a buffer that grows back within its
// capacity still holds what was written there.
TEST(ImageTest, AllocateForOverwriteKeepsOldBytesAndClearsNone)
{
    Image image;
    allocateBytes(image, 1250);
    std::memset(image.data(), 0xAB, 1250);
    image.allocateForOverwrite(1000, 1, kGrey8);
    image.allocateForOverwrite(1250, 1, kGrey8);
    ASSERT_EQ(image.pixels.capacity(), 1250u);
    EXPECT_EQ(image.pixels.size(), 1250u);
    EXPECT_EQ(image.pixels[999], 0xAB);
    // Bytes 1000 to 1249 lay outside the size after the first call and come back as they were,
    // where allocate would have zeroed them.
    EXPECT_EQ(image.pixels[1000], 0xAB);
    EXPECT_EQ(image.pixels[1249], 0xAB);
}

TEST(ImageTest, AllocateSizesTheBufferFromTheFormat)
{
    Image image;
    int viewed = 0;
    // Makes the image a view first, so that the null external pointer below shows that allocate
    // ends the view and gives the image its own buffer.
    image.wrap(reinterpret_cast<uint8_t*>(&viewed), 1, 1, kFrameFormat);
    image.allocate(7, 3, kFrameFormat);
    EXPECT_EQ(image.external, nullptr);
    EXPECT_EQ(image.pixels.size(), 7u * 3u * 4u);
    EXPECT_EQ(image.stride(), 28u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image.data()) % Image::kPixelAlignment, 0u);
    EXPECT_FALSE(image.isEmpty());

    // A negative side counts as no image at all: the size must not turn into a huge unsigned byte
    // count.
    image.allocate(-4, 3, kFrameFormat);
    EXPECT_TRUE(image.isEmpty());
    EXPECT_TRUE(image.pixels.empty());
}

TEST(ImageTest, AViewAndItsCopiesShareTheViewedMemory)
{
    std::vector<uint8_t> memory(4 * 4 * 4, 0);
    Image view;
    // Gives the image a buffer of its own, so that the zero capacity after wrap shows that it was
    // released rather than never there.
    view.allocate(100, 100, kFrameFormat);
    view.wrap(memory.data(), 4, 4, kFrameFormat);
    EXPECT_EQ(view.pixels.capacity(), 0u);
    EXPECT_EQ(view.data(), memory.data());

    // Copying a view copies the pointer, so the viewed memory has to outlive the copies as well.
    const Image copy = view;
    EXPECT_EQ(copy.data(), memory.data());

    Image source;
    source.allocate(4, 4, kFrameFormat);
    std::memset(source.data(), 0x5C, source.byteCount());
    // Size and format match, so the bytes are written through the view into the vector; changing
    // the image to an owning one would leave the vector at zero.
    view.copyFrom(&source);
    EXPECT_EQ(view.data(), memory.data()) << "a view of the same size stays a view";
    EXPECT_EQ(memory, std::vector<uint8_t>(memory.size(), 0x5C));
}

TEST(ImageTest, CopyOfAnOwningImageIsDeep)
{
    Image original;
    original.allocate(2, 2, kFrameFormat);
    Image copy = original;
    // The buffer starts zeroed, so a 9 showing up in the original would mean that both images
    // share it.
    copy.pixels[0] = 9;
    EXPECT_EQ(original.pixels[0], 0);
    EXPECT_NE(copy.data(), original.data());
}

TEST(ImageTest, CopyFromTakesSizeFormatAndPixels)
{
    Image source;
    source.allocate(3, 2, kGrey8);
    for (size_t i = 0; i < source.byteCount(); ++i)
        source.pixels[i] = uint8_t(i + 1);

    Image target;
    // Starts with another size and another format, so that both have to be replaced along with the
    // pixels.
    target.allocate(10, 10, kFrameFormat);
    target.copyFrom(&source);
    EXPECT_EQ(target.width, 3);
    EXPECT_EQ(target.height, 2);
    EXPECT_TRUE(target.hasFormat(kGrey8));
    EXPECT_EQ(target.pixels, source.pixels);

    // A moved-from image keeps its size but not its buffer; it must not be written through.
    Image moved = std::move(target);
    // The target still says 3 x 2, the same as the source. Comparing sizes alone would skip the
    // allocation and copy six bytes into a buffer that is gone.
    target.copyFrom(&source);
    EXPECT_EQ(target.pixels, source.pixels);
}

TEST(ImageTest, CopyFromIgnoresAMissingOrEmptySource)
{
    Image target;
    target.allocate(2, 2, kFrameFormat);
    target.pixels[0] = 7;
    Image zeroSized;
    zeroSized.allocate(0, 5, kFrameFormat);

    target.copyFrom(nullptr);
    target.copyFrom(&zeroSized);
    // Copying an image onto itself must leave it alone, as the two calls before it do.
    target.copyFrom(&target);
    EXPECT_EQ(target.width, 2);
    EXPECT_EQ(target.pixels[0], 7);
}

TEST(ImageTest, HasFormatIgnoresPadding)
{
    Image image;
    PixelFormat padded = kFrameFormat;
    padded.padding[1] = 0x7F;
    EXPECT_TRUE(image.hasFormat(padded));
    padded.redShift = 0;
    EXPECT_FALSE(image.hasFormat(padded));
}

// A source 11 x 7 and a destination 8 x 6, so that each uses its own row stride. Every pixel
// holds its own coordinates and an image tag.
class CopyRectTest : public testing::Test
{
protected:
    // The tags differ so that the third byte tells which image a pixel came from, even where the
    // coordinates agree.
    static constexpr uint8_t kSourceTag = 0x50;
    static constexpr uint8_t kDestinationTag = 0xD0;

    static void paint(Image& image, uint8_t tag)
    {
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x) {
                // Steps four bytes per pixel, so it suits images in the frame format and not the
                // grey ones.
                uint8_t* pixel = image.data() + y * image.stride() + x * 4;
                pixel[0] = uint8_t(x);
                pixel[1] = uint8_t(y);
                pixel[2] = tag;
                pixel[3] = 0;
            }
    }

    CopyRectTest()
    {
        source.allocate(11, 7, kFrameFormat);
        paint(source, kSourceTag);
        destination.allocate(8, 6, kFrameFormat);
        paint(destination, kDestinationTag);
    }

    // Checks every destination pixel: from the source inside the rectangle, untouched outside.
    void expectCopied(int32_t srcX, int32_t srcY, const Rect& rect) const
    {
        for (int32_t y = 0; y < destination.height; ++y)
            for (int32_t x = 0; x < destination.width; ++x) {
                const uint8_t* pixel = destination.data() + y * destination.stride() + x * 4;
                const bool inside = x >= rect.left && x < rect.right && y >= rect.top
                    && y < rect.bottom;
                // For the far source corner, 8,5 copied to {0, 0, 2, 3}, the destination pixel 2,1
                // must hold 8 + 2 - 0 = 10 and 5 + 1 - 0 = 6, the last pixel of the 11 x 7 source.
                const uint8_t expectedX = uint8_t(inside ? srcX + x - rect.left : x);
                const uint8_t expectedY = uint8_t(inside ? srcY + y - rect.top : y);
                const uint8_t expectedTag = inside ? kSourceTag : kDestinationTag;
                // A failed ASSERT leaves just this helper, so the caller's loop goes on to its
                // next case. The fourth byte is not compared.
                ASSERT_EQ(pixel[0], expectedX) << "at " << x << "," << y;
                ASSERT_EQ(pixel[1], expectedY) << "at " << x << "," << y;
                ASSERT_EQ(pixel[2], expectedTag) << "at " << x << "," << y;
            }
    }

    Image source;
    Image destination;
};

// The rectangle lists top, left, bottom, right with the last two exclusive, while the source
// position is given as x, then y.
struct CopyRectCase
{
    const char* name;
    int32_t srcX;
    int32_t srcY;
    Rect destination;
    bool copied;
};

// The copied cases end exactly on an edge, and the refused ones step over one: from x 9, three
// columns would reach 12 in a source 11 wide. A copy that reaches outside is refused whole, not
// clipped.
constexpr CopyRectCase kCopyRectCases[] = {
    {"source corner to destination corner", 0, 0, {4, 5, 6, 8}, true},
    {"far source corner to the origin", 8, 5, {0, 0, 2, 3}, true},
    {"whole destination", 3, 1, {0, 0, 6, 8}, true},
    {"last column", 10, 0, {0, 7, 6, 8}, true},
    {"last row", 0, 6, {5, 0, 6, 8}, true},
    {"one pixel at the far corner", 10, 6, {5, 7, 6, 8}, true},
    {"destination past the right edge", 0, 0, {0, 6, 2, 9}, false},
    {"destination past the bottom edge", 0, 0, {5, 0, 7, 2}, false},
    {"destination before the left edge", 0, 0, {0, -1, 2, 2}, false},
    {"source past the right edge", 9, 0, {0, 0, 2, 3}, false},
    {"source past the bottom edge", 0, 6, {0, 0, 2, 2}, false},
    {"negative source", -1, 0, {0, 0, 2, 2}, false},
    {"empty rectangle", 0, 0, {3, 3, 3, 5}, false},
};

TEST_F(CopyRectTest, CopiesRectanglesAtTheEdgesAndRefusesOnesReachingOutside)
{
    for (const CopyRectCase& c : kCopyRectCases) {
        SCOPED_TRACE(c.name);
        // Clears away the previous case's copy, which would otherwise count as a change outside
        // the rectangle.
        paint(destination, kDestinationTag);
        destination.copyRect(&source, c.srcX, c.srcY, c.destination);
        if (c.copied)
            expectCopied(c.srcX, c.srcY, c.destination);
        else
            expectCopied(0, 0, Rect{});
    }
}

TEST_F(CopyRectTest, RefreshFromCopiesTheStaleAreaOrTheWholeSourceWhenTheSizeDiffers)
{
    Image sameSize;
    // Both images hold the same coordinates at each position, so the tag alone tells which pixels
    // were refreshed.
    sameSize.allocate(destination.width, destination.height, kFrameFormat);
    paint(sameSize, kSourceTag);
    Region stale;
    stale.add({1, 2, 3, 5});
    stale.add({4, 6, 9, 12}); // clipped to the image's corner
    stale.add({2, 3, 3, 4});  // inside the first
    destination.refreshFrom(&sameSize, stale);
    for (int32_t y = 0; y < destination.height; ++y)
        for (int32_t x = 0; x < destination.width; ++x) {
            // The first rectangle covers rows 1 and 2, columns 2 to 4. The second needs no upper
            // bounds because the loops end at the image's edge, and the third adds nothing new.
            const bool inside = (y >= 1 && y < 3 && x >= 2 && x < 5) || (y >= 4 && x >= 6);
            const uint8_t* pixel = destination.data() + y * destination.stride() + x * 4;
            ASSERT_EQ(pixel[2], inside ? kSourceTag : kDestinationTag) << "at " << x << "," << y;
            ASSERT_EQ(pixel[0], uint8_t(x));
            ASSERT_EQ(pixel[1], uint8_t(y));
        }

    // The source is 11 x 7 and the destination 8 x 6, so the stale area no longer matters: the
    // destination takes on the source's size and all its pixels.
    destination.refreshFrom(&source, stale);
    EXPECT_EQ(destination.width, source.width);
    EXPECT_EQ(destination.height, source.height);
    EXPECT_EQ(destination.pixels, source.pixels);
}

TEST_F(CopyRectTest, RefusesAnotherFormatOrAMissingSource)
{
    Image grey;
    // Has the same size as the fixture's source, so that the format is the one reason to refuse.
    grey.allocate(11, 7, kGrey8);
    destination.copyRect(&grey, 0, 0, {0, 0, 2, 2});
    destination.copyRect(nullptr, 0, 0, {0, 0, 2, 2});
    expectCopied(0, 0, Rect{});
}

} // namespace
} // namespace Vonari

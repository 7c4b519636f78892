#include "encoders/CorreEncoder.h"

#include "base/IBuffer.h"
#include "encoders/ChannelFields.h"
#include "encoders/PixelAccess.h"
#include "encoders/StoredPixel.h"

#include <algorithm>

namespace Vonari {

namespace {

// Pieces of at most this many pixels take their top-left pixel as background unsampled.
constexpr int kUnsampledArea = 16;

constexpr int samplingStep(int width, int height)
{
    return std::max(2, std::min(height / 4, width / 4));
}

// The most pixels the background sampling counts in any piece: the tally must hold them all.
constexpr int mostSamples()
{
    int most = 0;
    for (int height = 1; height <= CorreEncoder::kMaxPiece; ++height) {
        for (int width = 1; width <= CorreEncoder::kMaxPiece; ++width) {
            const int step = samplingStep(width, height);
            const int grid = ((height + step - 1) / step) * ((width + step - 1) / step);
            most = std::max(most, grid + 4);
        }
    }
    return most;
}
static_assert(mostSamples() <= SampleTally::kCapacity);

// The solid block of colour c whose top-left pixel is (x, y): the wider of two candidates
// grown down from there. The horizontal one keeps the first row's run and stops at the first
// row that falls short of it; the vertical one takes every row that starts with c and
// narrows to the shortest run. On equal areas the vertical one wins.
Rect blockAt(const uint32_t* pixels, int width, int height, int x, int y, uint32_t c)
{
    int horizontalRight = x;
    int horizontalBottom = y - 1;
    int verticalRight = x;
    int verticalBottom = y;
    bool runsHold = true;
    for (int j = y; j < height && pixels[size_t(j) * size_t(width) + size_t(x)] == c; ++j) {
        const uint32_t* row = pixels + size_t(j) * size_t(width);
        // Below the first row no run needs to reach past the first row's.
        const int limit = j == y ? width - 1 : horizontalRight;
        int end = x;
        while (end < limit && row[end + 1] == c)
            ++end;
        if (j == y) {
            horizontalRight = end;
            verticalRight = end;
        } else {
            verticalRight = std::min(verticalRight, end);
        }
        runsHold = runsHold && end >= horizontalRight;
        if (runsHold)
            horizontalBottom = j;
        verticalBottom = j;
    }
    const int64_t horizontalArea
        = int64_t(horizontalRight - x + 1) * int64_t(horizontalBottom - y + 1);
    const int64_t verticalArea = int64_t(verticalRight - x + 1) * int64_t(verticalBottom - y + 1);
    if (horizontalArea > verticalArea)
        return Rect{y, x, horizontalBottom + 1, horizontalRight + 1};
    return Rect{y, x, verticalBottom + 1, verticalRight + 1};
}

void fill(uint32_t* pixels, int width, const Rect& block, uint32_t value)
{
    for (int32_t y = block.top; y < block.bottom; ++y) {
        uint32_t* row = pixels + size_t(y) * size_t(width);
        std::fill(row + block.left, row + block.right, value);
    }
}

} // namespace

CorreEncoder::CorreEncoder(IBuffer* writer, const PixelFormat& clientFormat, SharedColor* shared)
    : Encoder(writer, clientFormat, shared)
{
}

void CorreEncoder::splitRect(const Rect& rect, std::vector<Rect>& workList)
{
    // The second half goes on the stack first, so that pieces come out in raster order.
    splitStack.clear();
    splitStack.push_back(rect);
    while (!splitStack.empty()) {
        const Rect r = splitStack.back();
        splitStack.pop_back();
        if (r.height() > kMaxPiece) {
            splitStack.push_back({r.top + kMaxPiece, r.left, r.bottom, r.right});
            splitStack.push_back({r.top, r.left, r.top + kMaxPiece, r.right});
        } else if (r.width() > kMaxPiece) {
            splitStack.push_back({r.top, r.left + kMaxPiece, r.bottom, r.right});
            splitStack.push_back({r.top, r.left, r.bottom, r.left + kMaxPiece});
        } else {
            workList.push_back(r);
        }
    }
}

bool CorreEncoder::encode(const Rect& rect, const Image* frame)
{
    // A larger piece would not fit its positions and sizes into bytes.
    if (rect.width() > kMaxPiece || rect.height() > kMaxPiece)
        return false;
    const Image* pixels = clientPixels(rect, frame);
    if (pixels == nullptr)
        return false;
    const Image& image = *pixels;
    return withStoredPixelBytes(image.format.bpp,
                                [&]<int Bytes>() { encodePiece<Bytes>(rect, image); });
}

template <int Bytes>
void CorreEncoder::encodePiece(const Rect& rect, const Image& image)
{
    const uint32_t mask = storedColourMask<Bytes>(image.format);
    const int width = rect.width();
    const int height = rect.height();
    const size_t stride = image.stride();
    const uint8_t* origin = image.data() + size_t(rect.top) * stride + size_t(rect.left) * Bytes;

    // The copy doubles as the solid test: one pass that also notes whether any pixel differs
    // from the top-left one.
    const size_t area = size_t(width) * size_t(height);
    working.resize(area);
    if (payload.size() < Bytes + area * (Bytes + 4))
        payload.resize(Bytes + area * (Bytes + 4));
    uint32_t* pixels = working.data();
    const uint32_t first = StoredPixel<Bytes>::read(origin) & mask;
    uint32_t differs = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = origin + size_t(y) * stride;
        uint32_t* to = pixels + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            // Kept in a local: the store may alias the source bytes, so to[x] would be reloaded.
            const uint32_t value = StoredPixel<Bytes>::read(from + size_t(x) * Bytes) & mask;
            to[x] = value;
            differs |= value ^ first;
        }
    }
    if (differs == 0) {
        StoredPixel<Bytes>::write(payload.data(), first);
        writePayload(0, Bytes);
        return;
    }

    uint32_t background = first;
    if (width * height > kUnsampledArea) {
        const int step = samplingStep(width, height);
        tally.clear();
        for (int y = 0; y < height; y += step) {
            for (int x = 0; x < width; x += step)
                tally.add(pixels[size_t(y) * size_t(width) + size_t(x)]);
        }
        // Corners count again, so that one on the sampling grid counts twice.
        if (width > 1 && height > 1) {
            const size_t bottom = size_t(height - 1) * size_t(width);
            tally.add(pixels[0]);
            tally.add(pixels[size_t(width - 1)]);
            tally.add(pixels[bottom]);
            tally.add(pixels[bottom + size_t(width - 1)]);
        }
        background = tally.mostFrequent();
    }

    // Each block goes into the payload as it is found, after the background; the payload has
    // room for a block at every pixel.
    constexpr size_t kSubrectBytes = Bytes + 4;
    uint8_t* out = payload.data() + Bytes;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t c = pixels[size_t(y) * size_t(width) + size_t(x)];
            if (c == background)
                continue;
            const Rect block = blockAt(pixels, width, height, x, y, c);
            StoredPixel<Bytes>::write(out, c);
            out[Bytes] = uint8_t(block.left);
            out[Bytes + 1] = uint8_t(block.top);
            out[Bytes + 2] = uint8_t(block.width());
            out[Bytes + 3] = uint8_t(block.height());
            out += kSubrectBytes;
            fill(pixels, width, block, background);
        }
    }
    StoredPixel<Bytes>::write(payload.data(), background);
    const size_t length = size_t(out - payload.data());
    writePayload(uint32_t((length - Bytes) / kSubrectBytes), length);
}

void CorreEncoder::writePayload(uint32_t subrectCount, size_t length)
{
    writer->put(subrectCount);
    writer->writeRawData(reinterpret_cast<const char*>(payload.data()), int(length));
}

} // namespace Vonari

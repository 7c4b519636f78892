/*
 * Turns rectangles of a frame into JPEG tiles whose quality and chroma sampling follow from their
 * own pixels. Both encode and encodeTileSet first get the image to code from, then give the tile
 * list to compressTiles, which runs codeTile for each tile on the calling thread or on the pool.
 * The one writes the results to the stream, the other swaps them into payloads. In debug mode
 * encode takes encodeMarked instead, which codes a marked copy of each tile. Output lists, tasks
 * and batch pointers are members reused from call to call, so an encoder handles one call at a
 * time.
 */
#include "encoders/TrellJPGEncoder.h"

#include "base/Log.h"
#include "encoders/PixelAccess.h"
#include "encoders/TileSplit.h"

#include <algorithm>

namespace Vonari {

namespace {

// Takes the tile in image coordinates, so encodeMarked passes its original tile and not the copy's
// rectangle, which starts at 0,0.
void reportTileFailure(const Rect& tile)
{
    logError("TrellJPG compression failed for tile %d,%d %dx%d", int(tile.left),
             int(tile.top), int(tile.width()), int(tile.height()));
}

struct MarkerColour
{
    float above; // complexity above which it shows
    bool red;
    bool green;
    bool blue;
};

// The first entry whose bound the complexity exceeds; black otherwise.
constexpr MarkerColour kMarkerColours[] = {
    {0.25f, false, true, true}, // cyan
    {0.15f, true, true, true},  // white
    {0.05f, false, true, false}, // green
};

// With 5-6-5 fields at shifts 11, 5 and 0, complexity 0.3 gives cyan, 63 << 5 | 31 = 0x07FF. The
// bounds are strict: exactly 0.25 is white.
uint32_t markerPixel(const PixelFormat& format, float complexity)
{
    const auto* colour = std::find_if(std::begin(kMarkerColours), std::end(kMarkerColours),
                                      [complexity](const MarkerColour& c) {
                                          return complexity > c.above;
                                      });
    if (colour == std::end(kMarkerColours))
        return 0;
    // A 32-bit pixel takes a whole byte per channel; a 16-bit one each channel's maximum.
    const auto field = [&](bool on, uint16_t maximum, uint8_t shift) {
        return on ? uint32_t(format.bpp == 32 ? 0xFF : maximum) << shift : 0;
    };
    return field(colour->red, format.redMax, format.redShift)
         | field(colour->green, format.greenMax, format.greenShift)
         | field(colour->blue, format.blueMax, format.blueShift);
}

// The bits of a 32-bit pixel that belong to no colour channel, for formats whose channels
// leave some; none otherwise.
uint32_t bitsOutsideChannels(const PixelFormat& format)
{
    if (format.bpp != 32 || format.redShift + format.greenShift + format.blueShift >= 24)
        return 0;
    return ~(0xFFu << format.redShift | 0xFFu << format.greenShift | 0xFFu << format.blueShift);
}

// Grey mode over all three channels makes every image grey input.
GreyShortcut greyShortcutFor(const EncoderSettings& settings)
{
    const bool allGrey =
        settings.grayMode && settings.grayRed && settings.grayGreen && settings.grayBlue;
    return allGrey ? GreyShortcut::AllImages : GreyShortcut::RedOnlyFormats;
}

} // namespace

// The default quality handed to the base does not settle a tile's, since compressTile sets one
// before each compression.
TrellJPGEncoder::TrellJPGEncoder(IBuffer* writer, const PixelFormat& clientFormat,
                                 SharedColor* shared, const EncoderSettings& settings,
                                 bool productProtocol)
    : JPGEncoder(writer, clientFormat, shared, JpegCompressor::kDefaultQuality, settings,
                 productProtocol)
    , greyShortcut(greyShortcutFor(settings))
    , debugMarkers(settings.trellJpgDebug)
    , tileCompressor(std::make_unique<JpegCompressor>())
{
}

TrellJPGEncoder::~TrellJPGEncoder() = default;

void TrellJPGEncoder::splitRect(const Rect& rect, std::vector<Rect>& workList)
{
    splitIntoTiles(rect, workList);
}

// Debug mode declines tile sets because encodeTileSet draws no markers; only encode leads to
// encodeMarked.
bool TrellJPGEncoder::usesTileSet() const
{
    return !debugMarkers;
}

const Image* TrellJPGEncoder::codingImage(const Rect& area, const Image* frame)
{
    if (isGreyFormat(clientFormat))
        return frame;
    // The failure is logged here, so callers just return false.
    const Image* image = clientPixels(area, frame);
    if (image == nullptr)
        logError("TrellJPG: Failed to get converted image");
    return image;
}

bool TrellJPGEncoder::encodeTileSet(const std::vector<Rect>& tiles, const Image* frame,
                                    std::vector<TilePayload>& payloads)
{
    if (tiles.empty()) {
        payloads.clear();
        return true;
    }
    Rect area;
    // One image is fetched for the box around all tiles. Two 256 x 256 tiles at 0,0 and 512,512
    // ask for 768 x 768.
    for (const Rect& tile : tiles)
        area = area.united(tile);
    const Image* image = codingImage(area, frame);
    // A lone tile stays on this thread. On failure the payloads are emptied, so the caller never
    // sees part of a set.
    if (image == nullptr || !compressTiles(tiles, image, parallel && tiles.size() >= 2, outputs)) {
        payloads.clear();
        return false;
    }
    // Swapped rather than moved, so that both lists keep their storage for the next update.
    payloads.resize(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        payloads[i].encoding = kEncoding;
        // The output now holds the payload's older bytes, which do no harm: compressTile assigns
        // the whole content anew.
        payloads[i].bytes.swap(outputs[i]);
    }
    return true;
}

bool TrellJPGEncoder::encode(const Rect& rect, const Image* frame)
{
    if (rect.isEmpty() || frame == nullptr)
        return false;
    // splitRect appends, so tiles of the previous call must go first.
    splitTiles.clear();
    splitRect(rect, splitTiles);
    const Image* image = codingImage(rect, frame);
    if (image == nullptr)
        return false;
    if (debugMarkers)
        return encodeMarked(splitTiles, image);
    if (!compressTiles(splitTiles, image, parallel && splitTiles.size() >= 2, outputs))
        return false;
    // Writing starts only after every tile has compressed, which keeps a failed rectangle out of
    // the stream altogether.
    for (const std::vector<uint8_t>& output : outputs)
        writeStream(output.data(), output.size());
    return true;
}

bool TrellJPGEncoder::encodeMarked(const std::vector<Rect>& tiles, const Image* image)
{
    if (debugImage == nullptr)
        debugImage = std::make_unique<Image>();
    for (const Rect& tile : tiles) {
        // The analysis comes before the marker is drawn, so the marker's colours do not enter the
        // census.
        const TileDecision decision = analyseTile(tile, image, greyShortcut);
        const Rect whole{0, 0, tile.height(), tile.width()};
        debugImage->allocate(tile.width(), tile.height(), image->format);
        // The marker goes onto a copy, leaving the source image as it was for later tiles and
        // other readers.
        debugImage->copyRect(image, tile.left, tile.top, whole);
        drawComplexityMarker(whole, debugImage.get(), decision.complexity);
        if (!compressTile(*tileCompressor, whole, debugImage.get(), decision, markedOutput)) {
            reportTileFailure(tile);
            return false;
        }
        writeStream(markedOutput.data(), markedOutput.size());
    }
    return true;
}

bool TrellJPGEncoder::compressTiles(const std::vector<Rect>& tiles, const Image* image,
                                    bool inParallel, std::vector<std::vector<uint8_t>>& results)
{
    if (!inParallel)
        return compressSerially(tiles, image, results);
    // Each task holds only the encoder and its index, which std::function keeps without
    // allocating; the tiles and image are read through these while the batch runs.
    batchTiles = &tiles;
    batchImage = image;
    tasks.clear();
    for (size_t i = 0; i < tiles.size(); ++i) {
        // A task writes to the compressor and output it is handed. codeTile is const, and the
        // census scratch behind analyseTile is one per thread.
        tasks.push_back([this, i](JpegCompressor& jpeg, std::vector<uint8_t>& output) {
            return codeTile(jpeg, (*batchTiles)[i], batchImage, output);
        });
    }
    const bool compressed = pool.run(tasks, results);
    batchTiles = nullptr;
    batchImage = nullptr;
    // The pool answers for the batch as a whole, so this names the number of tiles, not the one
    // that failed.
    if (!compressed)
        logError("TrellJPG parallel compression failed for %zu tiles", tiles.size());
    return compressed;
}

bool TrellJPGEncoder::compressSerially(const std::vector<Rect>& tiles, const Image* image,
                                       std::vector<std::vector<uint8_t>>& results)
{
    results.resize(tiles.size());
    for (size_t i = 0; i < tiles.size(); ++i) {
        // The first failure ends the loop. Later entries may still hold bytes of an earlier call,
        // so results count only when this returns true.
        if (!codeTile(*tileCompressor, tiles[i], image, results[i])) {
            reportTileFailure(tiles[i]);
            return false;
        }
    }
    return true;
}

bool TrellJPGEncoder::codeTile(JpegCompressor& jpeg, const Rect& tile, const Image* image,
                               std::vector<uint8_t>& output) const
{
    // The check must come before analyseTile, which reads the image and expects the tile inside
    // it. compressTile checks again because encodeMarked and outside callers reach it directly.
    return codes(tile, image)
        && compressTile(jpeg, tile, image, analyseTile(tile, image, greyShortcut), output);
}

bool TrellJPGEncoder::codes(const Rect& tile, const Image* image)
{
    // The null test stands first because the others read the image. A 24-bit tile takes no census:
    // analyseTile gives it quality 100, or 95 for grey input of at least 4,096 pixels.
    return image != nullptr && !tile.isEmpty() && !image->isEmpty()
        && Rect{0, 0, image->height, image->width}.contains(tile)
        && codesPixelSize(image->format);
}

bool TrellJPGEncoder::compressTile(JpegCompressor& jpeg, const Rect& tile, const Image* image,
                                   const TileDecision& decision,
                                   std::vector<uint8_t>& output) const
{
    if (!codes(tile, image))
        return false;
    // One compressor serves many tiles, so the quality is set for each; the tile's area has a say
    // in it besides the decision.
    jpeg.setQuality(qualityForArea(tile.area(), decision.quality));
    if (!compressArea(jpeg, tile, *image, {decision.subsample, decision.vertical},
                      JpegEngine::Trell))
        return false;
    // Copied out, so that the result no longer depends on the compressor, which goes on to other
    // tiles.
    output.assign(jpeg.data(), jpeg.data() + jpeg.size());
    return true;
}

// The square is clipped to the image, not to the tile. encodeMarked passes an image of just the
// tile's size, so there the two agree.
void drawComplexityMarker(const Rect& tile, Image* image, float complexity)
{
    constexpr int32_t kSide = 4;
    if (image == nullptr || image->isEmpty() || tile.width() < 2 || tile.height() < 2)
        return;
    const PixelFormat& format = image->format;
    if (format.bpp != 16 && format.bpp != 32)
        return;
    withPixelLayout(format, [&](auto layout) {
        const auto at = [&](int32_t x, int32_t y) {
            return image->data() + size_t(y) * image->stride() + size_t(x) * layout.kBytes;
        };
        // Only a corner inside the image can be read; for one outside, the extra bits are taken as
        // 0.
        const bool cornerInside = tile.left >= 0 && tile.top >= 0 && tile.left < image->width
                               && tile.top < image->height;
        const uint32_t kept = cornerInside
            ? layout.read(at(tile.left, tile.top)) & bitsOutsideChannels(format)
            : 0;
        const uint32_t colour = markerPixel(format, complexity) | kept;
        for (int32_t y = tile.top; y < tile.top + kSide; ++y) {
            for (int32_t x = tile.left; x < tile.left + kSide; ++x) {
                if (x < 0 || y < 0 || x >= image->width || y >= image->height)
                    continue;
                // The core is offsets 1 and 2 both ways. A 2 x 2 image therefore shows a single
                // core pixel, at 1,1.
                const bool core = x - tile.left >= 1 && x - tile.left <= 2 && y - tile.top >= 1
                               && y - tile.top <= 2;
                layout.write(at(x, y), core ? colour : kept);
            }
        }
    });
}

} // namespace Vonari

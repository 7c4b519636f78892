#pragma once

#include "encoders/JPGEncoder.h"
#include "encoders/JpegWorkerPool.h"
#include "encoders/TileAnalysis.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Vonari {

// Encoding 21 by default: damage cut into tiles of at most 256 x 256, each coded as a standard
// JPEG at the quality and chroma sampling its own colours call for, the tiles of an update
// compressed in parallel on the encoder's workers. In debug mode (-y !) each tile goes through
// encode instead, with a marker in its corner that shows the complexity found.
class TrellJPGEncoder : public JPGEncoder
{
public:
    TrellJPGEncoder(IBuffer* writer, const PixelFormat& clientFormat, SharedColor* shared,
                    const EncoderSettings& settings, bool productProtocol = false);
    ~TrellJPGEncoder() override;

    // Rectangles of at most 65,536 pixels stay whole, whatever their shape; larger ones are cut
    // into 256 x 256 tiles in raster order, short at the right and bottom edges.
    void splitRect(const Rect& rect, std::vector<Rect>& workList) override;
    bool usesTileSet() const override;
    // One payload per tile in tile order, each a JPEG stream alone.
    bool encodeTileSet(const std::vector<Rect>& tiles, const Image* frame,
                       std::vector<TilePayload>& payloads) override;
    // The tiles of rect written one after another, each after its length under the product's
    // own protocol. Nothing is written when a tile fails, except in debug mode, where the tiles
    // before it stay written.
    bool encode(const Rect& rect, const Image* frame) override;

    // Analyses and compresses every tile of image, output i for tile i.
    bool compressTiles(const std::vector<Rect>& tiles, const Image* image, bool inParallel,
                       std::vector<std::vector<uint8_t>>& outputs);
    // One tile's JPEG at the decision's quality and sampling, into output.
    bool compressTile(JpegCompressor& jpeg, const Rect& tile, const Image* image,
                      const TileDecision& decision, std::vector<uint8_t>& output) const;

    // Tile lists of two or more go to the workers while set; tests compare both ways.
    void setParallel(bool on) { parallel = on; }
    // The compressor of tiles coded on the session thread, for tests that make it fail.
    JpegCompressor& sessionCompressor() { return *tileCompressor; }

private:
    // The image the tiles are coded from: the frame itself for a grey client, else the area in
    // the client format; null, with one line, when it cannot be had.
    const Image* codingImage(const Rect& area, const Image* frame);
    // A tile inside a 16-, 24- or 32-bit image.
    static bool codes(const Rect& tile, const Image* image);
    // Analyses the tile, then compresses it.
    bool codeTile(JpegCompressor& jpeg, const Rect& tile, const Image* image,
                  std::vector<uint8_t>& output) const;
    bool compressSerially(const std::vector<Rect>& tiles, const Image* image,
                          std::vector<std::vector<uint8_t>>& outputs);
    bool encodeMarked(const std::vector<Rect>& tiles, const Image* image);

    const GreyShortcut greyShortcut;
    const bool debugMarkers;
    std::unique_ptr<JpegCompressor> tileCompressor;
    std::unique_ptr<Image> debugImage;
    JpegWorkerPool pool;
    bool parallel = true;
    std::vector<JpegTask> tasks;
    // What the batch's tasks read while it runs.
    const std::vector<Rect>* batchTiles = nullptr;
    const Image* batchImage = nullptr;
    std::vector<Rect> splitTiles;
    std::vector<std::vector<uint8_t>> outputs;
    std::vector<uint8_t> markedOutput;
};

// The debug marker: a 4 x 4 square at tile's top-left, black around a 2 x 2 core whose colour
// shows the complexity (cyan above 0.25, white above 0.15, green above 0.05, else black). Pixels
// outside the image are not drawn; 16- and 32-bit images only.
void drawComplexityMarker(const Rect& tile, Image* image, float complexity);

} // namespace Vonari

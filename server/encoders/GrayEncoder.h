#pragma once

#include "encoders/Encoder.h"
#include "encoders/EncoderSettings.h"
#include "encoders/GrayModel.h"
#include "encoders/GrayTileCoder.h"
#include "encoders/JpegWorkerPool.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Vonari {

class Clock;

// Counters behind the --profile statistics line.
struct GrayStats
{
    uint64_t updates = 0; // tile sets coded
    uint64_t tiles = 0;
    uint64_t solid = 0;
    uint64_t lossless = 0;
    uint64_t delta = 0;
    uint64_t jpeg = 0;
    uint64_t noReference = 0; // tiles coded without a reference
    uint64_t bytes = 0;       // payload bytes
    uint64_t micros = 0;      // time spent coding
};

// One tile of the current tile set.
struct GrayTileWork
{
    std::vector<uint8_t> grey;      // the tile's levels, row by row
    std::vector<uint8_t> reference; // the model's levels under the tile
    const uint8_t* referencePtr = nullptr; // reference; null when the model does not know it all
    int32_t width = 0;
    int32_t height = 0;
    int32_t quality = 0; // of its JPEG form
    uint8_t kind = GrayTileResult::Jpeg;
    std::vector<uint8_t> decoded; // what the client will hold after this tile
    bool hasDecoded = false;
    GrayTileResult result; // the coder's, on whichever thread coded the tile
};

// Encoding 25, for grey clients: each tile of an update in the smallest of four forms (one solid
// level 25, zstd 26, zstd against what the client already holds there 27, grey JPEG 28), coded
// in parallel on the encoder's workers. A model of the client's screen says where the client's
// levels are known, so that a tile can be sent as a difference.
class GrayEncoder : public Encoder
{
public:
    static constexpr int32_t kEncoding = 28;
    // The number a client lists to be sent this encoder's tiles.
    static constexpr int32_t kListedEncoding = 25;
    // Payload encodings run from this one (solid) by GrayTileResult kind.
    static constexpr int32_t kFirstPayloadEncoding = 25;
    // The statistics line comes every this many tile sets under --profile.
    static constexpr uint64_t kStatsPeriod = 120;

    // clock times the tile coding that the statistics line reports.
    GrayEncoder(IBuffer* writer, const PixelFormat& clientFormat, SharedColor* shared,
                int32_t quality, const EncoderSettings& settings, Clock& clock);
    ~GrayEncoder() override;

    int32_t encodingType() const override { return kEncoding; }
    // Rectangles of at most 65,536 pixels stay whole; larger ones are cut into 256 x 256 tiles.
    void splitRect(const Rect& rect, std::vector<Rect>& workList) override;
    bool usesTileSet() const override { return true; }
    // One payload per tile; the model learns what the client will hold. False, with one line,
    // when a tile cannot be coded: the model is then left as it was.
    bool encodeTileSet(const std::vector<Rect>& tiles, const Image* frame,
                       std::vector<TilePayload>& payloads) override;
    // The rectangle as one grey JPEG at the encoder's quality after its length (always), which
    // the client then does not hold exactly.
    bool encode(const Rect& rect, const Image* frame) override;
    bool convertsPixels() const override { return true; }
    void resetModel() override;
    void noteCopy(int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY, int32_t width,
                  int32_t height) override;
    // CRC-32 of the model's levels in the area, 1 for a CRC of 0; 0 when the area is not known.
    uint32_t regionChecksum(int32_t x, int32_t y, int32_t width, int32_t height) override;
    // Under tag the known levels (0 where unknown), under tag + "-known" 255 where known;
    // nothing before the first tile set.
    void dumpModel(const UpdateDiagnostics& diagnostics, const char* tag,
                   uint32_t serial) override;

    const GrayModel& clientModel() const { return state->model; }
    const GrayStats& statistics() const { return state->stats; }

private:
    struct State
    {
        GrayStats stats;
        GrayModel model;
        JpegWorkerPool pool;
        std::vector<GrayTileWork> work;
        std::vector<JpegTask> tasks;
        std::vector<std::vector<uint8_t>> outputs;
        int32_t quality = 0;
    };

    bool codeTileOf(size_t index, std::vector<uint8_t>& output);
    void learnFrom(const std::vector<Rect>& tiles, std::vector<TilePayload>& payloads);
    void reportStatistics();

    const bool profile; // the statistics line is printed
    Clock& clock;
    std::unique_ptr<State> state;
};

// The levels of rect, row by row: (77 R + 150 G + 29 B) >> 8, or the red channel of a red-only
// format. Empty for an empty rectangle.
void greyCopy(const Image& image, const Rect& rect, std::vector<uint8_t>& out);

} // namespace Vonari

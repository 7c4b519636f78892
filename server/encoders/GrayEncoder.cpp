/*
 * Codes sets of grey tiles in parallel and tracks which levels the client will hold afterwards.
 * encodeTileSet copies each tile, and its reference where the model knows one, then gives the pool
 * one task per tile; learnFrom moves the results into the payloads and updates the model in tile
 * order. encode is the separate path for a single rectangle: one JPEG straight to the writer, its
 * area then unknown. resetModel and noteCopy keep the model in step with what happens to the
 * client's screen outside tile coding.
 */
#include "encoders/GrayEncoder.h"

#include "base/Clock.h"
#include "base/IBuffer.h"
#include "base/Log.h"
#include "base/UpdateDiagnostics.h"
#include "encoders/JpegPixels.h"
#include "encoders/TileAnalysis.h"
#include "encoders/TileSplit.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace Vonari {

namespace {

// Indexed by GrayTileResult kind, so the order must match it: a delta, kind 2, goes out as 25 + 2
// = 27 and raises the third counter.
uint64_t GrayStats::*const kKindCounters[] = {
    &GrayStats::solid,
    &GrayStats::lossless,
    &GrayStats::delta,
    &GrayStats::jpeg,
};

} // namespace

void greyCopy(const Image& image, const Rect& rect, std::vector<uint8_t>& out)
{
    out.resize(rect.isEmpty() ? 0 : size_t(rect.area()));
    if (!out.empty())
        greyFromPixels(image, rect, out.data());
}

GrayEncoder::GrayEncoder(IBuffer* writer, const PixelFormat& clientFormat, SharedColor* shared,
                         int32_t quality, const EncoderSettings& settings, Clock& codingClock)
    : Encoder(writer, clientFormat, shared)
    , profile(settings.profile)
    , clock(codingClock)
    , state(std::make_unique<State>())
{
    // Read by encode alone; tiles in a set take their quality from analyseTile.
    state->quality = quality;
}

GrayEncoder::~GrayEncoder() = default;

void GrayEncoder::splitRect(const Rect& rect, std::vector<Rect>& workList)
{
    splitIntoTiles(rect, workList);
}

bool GrayEncoder::encodeTileSet(const std::vector<Rect>& tiles, const Image* frame,
                                std::vector<TilePayload>& payloads)
{
    payloads.clear();
    if (tiles.empty())
        return true;
    if (frame == nullptr || frame->isEmpty())
        return false;
    State& s = *state;
    // The height comes before the width in this initializer.
    const Rect screen{0, 0, frame->height, frame->width};
    // Every tile is checked before any work starts, so one bad tile refuses the whole set with the
    // model untouched.
    for (const Rect& tile : tiles) {
        if (tile.isEmpty() || !screen.contains(tile))
            return false;
    }
    // A model of another size knows nothing of this frame; it takes the frame's size only once
    // the set is coded, so that a failed set leaves it as it was.
    const bool resized = frame->width != s.model.width || frame->height != s.model.height;

    // What each task reads is made here, on the session thread, before the workers start.
    s.work.resize(tiles.size());
    s.tasks.clear();
    for (size_t i = 0; i < tiles.size(); ++i) {
        const Rect& tile = tiles[i];
        GrayTileWork& work = s.work[i];
        greyCopy(*frame, tile, work.grey);
        work.referencePtr = nullptr;
        // After a size change the old model's rows no longer line up with the frame, so no tile
        // gets a reference. Otherwise a single unknown pixel under the tile is enough to rule one
        // out.
        if (!resized && s.model.isKnown(tile.left, tile.top, tile.width(), tile.height())) {
            work.reference.resize(work.grey.size());
            s.model.read(tile.left, tile.top, tile.width(), tile.height(), work.reference.data());
            work.referencePtr = work.reference.data();
        }
        work.width = tile.width();
        work.height = tile.height();
        // Only the quality is taken from the analysis; the coder picks the form by comparing
        // sizes.
        work.quality = analyseTile(tile, frame, GreyShortcut::None).quality;
        work.kind = GrayTileResult::Jpeg;
        work.hasDecoded = false;
        // The index alone: std::function keeps it without allocating.
        s.tasks.push_back([this, i](JpegCompressor&, std::vector<uint8_t>& output) {
            return codeTileOf(i, output);
        });
    }

    s.outputs.clear();
    const int64_t startNs = clock.nowNs();
    const bool coded = tiles.size() == 1 ? s.pool.runSerial(s.tasks, s.outputs)
                                         : s.pool.run(s.tasks, s.outputs);
    // Whole microseconds are added and the rest dropped, so 1,999 ns counts as 1. A set that fails
    // below has its time counted too.
    s.stats.micros += uint64_t((clock.nowNs() - startNs) / 1000);
    if (!coded || s.outputs.size() != tiles.size()) {
        logError("grayscale coder produced nothing for %zu tiles", tiles.size());
        return false;
    }

    ++s.stats.updates;
    // Must come before learnFrom: learn clips to the model's size, so tiles beyond the old edges
    // would be lost. Pixels that this set does not cover stay unknown.
    if (resized)
        s.model.reset(frame->width, frame->height);
    learnFrom(tiles, payloads);
    if (s.stats.updates >= kStatsPeriod)
        reportStatistics();
    return true;
}

// Runs on whichever thread the pool uses. It touches only its own work entry and output, so tasks
// of one set do not meet; the vectors in State must not be resized meanwhile.
bool GrayEncoder::codeTileOf(size_t index, std::vector<uint8_t>& output)
{
    GrayTileWork& work = state->work[index];
    GrayTileResult& result = work.result;
    if (!GrayTileCoder::forThisThread().codeTile(work.grey.data(), work.width, work.height,
                                                 work.width, work.referencePtr, work.quality,
                                                 result))
        return false;
    output.swap(result.bytes);
    work.kind = result.kind;
    work.hasDecoded = result.decoded != nullptr;
    // Copied because decoded points into the thread's coder, whose buffers are overwritten by the
    // next tile coded on that thread.
    if (work.hasDecoded)
        work.decoded.assign(result.decoded, result.decoded + work.grey.size());
    return true;
}

void GrayEncoder::learnFrom(const std::vector<Rect>& tiles, std::vector<TilePayload>& payloads)
{
    State& s = *state;
    // Resized rather than rebuilt, so that the payloads keep their storage between sets.
    payloads.resize(tiles.size());
    for (size_t k = 0; k < tiles.size(); ++k) {
        const Rect& tile = tiles[k];
        const GrayTileWork& work = s.work[k];
        payloads[k].encoding = kFirstPayloadEncoding + work.kind;
        payloads[k].bytes.swap(s.outputs[k]);
        ++s.stats.tiles;
        if (work.referencePtr == nullptr)
            ++s.stats.noReference;
        // Read from the payload, since the swap above has taken the bytes out of outputs.
        s.stats.bytes += payloads[k].bytes.size();
        ++(s.stats.*kKindCounters[work.kind]);
        // A JPEG tile has no decoded levels, because the client gets only an approximation. Its
        // area is forgotten, and tiles there go without a reference until solid or zstd tiles make
        // it known again.
        if (work.hasDecoded)
            s.model.learn(tile.left, tile.top, tile.width(), tile.height(), work.decoded.data());
        else
            s.model.markUnknown(tile.left, tile.top, tile.width(), tile.height());
    }
}

void GrayEncoder::reportStatistics()
{
    GrayStats& stats = state->stats;
    if (stats.tiles == 0)
        return;
    if (profile)
        logOutput("gray: %llu tiles over %llu frames, %llu KB  solid %llu  lossless %llu  "
                  "delta %llu  jpeg %llu  no reference %llu  code %llums",
                  (unsigned long long)stats.tiles, (unsigned long long)stats.updates,
                  (unsigned long long)(stats.bytes / 1024), (unsigned long long)stats.solid,
                  (unsigned long long)stats.lossless, (unsigned long long)stats.delta,
                  (unsigned long long)stats.jpeg, (unsigned long long)stats.noReference,
                  (unsigned long long)(stats.micros / 1000));
    // Cleared whether or not a line was printed, which also restarts the count of updates towards
    // kStatsPeriod.
    stats = GrayStats{};
}

bool GrayEncoder::encode(const Rect& rect, const Image* frame)
{
    if (frame == nullptr || rect.isEmpty()
        || !Rect{0, 0, frame->height, frame->width}.contains(rect))
        return false;
    uint8_t* grey = jpegScratch(size_t(rect.area()));
    greyFromPixels(*frame, rect, grey);
    JpegCompressor jpeg;
    jpeg.setQuality(state->quality);
    // The whole JPEG is made before anything is written, so a failure leaves the writer without a
    // stray length.
    if (!jpeg.compressGrey(grey, rect.width(), rect.height(), rect.width()))
        return false;
    writer->put(uint32_t(jpeg.size()));
    writer->writeRawData(reinterpret_cast<const char*>(jpeg.data()), int(jpeg.size()));
    // Without this a later delta could be built on levels that the client no longer holds.
    state->model.markUnknown(rect.left, rect.top, rect.width(), rect.height());
    return true;
}

void GrayEncoder::resetModel()
{
    // The old levels stay in the plane, but with their flags at 0 they cannot become a reference.
    std::fill(state->model.known.begin(), state->model.known.end(), uint8_t(0));
}

void GrayEncoder::noteCopy(int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY,
                           int32_t width, int32_t height)
{
    // Flags move with the levels, so tiles at the destination can still be sent as deltas.
    state->model.copy(srcX, srcY, dstX, dstY, width, height);
}

uint32_t GrayEncoder::regionChecksum(int32_t x, int32_t y, int32_t width, int32_t height)
{
    const GrayModel& model = state->model;
    if (!model.isKnown(x, y, width, height))
        return 0;
    uLong crc = crc32(0, nullptr, 0);
    // Rows of the area are not adjacent in the plane unless it spans the full width. Chaining them
    // gives the same CRC as one pass over the area packed row by row.
    for (int32_t row = y; row < y + height; ++row)
        crc = crc32(crc, model.plane.data() + size_t(row) * size_t(model.width) + size_t(x),
                    uInt(width));
    return crc == 0 ? 1 : uint32_t(crc);
}

void GrayEncoder::dumpModel(const UpdateDiagnostics& diagnostics, const char* tag,
                            uint32_t serial)
{
    const GrayModel& model = state->model;
    if (model.plane.empty())
        return;
    // Built as copies because the plane may hold stale levels where the flag is 0; those are shown
    // as 0.
    std::vector<uint8_t> levels(model.plane.size());
    std::vector<uint8_t> known(model.known.size());
    for (size_t i = 0; i < levels.size(); ++i) {
        levels[i] = model.known[i] != 0 ? model.plane[i] : 0;
        known[i] = model.known[i] != 0 ? 255 : 0;
    }
    const uint32_t width = uint32_t(model.width);
    const uint32_t height = uint32_t(model.height);
    diagnostics.dumpGray(tag, serial, levels.data(), width, height, width);
    diagnostics.dumpGray((std::string(tag) + "-known").c_str(), serial, known.data(), width,
                         height, width);
}

} // namespace Vonari

/*
 * Supplies the defaults that encoders inherit and the route by which their pixels reach the client
 * format. clientPixels and clientColor check the rectangle against the frame, then preparedColor
 * picks the shared translator or the encoder's own and prepares it when its formats call for it.
 * The default hooks send a rectangle whole and report no tiles, no model and no conversion of
 * their own.
 */
#include "encoders/Encoder.h"

#include "encoders/SharedColor.h"

namespace Vonari {

namespace {

// The shared tables are dropped and built afresh after this many translations.
constexpr int32_t kSharedRebuildPeriod = 600;

} // namespace

Encoder::Encoder(IBuffer* writer, const PixelFormat& clientFormat, SharedColor* shared)
    : writer(writer)
    , shared(shared)
    , clientFormat(clientFormat)
{
}

Encoder::~Encoder() = default;

void Encoder::splitRect(const Rect& rect, std::vector<Rect>& workList)
{
    workList.push_back(rect);
}

bool Encoder::usesTileSet() const
{
    return false;
}

bool Encoder::wantsFullFrame() const
{
    return false;
}

void Encoder::resetModel() {}

void Encoder::noteCopy(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

uint32_t Encoder::regionChecksum(int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}

Region Encoder::defaultRegion() const
{
    return Region{};
}

void Encoder::dumpModel(const UpdateDiagnostics&, const char*, uint32_t) {}

bool Encoder::encodeTileSet(const std::vector<Rect>&, const Image*, std::vector<TilePayload>&)
{
    return false;
}

bool Encoder::convertsPixels() const
{
    return false;
}

// Makes no checks of its own, unlike clientPixels, so the caller must pass a rectangle that fits
// the source.
const Image& Encoder::translated(const Rect& rect, const Image& source)
{
    return preparedColor(source).translateImage(rect, source);
}

Color& Encoder::preparedColor(const Image& source)
{
    if (shared == nullptr) {
        // Preparing is skipped while both formats match the last call; clientFormat is a public
        // member, so it is compared each time too.
        if (!ownPrepared || ownSource != source.format || ownDestination != clientFormat) {
            ownColor.prepare(clientFormat, source.format);
            ownPrepared = true;
            ownSource = source.format;
            ownDestination = clientFormat;
        }
        return ownColor;
    }

    Color& color = shared->color;
    // Only the source format is compared here, so a change of the shared destination takes effect
    // only once rebuild is set.
    if (shared->rebuild || shared->lastSource != source.format) {
        color.prepare(shared->destination, source.format);
        shared->lastSource = source.format;
        shared->rebuild = false;
    }
    // Copy mode uses no count, as the test stops before the increment. The count is shared by
    // every encoder on this translator, and the 600th counted call rebuilds the tables before its
    // own translation, then counting restarts at 0.
    if (color.translationMode() != ColorMode::Copy && ++shared->uses == kSharedRebuildPeriod) {
        shared->uses = 0;
        color.rebuildTables();
    }
    return color;
}

Color* Encoder::clientColor(const Rect& rect, const Image* frame)
{
    // The null test comes first because the later ones read through frame.
    if (frame == nullptr || rect.isEmpty() || frame->isEmpty()
        || !Rect{0, 0, frame->height, frame->width}.contains(rect))
        return nullptr;
    return &preparedColor(*frame);
}

const Image* Encoder::clientPixels(const Rect& rect, const Image* frame)
{
    Color* color = clientColor(rect, frame);
    if (color == nullptr)
        return nullptr;
    const Image& image = color->translateImage(rect, *frame);
    return image.isEmpty() ? nullptr : &image;
}

} // namespace Vonari

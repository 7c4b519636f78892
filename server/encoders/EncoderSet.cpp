/*
 * Keeps one encoder per encoding number and decides which numbers a client may be sent. A number
 * must pass the table of format rules and have a factory; select swaps one that fails for Raw,
 * then builds or reuses the encoder in the map. The set's translator is lent to the encoders it
 * builds, so a format change is written to the set, to that translator and to the encoders already
 * kept. An encoder got straight from createEncoder belongs to the caller and is not among those
 * kept.
 */
#include "encoders/EncoderSet.h"

#include "base/Log.h"
#include "encoders/EncoderFactory.h"
#include "encoders/RawEncoder.h"
#include "encoders/VideoEncoder.h"

#include <algorithm>
#include <iterator>

namespace Vonari {

namespace {

enum class Admission
{
    Always,
    DeepTrueColour, // 24 bits per pixel or more, true colour
    Grey,  // the level in the red field alone
    Video, // grey, and a video coder to hand
};

struct AdmissionRule
{
    int32_t encoding;
    Admission when;
};

// A number without a row here is refused for every format, as 24 is, even if a factory for it
// exists.
constexpr AdmissionRule kAdmissionRules[] = {
    {0, Admission::Always},
    {4, Admission::Always},
    {5, Admission::Always},
    {6, Admission::Always},
    {8, Admission::Always},
    {16, Admission::Always},
    {21, Admission::DeepTrueColour},
    {25, Admission::Grey},
    {30, Admission::Video},
};

bool admitsFormat(Admission when, const PixelFormat& format, bool videoCodec)
{
    switch (when) {
    case Admission::Always:
        return true;
    case Admission::DeepTrueColour:
        return format.bpp >= 24 && format.trueColour != 0;
    case Admission::Grey:
        return isGreyFormat(format);
    case Admission::Video:
        return videoCodec && VideoEncoder::coderAvailable() && isGreyFormat(format);
    }
    return false;
}

} // namespace

// The format is held twice: clientFormat serves admission and new encoders, shared.destination the
// translator. Both must change together.
EncoderSet::EncoderSet(IBuffer* writer, const PixelFormat& clientFormat,
                       const EncoderSettings& settings, Clock& clock, bool productProtocol)
    : writer(writer)
    , settings(settings)
    , productProtocol(productProtocol)
    , clock(clock)
    , clientFormat(clientFormat)
    , shared{.color = Color(settings.forceFormatDither), .destination = clientFormat}
{
}

EncoderSet::~EncoderSet() = default;

std::unique_ptr<Encoder> EncoderSet::createEncoder(int32_t encoding)
{
    const EncoderFactory* factory = findEncoderFactory(encoding);
    if (factory == nullptr) {
        logError("unknown encoding type: %d, falling back to raw", int(encoding));
        // Raw must have a factory, as the pointer is used below without another test.
        factory = findEncoderFactory(RawEncoder::kEncoding);
    }
    std::unique_ptr<Encoder> encoder
        = factory->build(EncoderContext{writer, clientFormat, &shared, jpegQuality, settings,
                                        productProtocol, &clock});
    if (factory->applyJpegQuality != nullptr)
        factory->applyJpegQuality(*encoder, jpegQuality);
    return encoder;
}

Encoder* EncoderSet::select(int32_t encoding)
{
    sessionThread.check("EncoderSet");
    // Tested before the map is touched, so that refused numbers share Raw's entry, and an encoder
    // kept from before a format change is not picked once its number is no longer admitted.
    if (!supports(encoding))
        encoding = RawEncoder::kEncoding;
    // The lookup adds an empty entry that the next step fills; setClientFormat and setJpegQuality
    // dereference every entry.
    std::unique_ptr<Encoder>& kept = encoders[encoding];
    if (kept == nullptr)
        kept = createEncoder(encoding);
    current = kept.get();
    return current;
}

void EncoderSet::remove(int32_t encoding)
{
    sessionThread.check("EncoderSet");
    const auto found = encoders.find(encoding);
    if (found == encoders.end())
        return;
    // current does not own its encoder, so it is cleared before the erase would leave it dangling.
    if (found->second.get() == current)
        current = nullptr;
    encoders.erase(found);
}

void EncoderSet::setClientFormat(const PixelFormat& format)
{
    sessionThread.check("EncoderSet");
    clientFormat = format;
    shared.destination = format;
    shared.rebuild = true;
    for (auto& [number, encoder] : encoders) {
        encoder->clientFormat = format;
        // For an encoder that was lent the set's own translator this repeats the two writes above.
        if (encoder->shared != nullptr) {
            encoder->shared->destination = format;
            encoder->shared->rebuild = true;
        }
    }
}

void EncoderSet::setJpegQuality(int32_t quality)
{
    // Kept for encoders built later, which createEncoder gives this value.
    jpegQuality = quality;
    for (auto& [number, encoder] : encoders) {
        const EncoderFactory* factory = findEncoderFactory(number);
        if (factory != nullptr && factory->applyJpegQuality != nullptr)
            factory->applyJpegQuality(*encoder, quality);
    }
}

bool EncoderSet::supports(int32_t encoding) const
{
    return admits(encoding, clientFormat) && findEncoderFactory(encoding) != nullptr;
}

bool EncoderSet::admits(int32_t encoding, const PixelFormat& format) const
{
    const auto* rule = std::find_if(std::begin(kAdmissionRules), std::end(kAdmissionRules),
                                    [encoding](const AdmissionRule& r) {
                                        return r.encoding == encoding;
                                    });
    return rule != std::end(kAdmissionRules)
        && admitsFormat(rule->when, format, settings.videoCodec);
}

Encoder* EncoderSet::findEncoder(int32_t encoding) const
{
    const auto found = encoders.find(encoding);
    return found != encoders.end() ? found->second.get() : nullptr;
}

} // namespace Vonari

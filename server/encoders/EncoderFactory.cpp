/*
 * Maps an encoding number to the functions that build and adjust its encoder. findEncoderFactory
 * searches a constant table, and the caller then runs the entry's build function with a context.
 * Encoders that need only a writer, a format and the shared translator come from one template,
 * while the JPEG and gray ones have builders that also pass on settings.
 */
#include "encoders/EncoderFactory.h"

#include "encoders/CorreEncoder.h"
#include "encoders/GrayEncoder.h"
#include "encoders/HextileEncoder.h"
#include "encoders/JPGEncoder.h"
#include "encoders/RawEncoder.h"
#include "encoders/TrellJPGEncoder.h"
#include "encoders/VideoEncoder.h"
#include "encoders/ZRLEEncoder.h"
#include "encoders/ZlibEncoder.h"
#include "encoders/ZlibHexEncoder.h"

#include <algorithm>
#include <iterator>

namespace Vonari {

namespace {

// Kind needs a constructor taking exactly these three arguments; an encoder that needs more of the
// context gets its own builder.
template <typename Kind>
std::unique_ptr<Encoder> build(const EncoderContext& context)
{
    return std::make_unique<Kind>(context.writer, context.clientFormat, context.shared);
}

// The adaptive engine unless -y alone switched it off.
std::unique_ptr<Encoder> buildJpg(const EncoderContext& context)
{
    // This branch passes no jpegQuality, so the context's value reaches only the other engine's
    // constructor.
    if (context.settings.trellJpg)
        return std::make_unique<TrellJPGEncoder>(context.writer, context.clientFormat,
                                                 context.shared, context.settings,
                                                 context.productProtocol);
    return std::make_unique<JPGEncoder>(context.writer, context.clientFormat, context.shared,
                                        context.jpegQuality, context.settings,
                                        context.productProtocol);
}

std::unique_ptr<Encoder> buildGray(const EncoderContext& context)
{
    // The clock is dereferenced here, so a context for this encoding must carry one, although the
    // field defaults to null.
    return std::make_unique<GrayEncoder>(context.writer, context.clientFormat, context.shared,
                                         context.jpegQuality, context.settings, *context.clock);
}

void applyJpgQuality(Encoder& encoder, int32_t quality)
{
    // The cast is not checked at run time: the encoder handed in must be a JPGEncoder or derive
    // from it.
    static_cast<JPGEncoder&>(encoder).setQuality(quality);
}

// One line per encoder.
constexpr EncoderFactory kFactories[] = {
    {RawEncoder::kEncoding, &build<RawEncoder>, nullptr},
    {CorreEncoder::kEncoding, &build<CorreEncoder>, nullptr},
    {HextileEncoder::kEncoding, &build<HextileEncoder>, nullptr},
    {ZlibEncoder::kEncoding, &build<ZlibEncoder>, nullptr},
    {ZlibHexEncoder::kEncoding, &build<ZlibHexEncoder>, nullptr},
    {ZRLEEncoder::kEncoding, &build<ZRLEEncoder>, nullptr},
    {JPGEncoder::kEncoding, &buildJpg, &applyJpgQuality},
    {GrayEncoder::kListedEncoding, &buildGray, nullptr},
    {VideoEncoder::kEncoding, &build<VideoEncoder>, nullptr},
};

} // namespace

const EncoderFactory* findEncoderFactory(int32_t encoding)
{
    // The scan takes the first match, so each encoding number should appear once in the table.
    const auto* found = std::find_if(std::begin(kFactories), std::end(kFactories),
                                     [encoding](const EncoderFactory& factory) {
                                         return factory.encoding == encoding;
                                     });
    // The end pointer becomes null for an unknown number. A found entry lives in static storage,
    // so callers may keep the pointer and must not free it.
    return found != std::end(kFactories) ? found : nullptr;
}

} // namespace Vonari

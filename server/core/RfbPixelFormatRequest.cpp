#include "core/RfbProtocol.h"

#include "base/ServerOptions.h"
#include "core/ForcedFormat.h"
#include "encoders/EncoderSet.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <iterator>

namespace Vonari {

namespace {

constexpr int kPaletteBpp = 8;
constexpr int kMaxPaletteBits = 8;
constexpr uint8_t kWideBpp[] = {16, 24, 32};

const char* overrideLine()
{
    if (options().forceFormat == ForceFormat::Rgb555)
        return "    overriding to 15-bit color in 16bpp (-Q flag)";
    return options().forceFormatDither ? "    overriding to 8bpp with Bayer dithering (-Q @ flag)"
                                       : "    overriding to 8bpp (-Q ! flag)";
}

void printRequest(const PixelFormat& format)
{
    std::puts("client requested format:");
    std::printf("    %d bpp, depth=%d, %s-endian, trueColor=%d\n", int(format.bpp),
                int(format.depth), format.bigEndian != 0 ? "big" : "little",
                int(format.trueColour));
    std::printf("    rgb max: (%d,%d,%d)\n", int(format.redMax), int(format.greenMax),
                int(format.blueMax));
    std::printf("    rgb shift: (%d,%d,%d)\n", int(format.redShift), int(format.greenShift),
                int(format.blueShift));
}

// The bits an 8-bit pixel spends on colour: the significant bits of the three maxima.
int paletteBits(const PixelFormat& format)
{
    return std::bit_width(format.redMax) + std::bit_width(format.greenMax)
        + std::bit_width(format.blueMax);
}

bool isWideBpp(uint8_t bpp)
{
    return std::find(std::begin(kWideBpp), std::end(kWideBpp), bpp) != std::end(kWideBpp);
}

} // namespace

void RfbProtocol::onSetPixelFormat(PixelFormat format)
{
    // The cursor goes out again in whatever format this request leaves in force.
    invalidateServerCursor();
    printRequest(format);

    if (const ForcedFormat* forced = forcedFormat()) {
        if (format.bpp != forced->format.bpp) {
            const uint8_t clientOrder = format.bigEndian;
            format = forced->format;
            format.bigEndian = clientOrder;
        }
        std::puts(overrideLine());
    }

    if (format.trueColour == 0) {
        std::puts("    palette-based (indexed color) formats not supported");
        return;
    }
    if (format.bpp == kPaletteBpp) {
        const int total = paletteBits(format);
        if (total == 0 || total > kMaxPaletteBits) {
            std::printf("    invalid 8-bit color depth configuration (total bits: %d)\n", total);
            return;
        }
    } else if (!isWideBpp(format.bpp)) {
        std::puts("    unsupported format");
        return;
    }
    // Translating into a format whose fields stick out of its pixel would write past the
    // client's pixels, and a maximum not of the form 2^n - 1 has no meaning: the client keeps
    // the format it has, as for any other format not taken.
    if (!isValidClientFormat(format)) {
        std::puts("    unsupported format");
        return;
    }

    clientFormat = format;
    if (isGreyFormat(format)) {
        std::puts("    grayscale mode detected, red channel only");
        std::puts("    enabling grayscale capture optimizations");
    }
    encoderSet->setClientFormat(format);
    std::puts(format == kFrameFormat ? "    pixel format accepted, no conversion needed!"
                                     : "    pixel format accepted!");
}

} // namespace Vonari

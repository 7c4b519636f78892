/*
 * Keeps one client's encoding list and pixel format and drives the encoder set from them.
 * setEncodings stores the list, has an encoding chosen from it, sets the JPEG quality, logs the
 * outcome and returns which optional features the list allows. setPixelFormat applies the imposed
 * format first and checks the result, so a refusal at any step leaves the stored format and the
 * encoders as they were. setEncodings and an accepted setPixelFormat use the encoder set without a
 * null test, so neither may follow closeEncoders.
 */
#include "core/ClientEncodings.h"

#include "base/Log.h"
#include "core/ForcedFormat.h"
#include "core/RfbWire.h"
#include "encoders/EncoderSet.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <string>

namespace Vonari {

namespace {

constexpr int32_t kJpegAlias = 24; // a second number some clients send for JPEG
constexpr int32_t kTileLanes = 29;

constexpr int32_t kLowestQuality = 25;
constexpr int32_t kQualityPerLevel = 8;

struct EncodingName
{
    int32_t encoding;
    const char* suffix;
};

constexpr EncodingName kPreferredNames[] = {
    {4, " (CoRRE)"},
    {5, " (hextile)"},
    {21, " (JPG)"},
    {16, " (ZRLE)"},
};

// An encoding outside the table gets an empty suffix, so the log shows its number alone.
const char* preferredSuffix(int32_t encoding)
{
    const auto* name = std::find_if(std::begin(kPreferredNames), std::end(kPreferredNames),
                                    [encoding](const EncodingName& n) {
                                        return n.encoding == encoding;
                                    });
    return name != std::end(kPreferredNames) ? name->suffix : "";
}

constexpr int kPaletteBpp = 8;
constexpr int kMaxPaletteBits = 8;
constexpr uint8_t kWideBpp[] = {16, 24, 32};

void printRequest(const PixelFormat& format)
{
    logOutput("client requested format:");
    logOutput("    %d bpp, depth=%d, %s-endian, trueColor=%d", int(format.bpp),
              int(format.depth), format.bigEndian != 0 ? "big" : "little",
              int(format.trueColour));
    logOutput("    rgb max: (%d,%d,%d)", int(format.redMax), int(format.greenMax),
              int(format.blueMax));
    logOutput("    rgb shift: (%d,%d,%d)", int(format.redShift), int(format.greenShift),
              int(format.blueShift));
}

// The bits an 8-bit pixel spends on colour: the significant bits of the three maxima.
int paletteBits(const PixelFormat& format)
{
    // Maxima of 7, 7 and 3 need 3 + 3 + 2 = 8 bits, which setPixelFormat accepts; 7, 7 and 7 need
    // 9, which it refuses.
    return std::bit_width(format.redMax) + std::bit_width(format.greenMax)
        + std::bit_width(format.blueMax);
}

bool isWideBpp(uint8_t bpp)
{
    return std::find(std::begin(kWideBpp), std::end(kWideBpp), bpp) != std::end(kWideBpp);
}

} // namespace

// The encoder set is built from the members overrides and clientFormat, so both must stay declared
// before encoderSet. An imposed JPEG quality is set here already, so it holds before the first
// SetEncodings.
ClientEncodings::ClientEncodings(IBuffer* out, const EncodingOverrides& imposed, Clock& clock,
                                 bool productProtocol)
    : overrides(imposed),
      encoderSet(std::make_unique<EncoderSet>(out, clientFormat, overrides.encoders, clock,
                                              productProtocol))
{
    if (overrides.jpegQuality > 0)
        encoderSet->setJpegQuality(overrides.jpegQuality);
}

ClientEncodings::~ClientEncodings() = default;

ClientEncodings::Offers ClientEncodings::setEncodings(std::span<const int32_t> encodings)
{
    sessionThread.check("ClientEncodings");
    encodingSet.clear();
    encodingList.clear();
    for (int32_t encoding : encodings) {
        // Renamed before it is stored, so that lookups and the choice below know a single JPEG
        // number. A client that sends both numbers has JPEG twice in the list, which keeps the
        // client's order, and once in the set.
        if (encoding == kJpegAlias)
            encoding = RfbEncoding::Jpeg;
        encodingSet.insert(encoding);
        encodingList.push_back(encoding);
    }

    // Must come before chooseQuality and report, which read the quality level and the preferred
    // encoding from choice.
    chooseEncoding(choice, encodingList, *encoderSet);
    // The next JPEG update then starts from a fresh encoder.
    if (overrides.encoders.trellJpg)
        encoderSet->remove(RfbEncoding::Jpeg);
    chooseQuality();
    report();

    cursorShapes = hasEncoding(RfbEncoding::RichCursor)
        || hasEncoding(RfbEncoding::CursorWithAlpha);
    return Offers{
        .namedTiles = hasEncoding(RfbEncoding::HeldNamedTile),
        .clientCopies = hasEncoding(RfbEncoding::CopyRect),
        .updateMarks = hasEncoding(RfbEncoding::UpdateMark),
        .tileLanes = hasEncoding(kTileLanes),
    };
}

// An imposed quality wins over the client's level. With neither, the level being -1, no new
// quality is set.
void ClientEncodings::chooseQuality()
{
    if (overrides.jpegQuality > 0) {
        encoderSet->setJpegQuality(overrides.jpegQuality);
        logOutput("    jpg quality: %d%% (forced via -j flag)", int(overrides.jpegQuality));
    } else if (choice.qualityLevel != -1) {
        const int32_t level = choice.qualityLevel;
        // Linear in the level: level 0 gives 25, level 5 gives 5 * 8 + 25 = 65 and level 9 gives
        // 97.
        const int32_t quality = level * kQualityPerLevel + kLowestQuality;
        encoderSet->setJpegQuality(quality);
        logOutput("    jpg quality: %d%% (level %d)", int(quality), int(level));
    }
}

void ClientEncodings::report() const
{
    std::string listed;
    for (const int32_t encoding : encodingList)
        listed.append(std::to_string(encoding)).push_back(' ');
    logOutput("client encodings: %s\n    preferred encoding: %d%s", listed.c_str(),
              int(choice.preferred), preferredSuffix(choice.preferred));

    if (hasEncoding(RfbEncoding::DesktopSize))
        logOutput("    client supports DesktopSize (-223)");
    if (hasEncoding(RfbEncoding::DesktopConfiguration))
        logOutput("    client supports DesktopConfiguration (-222)");
}

void ClientEncodings::setPixelFormat(PixelFormat format)
{
    sessionThread.check("ClientEncodings");
    // Logged before any override, so the log shows what the client itself asked for.
    printRequest(format);

    if (const ForcedFormat* forced = overrides.forcedFormat) {
        // Bits per pixel alone decide whether the format is replaced: a client that asks for the
        // forced depth keeps its own maxima and shifts.
        if (format.bpp != forced->format.bpp) {
            // Saved before the assignment replaces every field, because the client goes on reading
            // pixels in the byte order it asked for.
            const uint8_t clientOrder = format.bigEndian;
            format = forced->format;
            format.bigEndian = clientOrder;
        }
        logOutput("%s", forced->overriding);
    }

    // Tests the format after the override, so a palette request still passes when a true-colour
    // forced format has replaced it.
    if (format.trueColour == 0) {
        logOutput("    palette-based (indexed color) formats not supported");
        return;
    }
    if (format.bpp == kPaletteBpp) {
        const int total = paletteBits(format);
        // A total of 0 means that all three maxima are 0, which leaves no colour to send.
        if (total == 0 || total > kMaxPaletteBits) {
            logOutput("    invalid 8-bit color depth configuration (total bits: %d)", total);
            return;
        }
    } else if (!isWideBpp(format.bpp)) {
        logOutput("    unsupported format");
        return;
    }
    // Translating into a format whose fields stick out of its pixel would write past the
    // client's pixels, and a maximum not of the form 2^n - 1 has no meaning: the client keeps
    // the format it has, as for any other format not taken.
    if (!isValidClientFormat(format)) {
        logOutput("    unsupported format");
        return;
    }

    // Past every check: the stored format and the encoder set's change together, so pixelFormat
    // reports what the encoders were given.
    clientFormat = format;
    if (isGreyFormat(format)) {
        logOutput("    grayscale mode detected, red channel only");
        logOutput("    enabling grayscale capture optimizations");
    }
    encoderSet->setClientFormat(format);
    logOutput("%s", format == kFrameFormat ? "    pixel format accepted, no conversion needed!"
                                           : "    pixel format accepted!");
}

// Does none of setPixelFormat's checks, so the caller must pass a format the encoders can take.
// After closeEncoders only the stored format changes.
void ClientEncodings::resetFormat(const PixelFormat& format)
{
    sessionThread.check("ClientEncodings");
    clientFormat = format;
    if (encoderSet)
        encoderSet->setClientFormat(clientFormat);
}

// Destroys the encoders while the buffer they were given still exists. A second call does nothing.
void ClientEncodings::closeEncoders()
{
    encoderSet.reset();
}

} // namespace Vonari

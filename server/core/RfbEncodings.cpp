/*
 * Takes the list of encodings a client names and sets the session up to match. onSetEncodings
 * rebuilds the set and the ordered list, reportEncodings draws the preferred encoding and the JPEG
 * quality from them, and the optional features then follow from what the set contains. The list
 * must be complete before reportEncodings runs, because the choice is made from it.
 */
#include "core/RfbProtocol.h"

#include "base/ServerOptions.h"
#include "encoders/EncoderSet.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace Vonari {

namespace {

enum Encoding : int32_t {
    CopyRect = 1,
    JpegEncoding = 21,
    JpegAlias = 24, // a second number some clients send for JPEG
    NamedTiles = 23,
    TileLanes = 29,
    DesktopConfiguration = -222,
    DesktopSize = -223,
    RichCursor = -239,
    CursorWithAlpha = -314,
    UpdateMark = -350,
};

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

// An encoding outside the table gives an empty string, so the caller can print the result as it
// is.
const char* preferredSuffix(int32_t encoding)
{
    const auto* name = std::find_if(std::begin(kPreferredNames), std::end(kPreferredNames),
                                    [encoding](const EncodingName& n) {
                                        return n.encoding == encoding;
                                    });
    return name != std::end(kPreferredNames) ? name->suffix : "";
}

} // namespace

void RfbProtocol::onSetEncodings(std::span<const int32_t> encodings)
{
    // A new list replaces the earlier one whole; nothing carries over from it.
    encodingSet.clear();
    encodingList.clear();
    for (int32_t encoding : encodings) {
        // Mapped before storing, so later lookups need only one number for JPEG. A client that
        // sends both 21 and 24 puts 21 in the list twice.
        if (encoding == JpegAlias)
            encoding = JpegEncoding;
        encodingSet.insert(encoding);
        encodingList.push_back(encoding);
    }

    reportEncodings();

    // Given the answer either way, so a later list without the encoding turns the feature off
    // again.
    composer.setNamedTiles(hasEncoding(NamedTiles));
    if (composer.holdsNamedTiles())
        std::puts("    client holds named tiles (23)");
    composer.setClientCopies(hasEncoding(CopyRect));
    if (composer.clientCopies())
        std::puts("    client can copy within its own screen (1)");
    marks.setEnabled(hasEncoding(UpdateMark));
    if (marks.isEnabled())
        std::puts("    client reads the update mark (-350)");
    // offerLanes returns at once when a token was already drawn, so a repeated list makes no
    // second offer.
    if (hasEncoding(TileLanes))
        offerLanes();
    cursorShapes = hasEncoding(RichCursor) || hasEncoding(CursorWithAlpha);
    invalidateServerCursor();
}

void RfbProtocol::reportEncodings()
{
    chooseEncoding(choice, encodingList, *encoderSet);
    // The next JPEG update then starts from a fresh encoder.
    if (options().trellJpg)
        encoderSet->remove(JpegEncoding);

    // A quality set on the server wins over the client's level; with neither, the encoder set's
    // quality is left alone.
    if (options().jpegQuality > 0) {
        encoderSet->setJpegQuality(options().jpegQuality);
        std::printf("    jpg quality: %d%% (forced via -j flag)\n", int(options().jpegQuality));
    } else if (choice.qualityLevel != -1) {
        const int32_t level = choice.qualityLevel;
        // Level 0 gives 25 and level 9 gives 9 x 8 + 25 = 97.
        const int32_t quality = level * kQualityPerLevel + kLowestQuality;
        encoderSet->setJpegQuality(quality);
        std::printf("    jpg quality: %d%% (level %d)\n", int(quality), int(level));
    }
    // The next cursor shape goes out in the form these encodings call for, even if unchanged.
    cursor.reset();

    std::fputs("client encodings: ", stdout);
    for (const int32_t encoding : encodingList)
        std::printf("%d ", int(encoding));
    std::printf("\n    preferred encoding: %d%s\n", int(choice.preferred),
                preferredSuffix(choice.preferred));

    if (hasEncoding(DesktopSize))
        std::puts("    client supports DesktopSize (-223)");
    if (hasEncoding(DesktopConfiguration))
        std::puts("    client supports DesktopConfiguration (-222)");
}

} // namespace Vonari

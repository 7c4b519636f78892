/*
 * Turns the words after an option into typed settings, with defaults for what is missing. The
 * usual path is to find the option's index, fetch what follows it, then look the word up in a
 * constant table or check the number against a range. Bad input either falls back to a default,
 * with or without a log line, or, in parseJpegQuality, parseChromaSubsampling and parseFps, is
 * logged and reported to the caller. No state is kept between calls.
 */
#include "program/OptionParsers.h"

#include "base/FrameSizeLimit.h"
#include "base/Log.h"
#include "program/OptionArguments.h"

#include <QCommandLineParser>

#include <cstddef>
#include <tuple>
#include <utility>

namespace Vonari {

namespace {

struct KeyMapWord
{
    const char* word;
    KeyMapMode mode;
};

constexpr KeyMapWord kKeyMapWords[] = {
    {"!", KeyMapMode::CtrlToMeta},
    {"@", KeyMapMode::CtrlToMetaClick},
};

struct ForceFormatWord
{
    const char* word;
    ForceFormatChoice choice;
};

constexpr ForceFormatWord kForceFormatWords[] = {
    {"@", {ForceFormat::Rgb222, true}},
    {"!", {ForceFormat::Rgb222, false}},
};

struct GrayWord
{
    const char* word;
    // A pointer to member, so that one loop can set whichever flag the word selects.
    bool GrayChannels::*channel;
};

constexpr GrayWord kGrayWords[] = {
    {"r", &GrayChannels::red},
    {"g", &GrayChannels::green},
    {"b", &GrayChannels::blue},
};

struct ReversalWord
{
    const char* word;
    ScrollReversal reversal;
};

// Any other word reverses vertically, as no word does.
constexpr ReversalWord kReversalWords[] = {
    {"h", {false, true}},
    {"vh", {true, true}},
    {"hv", {true, true}},
};

// Works for any table whose rows have a word member. The match is case-sensitive, so callers that
// accept capitals lower-case the word first. Null leaves the fallback to the caller.
template <typename Row, size_t N>
const Row* rowFor(const Row (&rows)[N], const QString& word)
{
    for (const Row& row : rows) {
        if (word == QLatin1String(row.word))
            return &row;
    }
    return nullptr;
}

// Nothing when the option is absent; otherwise whether "!" follows it.
std::optional<bool> bangAfter(const QCommandLineParser& parser, const QStringList& arguments,
                              OptionName option)
{
    if (!isOptionSet(parser, option))
        return std::nullopt;
    // When no element spells the option on its own, the index is -1 and argumentAfter yields empty
    // text, so the answer is false, not nothing.
    return argumentAfter(arguments, indexOfOption(arguments, option)) == u"!";
}

ScrollAmounts parseScrollPair(const QStringList& arguments, OptionName option,
                              ScrollAmounts amounts, int32_t max)
{
    // The result is ignored because a failed parse leaves amounts at the defaults passed in. For
    // wheel lines, "3" gives 3 both ways, and "3 5" gives 3 vertically and 5 horizontally.
    parseIntPair(arguments, indexOfOption(arguments, option), amounts.vertical,
                 amounts.horizontal, 1, max);
    return amounts;
}

// Two decimal numbers above 0 that a frame can carry, or none. Numbers too large for a frame say
// so in one line, naming the size kept instead: such a side would reach clients wrapped to 16
// bits, or not be allocated at all.
std::optional<std::pair<int32_t, int32_t>> frameSize(const QString& width, const QString& height,
                                                     const char* what, int32_t keptWidth,
                                                     int32_t keptHeight)
{
    bool widthRead = false;
    bool heightRead = false;
    // Read in 64 bits so that a number too large for 32, such as 5000000000, still gets as far as
    // the size check instead of passing for text that is no number.
    const qlonglong w = width.toLongLong(&widthRead, 10);
    const qlonglong h = height.toLongLong(&heightRead, 10);
    if (!widthRead || !heightRead || w < 1 || h < 1)
        return std::nullopt;
    if (!frameSizeCarried(w, h)) {
        logError("Invalid %s: %sx%s (each side must be 1-%d), using %dx%d", what,
                 qPrintable(width), qPrintable(height), int(kLongestFrameSide), int(keptWidth),
                 int(keptHeight));
        return std::nullopt;
    }
    return std::pair(int32_t(w), int32_t(h));
}

} // namespace

int32_t parseNightMode(const QStringList& arguments)
{
    constexpr int32_t kDefaultPercent = 50;
    const QString value = argumentAfter(arguments, indexOfOption(arguments, kNightModeOption));
    // A missing option, a missing value and a value beginning with "-" all arrive here as empty
    // text and give 50 without a message; "150" goes on and is logged.
    if (value.isEmpty())
        return kDefaultPercent;
    if (const std::optional<int32_t> percent = integerWithin(value, 1, 100))
        return *percent;
    logError("Invalid night mode brightness: %s (must be 1-100), using 50", qPrintable(value));
    return kDefaultPercent;
}

KeyMapMode parseKeyMapMode(const QCommandLineParser& parser, const QStringList& arguments)
{
    if (!isOptionSet(parser, kKeyMapOption))
        return KeyMapMode::SwapMetaAlt;
    // The option alone, or with a word that is not in the table, gives NoRemap, unlike an absent
    // option.
    const QString word = elementAfter(arguments, indexOfEitherForm(arguments, kKeyMapOption));
    const KeyMapWord* row = rowFor(kKeyMapWords, word);
    return row != nullptr ? row->mode : KeyMapMode::NoRemap;
}

ForceFormatChoice parseForceFormat(const QStringList& arguments)
{
    // An absent option gives an empty word, and so the same Rgb555 choice as the option without a
    // mark.
    const QString word = elementAfter(arguments, indexOfEitherForm(arguments, kForceFormatOption));
    const ForceFormatWord* row = rowFor(kForceFormatWords, word);
    return row != nullptr ? row->choice : ForceFormatChoice{ForceFormat::Rgb555, false};
}

CursorBox parseVirtualCursor(const QStringList& arguments)
{
    constexpr CursorBox kDefaultBox{3, 1};
    const qsizetype index = indexOfOption(arguments, kVirtualCursorOption);
    CursorBox box = kDefaultBox;
    // Takes parseIntPair's second output and is then dropped, because a lone "5" would put 5 here.
    // Traced: "5" keeps the default border, "5 2" gives border 2, and "5 80" keeps the default,
    // since 80 passes the pair's limit of 100 but not the border's 50.
    int32_t secondValue = kDefaultBox.border;
    if (!parseIntPair(arguments, index, box.size, secondValue, 1, 100))
        return kDefaultBox;
    // Only a second value that fits a border replaces the default; a lone size is not one.
    box.border = integerWithin(argumentAfter(arguments, index + 1), 1, 50)
                     .value_or(kDefaultBox.border);
    return box;
}

GrayChannels parseGrayChannels(const QStringList& arguments)
{
    GrayChannels channels;
    bool named = false;
    const qsizetype index = indexOfOption(arguments, kGrayModeOption);
    // The index test matters: with -1 the loop would start at element 0. It ends at the first word
    // that is not a channel, so "r g x b" selects red and green.
    for (qsizetype i = index + 1; index >= 0 && i < arguments.size(); ++i) {
        const QString word = arguments[i].toLower();
        const GrayWord* row = word.startsWith(u'-') ? nullptr : rowFor(kGrayWords, word);
        if (row == nullptr)
            break;
        channels.*row->channel = true;
        named = true;
    }
    if (!named)
        return {true, true, true};
    return channels;
}

ScrollAmounts parseFineScrolling(const QStringList& arguments)
{
    return parseScrollPair(arguments, kFineScrollingOption, {30, 30}, 1000);
}

ScrollAmounts parseWheelLines(const QStringList& arguments)
{
    return parseScrollPair(arguments, kWheelLinesOption, {1, 1}, 100);
}

ScrollReversal parseReverseScroll(const QCommandLineParser& parser, const QStringList& arguments)
{
    if (!isOptionSet(parser, kReverseScrollOption))
        return {};
    const QString word =
        argumentAfter(arguments, indexOfOption(arguments, kReverseScrollOption)).toLower();
    const ReversalWord* row = rowFor(kReversalWords, word);
    return row != nullptr ? row->reversal : ScrollReversal{true, false};
}

CursorPipeline parseLocalCursor(const QCommandLineParser& parser, const QStringList& arguments)
{
    const std::optional<bool> bang = bangAfter(parser, arguments, kLocalCursorOption);
    if (!bang)
        return {true, false};
    // The option alone gives {false, false} and with "!" {true, true}; only its absence gives
    // {true, false}.
    return {*bang, *bang};
}

TrellJpgMode parseTrellJpg(const QCommandLineParser& parser, const QStringList& arguments)
{
    const std::optional<bool> bang = bangAfter(parser, arguments, kTrellJpgOption);
    if (!bang)
        return {true, false};
    return {*bang, *bang};
}

std::optional<int32_t> parseJpegQuality(const QCommandLineParser& parser,
                                        const QStringList& arguments)
{
    // 0 lies outside 1-100, so the caller can tell an absent option from a given quality and from
    // the empty result of a bad one.
    if (!isOptionSet(parser, kJpegQualityOption))
        return 0;
    const qsizetype index = indexOfOption(arguments, kJpegQualityOption);
    if (index < 0 || index + 1 >= arguments.size()) {
        logError("Missing JPEG quality value after -j flag");
        return std::nullopt;
    }
    // Taken even when it begins with "-", so a following option is reported as an invalid quality.
    const QString& value = arguments[index + 1];
    const std::optional<int32_t> quality = integerWithin(value, 1, 100);
    if (!quality)
        logError("Invalid JPEG quality: %s (must be 1-100)", qPrintable(value));
    return quality;
}

std::optional<ChromaSubsampling> parseChromaSubsampling(const QCommandLineParser& parser,
                                                        const QStringList& arguments)
{
    // The threshold carries three cases: -1 for no option, 0 for the option without a number, and
    // 1 to 100 for a number given.
    if (!isOptionSet(parser, kChromaSubsamplingOption))
        return ChromaSubsampling{-1, false};
    const qsizetype index = indexOfOption(arguments, kChromaSubsamplingOption);
    const bool bang = argumentAfter(arguments, index) == u"!";
    // The number may follow the mark: "! 40" is read at index + 2, a plain "40" at index + 1.
    const qsizetype candidate = bang ? index + 2 : index + 1;
    if (index < 0 || candidate >= arguments.size() || arguments[candidate].startsWith(u'-'))
        return ChromaSubsampling{0, bang};
    const QString& value = arguments[candidate];
    const std::optional<int32_t> threshold = integerWithin(value, 1, 100);
    if (!threshold) {
        logError("Invalid chroma subsampling threshold: %s (must be 1-100)", qPrintable(value));
        return std::nullopt;
    }
    return ChromaSubsampling{*threshold, bang};
}

// Only checks the value; the number itself is not handed back, and an absent option passes.
bool parseFps(const QCommandLineParser& parser)
{
    if (!isOptionSet(parser, kFpsOption))
        return true;
    const QString value = optionValue(parser, kFpsOption);
    if (integerWithin(value, 1, 120))
        return true;
    logError("Invalid FPS value: %s (must be 1-120)", qPrintable(value));
    return false;
}

ResizeRequest parseResize(const QStringList& arguments)
{
    ResizeRequest request{1584, 1184, false};
    const qsizetype index = indexOfEitherForm(arguments, kResizeOption);
    // With fewer than two elements after the option the default request stands, and a "!" there is
    // not looked at.
    if (index < 0 || index + 2 >= arguments.size())
        return request;
    const QString& width = arguments[index + 1];
    const QString& height = arguments[index + 2];
    if (width.startsWith(u'-') || height.startsWith(u'-'))
        return request;
    if (const auto size = frameSize(width, height, "resize", request.width, request.height))
        std::tie(request.width, request.height) = *size;
    // The cursor mark counts even after numbers that were refused.
    request.cursor = elementAfter(arguments, index + 2) == u"!";
    return request;
}

PatternSize parseTestPattern(const QStringList& arguments)
{
    PatternSize size{800, 600};
    const QStringList parts =
        argumentAfter(arguments, indexOfEitherForm(arguments, kTestPatternOption)).split(u'x');
    // Missing text splits into one part and "1x2x3" into three; both keep 800x600 without a
    // message, as does "0x10", whose first side is below 1.
    if (parts.size() != 2)
        return size;
    if (const auto carried =
            frameSize(parts[0], parts[1], "test pattern size", size.width, size.height))
        std::tie(size.width, size.height) = *carried;
    return size;
}

} // namespace Vonari

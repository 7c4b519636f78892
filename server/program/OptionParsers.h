#pragma once

#include "base/ServerOptions.h"

#include <QStringList>

#include <cstdint>
#include <optional>

class QCommandLineParser;

namespace Vonari {

// Parsers of the options whose values are optional or spread over several arguments. Those
// values reach the parser as positional arguments, which it ignores, so each parser finds its
// option in the argument list the parser saw and reads what follows it. The parsers taking
// only that list are meant for an option the parser reports as set; the others also decide
// what an absent option means. Messages go to standard error, one line each.

struct CursorBox
{
    int32_t size;
    int32_t border;
};

struct GrayChannels
{
    bool red = false;
    bool green = false;
    bool blue = false;
};

struct ScrollAmounts
{
    int32_t vertical;
    int32_t horizontal;
};

struct ScrollReversal
{
    bool vertical = false;
    bool horizontal = false;
};

struct CursorPipeline
{
    bool enabled;
    bool richCursorLegacy;
};

struct TrellJpgMode
{
    bool enabled;
    bool debug;
};

struct ChromaSubsampling
{
    int32_t threshold; // see ServerOptions::chromaThreshold
    bool chroma420;
};

struct ForceFormatChoice
{
    ForceFormat format;
    bool dither;
};

struct ResizeRequest
{
    int32_t width;
    int32_t height;
    bool cursor;
};

struct PatternSize
{
    int32_t width;
    int32_t height;
};

// -n [percent]: the brightness kept, 50 when no value is given or the value is not 1..100.
int32_t parseNightMode(const QStringList& arguments);

// -k [!|@]: keep the Windows and Alt keys, or one of the ctrl-to-meta mappings; absent swaps
// Windows and Alt.
KeyMapMode parseKeyMapMode(const QCommandLineParser& parser, const QStringList& arguments);

// -Q [!|@]: RGB555, or RGB222 plain or dithered.
ForceFormatChoice parseForceFormat(const QStringList& arguments);

// -c [size] [border]: 3 and 1 unless given; sizes 1..100, borders 1..50.
CursorBox parseVirtualCursor(const QStringList& arguments);

// -g [r] [g] [b]: the channels named, or all three when none is.
GrayChannels parseGrayChannels(const QStringList& arguments);

// -f [vertical] [horizontal]: pixels per wheel event, 30 and 30 unless given, 1..1000.
ScrollAmounts parseFineScrolling(const QStringList& arguments);

// -w [vertical] [horizontal]: lines per wheel event, 1 and 1 unless given, 1..100.
ScrollAmounts parseWheelLines(const QStringList& arguments);

// -r [v|h|vh|hv]: vertical unless the value names another; absent reverses nothing.
ScrollReversal parseReverseScroll(const QCommandLineParser& parser, const QStringList& arguments);

// -b [!]: absent runs the cursor pipeline; -b alone switches it off, -b ! forces RichCursor.
CursorPipeline parseLocalCursor(const QCommandLineParser& parser, const QStringList& arguments);

// -y [!]: absent keeps TrellJPG on; -y alone switches it off, -y ! turns on its debug mode.
TrellJpgMode parseTrellJpg(const QCommandLineParser& parser, const QStringList& arguments);

// -j quality: 1..100, or 0 (the client's choice) when absent. Nothing after a message when the
// value is missing or out of range.
std::optional<int32_t> parseJpegQuality(const QCommandLineParser& parser,
                                        const QStringList& arguments);

// -s [!] [threshold]: subsampling below the threshold quality, at every quality without one;
// 4:2:0 with "!". Absent never subsamples. Nothing after a message when the threshold is not
// 1..100.
std::optional<ChromaSubsampling> parseChromaSubsampling(const QCommandLineParser& parser,
                                                        const QStringList& arguments);

// --fps: only checked for 1..120; false after a message otherwise.
bool parseFps(const QCommandLineParser& parser);

// -R [width height [!]]: 1584x1184 unless two numbers 1..16384 follow, with a line on standard
// error for larger ones; "!" after two arguments also rescales cursor shapes.
ResizeRequest parseResize(const QStringList& arguments);

// -T [WIDTHxHEIGHT]: 800x600 unless the value names two numbers 1..16384, with a line on
// standard error for larger ones.
PatternSize parseTestPattern(const QStringList& arguments);

} // namespace Vonari

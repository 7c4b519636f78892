/*
 * Carries a parsed command line over into ServerOptions and logs what was switched on.
 * applyOptions() builds a short-lived OptionApplier whose apply() runs one step per group of
 * options, in a fixed order, because later steps read settings that earlier ones wrote. A step
 * that refuses its value returns false, and that ends the whole run. parsePort() stands apart: it
 * checks the port and stores nothing.
 */
#include "program/CommandLine.h"

#include "base/FlightRecorder.h"
#include "base/Log.h"
#include "base/Profiling.h"
#include "base/ServerOptions.h"
#include "core/CaptureBackendNames.h"
#include "program/FlightStreamer.h"
#include "program/OptionArguments.h"
#include "program/OptionParsers.h"

#include <QCommandLineParser>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace Vonari {

namespace {

constexpr uint16_t kFlightStreamPort = 5898;

// Pairs a key map mode with its summary line. A mode without a row prints nothing.
struct KeyMapLine
{
    KeyMapMode mode;
    const char* text;
};

constexpr KeyMapLine kKeyMapLines[] = {
    {KeyMapMode::SwapMetaAlt, "enabled: keyswap (swap meta and alt)"},
    {KeyMapMode::CtrlToMeta,
     "enabled: keyswap (ctrl-to-meta: LCtrl->Meta, RCtrl->LCtrl, RAlt->RMeta)"},
    {KeyMapMode::CtrlToMetaClick,
     "enabled: keyswap (ctrl-to-meta+click: LCtrl->Meta, RAlt->LCtrl, RCtrl->LeftClick)"},
};

// Format and dithering are matched as a pair, which is why Rgb222 has two rows, one for each state
// of the dither flag.
struct ForceFormatLine
{
    ForceFormatChoice choice;
    const char* text;
};

constexpr ForceFormatLine kForceFormatLines[] = {
    {{ForceFormat::Rgb555, false}, "enabled: force 15-bit color (RGB555 in 16bpp)"},
    {{ForceFormat::Rgb222, false}, "enabled: force 6-bit color (RGB222 in 8bpp)"},
    {{ForceFormat::Rgb222, true},
     "enabled: force 6-bit color with Bayer dithering (RGB222 in 8bpp)"},
};

// There is no row for {false, false}, so scrolling that is not reversed prints no line.
struct ReversalLine
{
    ScrollReversal reversal;
    const char* text;
};

constexpr ReversalLine kReversalLines[] = {
    {{true, true}, "enabled: scroll inversion, BOTH vertical and horizontal"},
    {{true, false}, "enabled: scroll inversion, VERTICAL only"},
    {{false, true}, "enabled: scroll inversion, HORIZONTAL only"},
};

// The pointer to member lets one loop test all three flags. The order of the rows is the order of
// the letters in the log line.
struct GrayLetter
{
    bool GrayChannels::*channel;
    const char* letter;
};

constexpr GrayLetter kGrayLetters[] = {
    {&GrayChannels::red, "R"},
    {&GrayChannels::green, "G"},
    {&GrayChannels::blue, "B"},
};

// Stops at the first row that matches and prints nothing when none does, so leaving a state out of
// a table is how it stays silent.
template <typename Line, size_t N, typename Matches>
void printLineWhere(const Line (&lines)[N], Matches matches)
{
    for (const Line& line : lines) {
        if (matches(line)) {
            logOutput("%s", line.text);
            return;
        }
    }
}

// Holds references only, so the parser, the argument list and the options must outlive it.
// applyOptions() meets this by using a temporary within one expression.
class OptionApplier
{
public:
    OptionApplier(const QCommandLineParser& commandLine, const QStringList& seen,
                  ServerOptions& target)
        : parser(commandLine), arguments(seen), settings(target)
    {
    }

    bool apply();

private:
    bool isSet(OptionName option) const { return isOptionSet(parser, option); }

    void applyProfile();
    bool applyCaptureBackend();
    void applyDisplaySwitches();
    bool applyVideo();
    void printSummary() const;
    void applyVirtualCursor();
    void applyGrayMode();
    void applyScrolling();
    void applyProtocol();
    void applyLocalCursor();
    bool applyJpeg();
    void applyResize();
    void applyTestPattern();

    const QCommandLineParser& parser;
    const QStringList& arguments;
    ServerOptions& settings;
};

// The order matters: usb must be set before applyProtocol() reads it, and whatever printSummary()
// reports must be set before it runs. On false the settings are left partly written, and the
// flight streamer has already been started, since applyProfile() comes before the first step that
// can fail.
bool OptionApplier::apply()
{
    settings.usb = isSet(kUsbOption);
    if (settings.usb)
        logOutput("enabled: accessory mode");
    // The option is the opposite of the setting: the cursor is left out of the capture unless the
    // option is given.
    settings.hideCursorInCapture = !isSet(kShowCursorOption);
    // The option is kept for the command lines that give it; whoever gives it must not believe
    // that it guards the server.
    if (isSet(kAuthOption))
        logOutput("--auth: authentication is not available; every client is accepted without a "
                  "password");
    settings.nightMode = isSet(kNightModeOption);
    // Without the option nightPercent keeps the value it came with; nightMode tells whether it
    // counts.
    if (settings.nightMode)
        settings.nightPercent = parseNightMode(arguments);
    settings.keyMapMode = parseKeyMapMode(parser, arguments);
    // The switch reads as enabling, but the clipboard is shared unless it is given.
    settings.clipboardSync = !isSet(kClipboardOption);
    applyProfile();
    settings.hardwareDirtyRects = !isSet(kNoHardwareDirtyOption);
    if (!applyCaptureBackend())
        return false;
    settings.quantize = isSet(kQuantizeOption);
    applyDisplaySwitches();
    if (!applyVideo())
        return false;
    printSummary();
    applyVirtualCursor();
    applyGrayMode();
    applyScrolling();
    applyProtocol();
    applyLocalCursor();
    if (!applyJpeg())
        return false;
    // The check is given no settings, so all that comes back here is whether to go on.
    if (!parseFps(parser))
        return false;
    applyResize();
    applyTestPattern();
    return true;
}

void OptionApplier::applyProfile()
{
    settings.profile = isSet(kProfileOption);
    profilingEnabled = settings.profile;
    // The stream runs whether or not --profile is given, so a viewer can attach at any time.
    FlightStreamer::start(kFlightStreamPort);
    // The ring takes records only while it has a reader, and the report reads it: under
    // --profile the report is a reader for the whole run, viewer or none.
    if (profilingEnabled)
        FlightRecorder::instance().connectReader();
    // This labels the calling thread, so the name is right only while applyOptions() is called on
    // the main thread.
    FlightRecorder::nameThread("main");
}

bool OptionApplier::applyCaptureBackend()
{
    // Without the option captureBackend keeps its value, and printSummary() mentions it only if it
    // is not Auto.
    if (!isSet(kCaptureOption))
        return true;
    const QString name = optionValue(parser, kCaptureOption);
    // The temporary from toLatin1() lives to the end of the condition, so the pointer is good
    // during the call but must not be kept after it.
    if (parseCaptureBackend(name.toLatin1().constData(), settings.captureBackend))
        return true;
    logError("--capture: no such backend as \"%s\"; it is one of auto, dda, wgc, gdi, idd",
             qPrintable(name));
    return false;
}

void OptionApplier::applyDisplaySwitches()
{
    // Format and dithering are replaced together or not at all, so a pair never mixes old and new
    // values.
    if (isSet(kForceFormatOption)) {
        const ForceFormatChoice choice = parseForceFormat(arguments);
        settings.forceFormat = choice.format;
        settings.forceFormatDither = choice.dither;
    }
    settings.ignoreMiddleButton = isSet(kIgnoreMiddleMouseOption);
    settings.stickyKeys = isSet(kStickyKeysOption);
    settings.standaloneDisplay = isSet(kStandaloneDisplayOption);
    // Standalone implies the helper, so standaloneDisplay has to be assigned first. With the
    // standalone option alone both flags are true and the summary reads "enabled: display helper
    // (standalone)".
    settings.displayHelper = isSet(kDisplayHelperOption) || settings.standaloneDisplay;
}

bool OptionApplier::applyVideo()
{
    // Without the option the ceiling keeps its value, and the line logged below shows whichever
    // one is in force. A refused value returns before that line is printed.
    if (isSet(kVideoHzOption)) {
        const std::optional<int32_t> hz =
            integerWithin(optionValue(parser, kVideoHzOption), 15, 240);
        if (!hz) {
            logError("--video-hz must be between 15 and 240");
            return false;
        }
        settings.videoCeilingHz = *hz;
    }
    logOutput("video ceiling: %dHz over the network", settings.videoCeilingHz);
    settings.videoCodec = isSet(kVideoCodecOption);
    if (isSet(kVideoBitrateOption)) {
        const std::optional<int32_t> kbps =
            integerWithin(optionValue(parser, kVideoBitrateOption), 500, 100'000);
        if (!kbps) {
            logError("--video-bitrate must be between 500 and 100000");
            return false;
        }
        // The option is in kbit/s and the setting in bit/s: 500 becomes 500,000. The upper limit
        // of 100,000 becomes 100,000,000, which still fits in 32 signed bits. printSummary()
        // divides by 1000 to show the option's unit again.
        settings.videoBitrate = *kbps * 1000;
    }
    return true;
}

// Reads settings alone and never the parser, so a value assigned after this call would be missing
// from the summary. The steps that follow it in apply() log their own lines.
void OptionApplier::printSummary() const
{
    if (settings.videoCodec)
        logOutput("enabled: video codec (%d kbit/s)", settings.videoBitrate / 1000);
    if (!settings.hideCursorInCapture)
        logOutput("enabled: server-side cursor");
    if (settings.displayHelper)
        logOutput("enabled: display helper%s", settings.standaloneDisplay ? " (standalone)" : "");
    if (settings.nightMode)
        logOutput("enabled: night mode (%d%% brightness)", settings.nightPercent);
    // No step of this class sets this flag. stripColorMatrix() does, so it must have run on the
    // same options beforehand for the line to appear.
    if (settings.colorMatrixEnabled)
        logOutput("enabled: color matrix");
    printLineWhere(kKeyMapLines,
                   [this](const KeyMapLine& line) { return line.mode == settings.keyMapMode; });
    if (settings.clipboardSync)
        logOutput("enabled: clipboard");
    if (settings.quantize)
        logOutput("enabled: quantization (6-bit color depth, 64 shades)");
    printLineWhere(kForceFormatLines, [this](const ForceFormatLine& line) {
        return line.choice.format == settings.forceFormat
            && line.choice.dither == settings.forceFormatDither;
    });
    if (settings.ignoreMiddleButton)
        logOutput("enabled: ignore middle mouse button");
    if (settings.stickyKeys)
        logOutput("enabled: sticky keys");
    if (settings.captureBackend != CaptureBackend::Auto)
        logOutput("enabled: capture backend %s", captureBackendName(settings.captureBackend));
}

void OptionApplier::applyVirtualCursor()
{
    // Without the option the size and border are left alone too, not just the flag.
    if (!isSet(kVirtualCursorOption))
        return;
    const CursorBox box = parseVirtualCursor(arguments);
    settings.virtualCursor = true;
    settings.virtualCursorSize = box.size;
    settings.virtualCursorBorder = box.border;
    logOutput("enabled: virtual cursor with size=%d, border=%d", box.size, box.border);
}

void OptionApplier::applyGrayMode()
{
    if (!isSet(kGrayModeOption))
        return;
    const GrayChannels channels = parseGrayChannels(arguments);
    settings.grayMode = true;
    settings.grayRed = channels.red;
    settings.grayGreen = channels.green;
    settings.grayBlue = channels.blue;
    // Collects the chosen channels for the log line: red and blue give "R+B". With no channel
    // chosen the string stays empty.
    QByteArray letters;
    for (const GrayLetter& gray : kGrayLetters) {
        // The plain member access binds tighter than .*, so gray.channel is read first and then
        // picks the flag out of channels.
        if (!(channels.*gray.channel))
            continue;
        // The separator goes in only once a letter is there, so the text never starts or ends with
        // a plus.
        if (!letters.isEmpty())
            letters += '+';
        letters += gray.letter;
    }
    logOutput("enabled: grayscale (channels: %s)", letters.constData());
}

// Fine scrolling, wheel lines and reversal are handled independently, so one command line can set
// all three.
void OptionApplier::applyScrolling()
{
    if (isSet(kFineScrollingOption)) {
        const ScrollAmounts pixels = parseFineScrolling(arguments);
        settings.fineScroll = true;
        settings.fineScrollVertical = pixels.vertical;
        settings.fineScrollHorizontal = pixels.horizontal;
        // Equal amounts are logged as one number: 40 and 40 print "40 pixels per wheel event",
        // while 40 and 10 print both.
        if (pixels.vertical == pixels.horizontal)
            logOutput("enabled: fine scrolling (%d pixels per wheel event)", pixels.vertical);
        else
            logOutput("enabled: fine scrolling (%d pixels vertical, %d pixels horizontal)",
                      pixels.vertical, pixels.horizontal);
    }
    if (isSet(kWheelLinesOption)) {
        const ScrollAmounts lines = parseWheelLines(arguments);
        // No flag goes with these two, unlike fine scrolling. Without the option they simply keep
        // the values they had.
        settings.wheelLinesVertical = lines.vertical;
        settings.wheelLinesHorizontal = lines.horizontal;
        if (lines.vertical == lines.horizontal)
            logOutput("enabled: wheel scrolling %d lines per wheel event", lines.vertical);
        else
            logOutput("enabled: wheel scrolling %d lines vertical, %d lines horizontal",
                      lines.vertical, lines.horizontal);
    }
    // No isSet() test guards this, so both reversal flags are overwritten on every run, whatever
    // options held before.
    const ScrollReversal reversal = parseReverseScroll(parser, arguments);
    settings.reverseScrollVertical = reversal.vertical;
    settings.reverseScrollHorizontal = reversal.horizontal;
    printLineWhere(kReversalLines, [reversal](const ReversalLine& line) {
        return line.reversal.vertical == reversal.vertical
            && line.reversal.horizontal == reversal.horizontal;
    });
}

void OptionApplier::applyProtocol()
{
    // Kept apart from the setting so that the log can tell why the protocol is on. With USB alone
    // it prints the "implied by USB" line, with neither option the compatibility line, and with
    // the option itself given it prints nothing.
    const bool vo = isSet(kVoOption);
    settings.productProtocol = vo || settings.usb;
    if (!settings.productProtocol)
        logOutput("enabled: third-party client compatibility");
    else if (!vo)
        logOutput("enabled: Vo client protocol (implied by USB)");

    settings.invertUpdateMode = isSet(kInvertUpdateModeOption);
    // What the inversion means depends on the protocol: request-response with the Vo protocol,
    // push without it. productProtocol must therefore be settled before this text is chosen.
    if (settings.invertUpdateMode)
        logOutput("%s", settings.productProtocol
                              ? "enabled: request-response update mode (inverted from Vo default)"
                              : "enabled: constant (push) update mode (inverted from non-Vo "
                                "default)");
}

void OptionApplier::applyLocalCursor()
{
    const CursorPipeline pipeline = parseLocalCursor(parser, arguments);
    // The pipeline and the position broadcast are switched by the same flag, so they are on or off
    // together. All three fields are written even when the pipeline is off; only the log lines are
    // skipped.
    settings.cursorPipeline = pipeline.enabled;
    settings.richCursorLegacy = pipeline.richCursorLegacy;
    settings.cursorPositionBroadcast = pipeline.enabled;
    if (!pipeline.enabled)
        return;
    logOutput("%s", pipeline.richCursorLegacy ? "enabled: cursor (RichCursor legacy mode)"
                                              : "enabled: cursor");
    logOutput("enabled: cursor position broadcast");
}

// Stores each value as soon as it is accepted, so a refused chroma setting leaves the new quality
// in place. It logs no reason of its own for a refusal.
bool OptionApplier::applyJpeg()
{
    const std::optional<int32_t> quality = parseJpegQuality(parser, arguments);
    // This tests whether a value is present, not whether it is nonzero: a quality of 0 would pass.
    if (!quality)
        return false;
    settings.jpegQuality = *quality;
    const std::optional<ChromaSubsampling> chroma = parseChromaSubsampling(parser, arguments);
    if (!chroma)
        return false;
    settings.chromaThreshold = chroma->threshold;
    settings.chroma420 = chroma->chroma420;

    const TrellJpgMode trellJpg = parseTrellJpg(parser, arguments);
    settings.trellJpg = trellJpg.enabled;
    settings.trellJpgDebug = trellJpg.debug;
    if (trellJpg.enabled)
        logOutput("%s", trellJpg.debug ? "enabled: TrellJPG with DEBUG MODE" : "enabled: TrellJPG");
    return true;
}

void OptionApplier::applyResize()
{
    if (!isSet(kResizeOption))
        return;
    // The three values are stored as one request. For 1600x1200 with the cursor flag the log reads
    // "enabled: 1600x1200 resize cursor".
    const ResizeRequest resize = parseResize(arguments);
    settings.resizeWidth = resize.width;
    settings.resizeHeight = resize.height;
    settings.resizeCursor = resize.cursor;
    logOutput("enabled: %dx%d resize%s", resize.width, resize.height,
              resize.cursor ? " cursor" : "");
}

void OptionApplier::applyTestPattern()
{
    if (!isSet(kTestPatternOption))
        return;
    const PatternSize size = parseTestPattern(arguments);
    // The flag is set apart from the size, so the size fields alone do not say that a pattern was
    // asked for.
    settings.testPattern = true;
    settings.testPatternWidth = size.width;
    settings.testPatternHeight = size.height;
    logOutput("enabled: test pattern %dx%d", size.width, size.height);
}

} // namespace

bool applyOptions(const QCommandLineParser& parser, const QStringList& arguments,
                  ServerOptions& options)
{
    return OptionApplier(parser, arguments, options).apply();
}

// Gives only a verdict, so the caller has to read the number itself. The range leaves out 0, with
// which a bind would let the system pick the port, and ends at 65,535, the largest 16-bit value.
bool parsePort(const QCommandLineParser& parser)
{
    const QString value = optionValue(parser, kPortOption);
    if (integerWithin(value, 1, 65'535))
        return true;
    logError("Invalid port number: %s", qPrintable(value));
    return false;
}

} // namespace Vonari

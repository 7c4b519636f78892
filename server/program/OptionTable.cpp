/*
 * One constant table describes the server's options, and both public functions work from it.
 * addOptions turns the records into Qt options and has to run before parseArguments, which looks
 * options up by name. parseArguments copies the argument list, gives an empty value to options
 * that may go without one, and hands the copy to Qt's parser. An unreadable line, a version
 * request or a help request becomes an exit code; otherwise the result is empty and the values
 * stay in the parser for the caller to read. Nothing but the parser keeps state between the two
 * calls.
 */
#include "program/OptionTable.h"

#include "base/Log.h"
#include "base/OptionNames.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <array>

namespace Vonari {

namespace {

// A command whose value may be left out runs with an empty one, which it takes to mean the
// package beside the program.
enum class ValueNeed { required, optional };

// A record holds only views of string literals, owns no memory and needs no construction at run
// time, which is what lets the table be constexpr. The table's element count is written out and
// has to grow with each added record: too many records for the count do not compile, while too few
// can compile and leave blank records at the end, which addOptions would register like the others.
struct OptionRecord
{
    // Both names are written without dashes: addOptions passes them to Qt as they stand, and
    // spellsOptionalValueOption puts the two dashes before the long one itself. An option with no
    // short form leaves the short name empty, but the long name has to be present, since it is
    // registered without a check.
    OptionName name;
    const char* valueName; // empty for a switch
    // What value() returns while the option is absent; isSet() still answers false then. With no
    // port on the command line, value() gives "5901" and isSet() gives false, so code that has to
    // tell a typed 5901 from the default must ask isSet(). An empty string here means no default,
    // and value() is then empty too.
    const char* defaultValue;
    // Read as UTF-8, while the names, value name and default are read as Latin-1, so other
    // characters belong only here. A newline in the text starts a new line in the help's
    // description column.
    const char* help;
    // Has a use only beside a value name: on a switch, optional would make
    // withOptionalValuesFilled insert an empty string that Qt then counts as a positional
    // argument. With required, Qt's own rule stands: the option as the last argument fails the
    // parse, and one followed by another option takes that option as its value, so --fps
    // --usb-probe gives fps the value "--usb-probe".
    ValueNeed valueNeed = ValueNeed::required;
};

QString latin1(std::string_view text)
{
    // The length goes along because a string_view need not end in a null character; without it Qt
    // would read on until it met one.
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// In registration order, which is also the order of the help text. Several switches take
// optional words after them; those stay positional arguments, found later in the raw list.
constexpr std::array<OptionRecord, 49> kOptionTable{{
    {kPortOption, "port", "5901",
     "Port to listen on (default: 5901)"},
    {kUsbOption, "", "",
     "Enable USB accessory mode (libusb + AOA) in addition to TCP"},
    {kAuthOption, "", "",
     "Enable authentication (coming soon)"},
    {kVirtualCursorOption, "", "",
     "Virtual cursor mode - hide real cursor, composite a virtual one.\n"
     "Optional: -c [box_size] [border_size] (defaults: 3 1)\n"
     "Sizes are in logical pixels, scaled by retina factor"},
    {kShowCursorOption, "", "",
     "Show the server-side cursor in the screen capture, instead of using local cursor.\n"},
    {kLocalCursorOption, "", "",
     "Configure CursorWithAlpha -> RichCursor fallback pipeline.\n"
     "  -b              : No cursor pipeline (cursor visible in captures)\n"
     "  -b !            : Force RichCursor encoding (legacy mode)\n"
     "  (no -b)         : Use CursorWithAlpha if client supports it, fallback to RichCursor (default behavior)\n"
     "Note: Use -i to hide cursor in captures for performance when client renders its own cursor."},
    {kNightModeOption, "", "",
     "Night mode - dim display brightness.\n"
     "Optional: -n [percent] where percent is 1-100 (default 50).\n"
     "Examples: -n (50% brightness), -n 64 (64% brightness), -n 25 (25% brightness)"},
    {kGrayModeOption, "", "",
     "Gray mode - force grayscale conversion.\n"
     "Optional: -g [channels] where channels can be r, g, b or any combination\n"
     "Examples: -g (all channels, default gray), -g r (red-only), -g g b (cyan)"},
    {kColorMatrixOption, "", "",
     "Color matrix - apply a custom 5x5 color transform (rows: input R, G, B, A, constant).\n"
     "Provide 25 numbers after the flag, row by row (left to right).\n"
     "Example, an inverted dark preset:\n"
     "  -N 0.50 -0.78 -0.78 0.00 0.00 -0.56 0.72 -0.56 0.00 0.00 -0.94 -0.94 0.34 0.00 0.00 0.00 0.00 0.00 1.00 0.00 1.00 1.00 1.00 0.00 1.00\n"
     "Shorthand: -N <percent> applies a simple dimming matrix (fractional allowed),\n"
     "e.g. -N 64 (64% brightness), -N 75.3 (75.3% brightness).\n"
     "Per-channel dim: -N <R> <G> <B>, e.g. -N 64 50.2 57.523\n"
     "3x3 mix (percentages, per output channel): -N 25 25 25 15 15 15 0 0 0"},
    {kFineScrollingOption, "", "",
     "Fine scrolling mode - use pixel-based scrolling on macOS (default: 30 pixels per wheel event).\n"
     "Optional: -f [vertical_px] [horizontal_px] to customize scroll distance\n"
     "Examples: -f 50 (50px both), -f 100 50 (100px vertical, 50px horizontal)\n"
     "Note: Some apps scroll faster with pixel-based scrolling, adjust as needed."},
    {kWheelLinesOption, "", "",
     "Wheel scrolling lines - customize line-based scrolling (default: 3 lines per event).\n"
     "Optional: -w alone = 1 line, -w [vertical] [horizontal] = custom amounts\n"
     "Examples: -w 5 (5 lines both), -w 3 5 (3 vertical, 5 horizontal)"},
    {kReverseScrollOption, "", "",
     "Reverse scroll direction.\n"
     "Optional: -r alone = reverse vertical only\n"
     "          -r h = reverse horizontal only\n"
     "          -r vh or -r hv = reverse both"},
    {kKeyMapOption, "", "",
     "Configure modifier key mapping.\n"
     "  -k              : Do not swap Windows and Alt keys\n"
     "  -k !            : Ctrl-to-Meta mode (LCtrl->Super, RCtrl->LCtrl, RAlt->RSuper)\n"
     "  -k @            : Ctrl-to-Meta+Click mode (LCtrl->Super, RAlt->LCtrl, RCtrl->Left Click)"},
    {kStickyKeysOption, "", "",
     "Enable Sticky Keys emulation for one-handed use and thumb keyboards.\n"
     "Modifier keys (Shift, Ctrl, Windows, Alt) lock when pressed, and unlock\n"
     "when pressed again or when any non-modifier key is pressed.\n"
     "Locked modifiers apply to both keyboard and mouse events."},
    {kIgnoreMiddleMouseOption, "", "",
     "Ignore all middle mouse button events.\n"
     "Useful for pointing stick input devices where the middle mouse button\n"
     "is reserved for scrolling by the client's operating system."},
    {kClipboardOption, "", "",
     "Enable clipboard synchronization between client and server"},
    {kProfileOption, "", "",
     "Print where each frame's time goes - acquire, reduce, readback, damage,\n"
     "convert, encode, write - as a mean/p50/p95/max distribution every five\n"
     "seconds, with the frame rate and wire throughput beside it. Reporting\n"
     "stops when frames stop, so a quiet log means a quiet session rather than\n"
     "a broken counter."},
    {kNoHardwareDirtyOption, "", "",
     "Windows: diff the whole frame on the CPU to find what changed, instead of\n"
     "letting DXGI Desktop Duplication say. The hardware rects are used by\n"
     "default and are refused on any anomaly, so this is for pinning a\n"
     "suspected driver bug rather than for ordinary use."},
    {kOsDamageOption, "", "",
     "macOS: believe the compositor's dirty rectangles instead of working out\n"
     "what changed ourselves. Off by default because any fullscreen overlay - a\n"
     "dimmer, a warmth tint, a screenshot tool holding a preview - makes macOS\n"
     "report that overlay's whole extent dirty every frame whether or not\n"
     "anything moved, which costs the session its idle state. Turn it on to\n"
     "compare on a machine where the compositor is behaving."},
    {kAppleScaleOption, "", "",
     "macOS: let the capture API shrink the desktop instead of using our Metal\n"
     "reducer. Off by default because our path is faster on the HiDPI virtual\n"
     "display and produces repeatable pixels for exact idle detection."},
    {kCaptureOption, "backend", "auto",
     "Which way of getting the screen to use.\n"
     "  auto (default)  : the best one this machine has\n"
     "  dda             : Desktop Duplication; Windows 8 and later\n"
     "  wgc             : Windows.Graphics.Capture; Windows 10 1903 and later\n"
     "  gdi             : blit the screen; the only one Windows 7 has\n"
     "  idd             : the virtual display driver's own frames, already at\n"
     "                    the tablet's size and with the compositor's damage\n"
     "Naming one forces it, which is how a path gets exercised on a machine\n"
     "that would not otherwise choose it - the Windows 7 blit on a Windows 11\n"
     "desktop, say. A forced choice is never silently substituted: if it\n"
     "cannot start, the server says so and stops."},
    {kQuantizeOption, "", "",
     "Quantize mode - reduce colors to 6-bit depth (64 shades) for testing.\n"
     "Works with 24-bit RGB and 8-bit grayscale (255,0,0) modes only.\n"
     "Helps test if stuttering is from color depth vs conversion overhead."},
    {kForceFormatOption, "", "",
     "Force reduced pixel format for third-party clients.\n"
     "  -Q              : 15-bit color (5-5-5 RGB in 16bpp wire format)\n"
     "  -Q !            : 6-bit color (2-2-2 RGB in 8bpp wire format)\n"
     "  -Q @           : 6-bit color with Bayer dithering (better gradients/photos)\n"
     "Overrides the server's advertised format and any client-requested format."},
    {kJpegQualityOption, "quality", "0",
     "JPEG quality level (1-100).\n"
     "  -j 80           : Fixed quality 80% (overrides client preference)\n"
     "  (no -j)         : Use client's preferred quality"},
    {kChromaSubsamplingOption, "", "",
     "Control JPEG chroma subsampling.\n"
     "  -s              : Always enable 4:2:2 chroma subsampling\n"
     "  -s !            : Always enable 4:2:0 chroma subsampling\n"
     "  -s <threshold>  : Disable chroma subsampling when quality >= threshold (uses 4:2:2)\n"
     "  -s ! <threshold>: Disable chroma subsampling when quality >= threshold (uses 4:2:0)\n"
     "  (no -s)         : Always disable chroma subsampling (no chroma subsampling)"},
    {kTrellJpgOption, "", "",
     "Configure TrellJPG, Vonari's dynamic per-rect adaptive quality engine.\n"
     "Analyzes each rectangle's color complexity and automatically adjusts:\n"
     "  - JPEG quality (60-95 based on complexity)\n"
     "  - Chroma subsampling (4:4:4, 4:2:2, or 4:2:0 based on complexity)\n"
     "  (no -y)         : Enable TrellJPG\n"
     "  -y !            : Enable TrellJPG with debug mode\n"
     "  -y              : Disable TrellJPG\n"
     "Remains fully standards-compliant JPEG for maximum client compatibility."},
    {kVoOption, "", "",
     "Enable length prefix optimizations for JPEG and TrellJPEG encodings.\n"
     "Note that this flag breaks compatibility with some third-party VNC clients.\n"},
    {kInvertUpdateModeOption, "", "",
     "Invert the framebuffer update mode.\n"
     "Default: Vo mode uses constant (push) updates, non-Vo mode uses request-response.\n"
     "With -C: Vo mode uses request-response, non-Vo mode uses constant (push) updates."},
    {kDisplayHelperOption, "", "",
     "Create a virtual display when a client connects, release it when the\n"
     "last one leaves. The primary display is mirrored to it by default."},
    {kStandaloneDisplayOption, "", "",
     "Create the virtual display immediately, without waiting for a client."},
    {kVideoHzOption, "hz", "",
     "Fastest video may be composed and sent over the network, in Hz\n"
     "(default 90). The rate used is the client's panel rate divided by\n"
     "a whole number, so this is a ceiling rather than the rate itself.\n"
     "The pointer always runs at the panel rate. USB ignores this."},
    {kVideoCodecOption, "", "",
     "Describe the screen as one inter-coded video frame rather than as\n"
     "tiles. Four to six times smaller on scrolling text, which is the\n"
     "only content the tile coder cannot get under, at the cost of being\n"
     "lossy and of always sending the whole screen. Needs a client with a\n"
     "software decoder; without one this is ignored and tiles are sent."},
    {kVideoBitrateOption, "kbps", "",
     "What the video coder may spend, in kilobits per second\n"
     "(default 6000). Sized against the link rather than the picture:\n"
     "a stream that stays inside a share of what the air carries cannot\n"
     "build the send queue that shows up as a lurch."},
    {kInstallDriverOption, "inf", "",
     "Create the virtual display device and bind the given driver package\n"
     "to it. Requires administrator rights; run once by the installer."},
    {kRepairDriverOption, "", "",
     "Restart the virtual display device, for when it is installed but\n"
     "not running. Requires administrator rights."},
    {kUninstallDriverOption, "inf", "",
     "Remove the virtual display device, and the driver package it was\n"
     "installed from if the INF is given. Requires administrator rights.",
     ValueNeed::optional},
    {kUsbProbeOption, "", "",
     "Report every USB device, its interfaces and endpoints, what driver\n"
     "is bound to each, and the result of opening and claiming the AOA\n"
     "accessory interface. Prints a diagnosis and exits without starting\n"
     "a server. Exit 0 nothing wrong, 1 cannot probe, 2 fault diagnosed."},
    {kUsbProbeReadonlyOption, "", "",
     "Like --usb-probe, but does not open or claim anything."},
    {kUsbBenchOption, "seconds", "10",
     "Measure the cable: round-trip latency and bulk throughput, with no\n"
     "capture or encoder in the way. Needs the KV-4 app connected, and\n"
     "answers whether a slow picture is the link or the encoder."},
    {kUsbBenchFrameOption, "kib", "256",
     "Bulk frame size for --usb-bench, in KiB."},
    {kUsbDebugOption, "level", "1",
     "USB log detail: 0 faults only, 1 state changes (default), 2 every\n"
     "transfer plus libusb's own logging."},
    {kInstallUsbDriverOption, "inf", "",
     "Bind WinUSB to the KV-4's accessory interface, without which libusb\n"
     "cannot open it on Windows. Stages the package and binds it to the\n"
     "device if one is connected. Requires administrator rights.",
     ValueNeed::optional},
    {kUninstallUsbDriverOption, "inf", "",
     "Remove the accessory WinUSB package from the driver store.\n"
     "Requires administrator rights.",
     ValueNeed::optional},
    {kStopOption, "", "",
     "Ask a running server on this desktop to shut down cleanly, and\n"
     "wait for it to finish. Always use this rather than killing the\n"
     "process, which strands the KV-4's USB interface until the cable\n"
     "is unplugged."},
    {kTestPatternOption, "", "",
     "Use test pattern instead of real screen capture.\n"
     "Usage: -T [width]x[height] (default: 800x600)\n"
     "Example: -T 1920x1080"},
    {kFpsOption, "fps", "",
     "Lock capture frame rate to specified FPS.\n"
     "Usage: --fps <fps>\n"
     "Examples: --fps 30 (30 FPS), --fps 60 (60 FPS)\n"
     "Default: Use system default frame rate (typically 60 FPS)"},
    {kResizeOption, "", "",
     "Scale capture output to specified dimensions.\n"
     "Usage: -R [width] [height]\n"
     "Examples: -R 1600 900, -R (uses default 1584x1184)\n"
     "macOS will scale the screen capture to fit these dimensions."},
    {kIpcOption, "path", "",
     "IPC socket path for communication with tray application.\n"
     "Used internally when launched by the Vonari tray application."},
    {kSetupModeOption, "", "",
     "Initial setup mode - defer beacon and server start until commanded via IPC.\n"
     "Used internally during first-run permission setup."},
}};

// Tells whether one raw argument is the long spelling of an option that may go without its value.
// The comparison is exact and case-sensitive, so --name=value does not match, and need not: its
// value is already attached, and an empty one added after it would turn into a stray positional
// argument.
bool spellsOptionalValueOption(const QString& element)
{
    for (const OptionRecord& record : kOptionTable) {
        // The cheap test comes first, so the strings are built only for the few optional records
        // and not for the whole table.
        if (record.valueNeed == ValueNeed::optional
            && element == QLatin1String("--") + latin1(record.name.longName))
            return true;
    }
    return false;
}

// Qt's parser knows no optional values: an option that may go without one and is followed by
// nothing, or by another option, is given an empty value before the parser reads the line.
QStringList withOptionalValuesFilled(const QStringList& arguments)
{
    // Builds a new list and leaves the caller's untouched. If --opt stands for an option with an
    // optional value, then program, --opt, -c becomes program, --opt, "", -c, while program,
    // --opt, a.inf is copied as it is. Without the empty string Qt would take -c as the value of
    // --opt, and -c would no longer count as set.
    QStringList filled;
    filled.reserve(arguments.size());
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        filled.append(arguments[i]);
        // A leading dash is all that marks the next argument as an option, so a value that itself
        // begins with a dash has to be written as --name=value. An empty argument has no dash and
        // counts as the value, so no second one is added. The bounds test has to come first,
        // because the last argument has no successor to index.
        const bool valueFollows = i + 1 < arguments.size() && !arguments[i + 1].startsWith('-');
        // Element 0 is the program's name, which Qt's parser skips, so it is never matched against
        // the options.
        if (i > 0 && !valueFollows && spellsOptionalValueOption(arguments[i]))
            filled.append(QString());
    }
    return filled;
}

} // namespace

// Meant to run once on a fresh parser. Qt refuses a whole option, with just a warning, when one of
// its names is already registered, and the result of addOption is not looked at here. Names must
// therefore be unique across the table and differ from those that the help and version options
// have taken first, such as h and v.
void addOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("Vonari server"));
    parser.addHelpOption();
    parser.addVersionOption();
    for (const OptionRecord& record : kOptionTable) {
        // Qt lists the names in this order, so the help shows the short form before the long one.
        // An empty short name is left out because Qt does not accept empty option names.
        QStringList names;
        if (!record.name.shortName.empty())
            names << latin1(record.name.shortName);
        names << latin1(record.name.longName);
        // An empty value name makes the option a switch: Qt then leaves the argument after it
        // alone, as a positional one. With a value name, Qt takes the next argument as the value.
        parser.addOption(QCommandLineOption(names, QString::fromUtf8(record.help),
                                            QString::fromLatin1(record.valueName),
                                            QString::fromLatin1(record.defaultValue)));
    }
}

std::optional<int> parseArguments(QCommandLineParser& parser, const QStringList& arguments)
{
    const QStringList filled = withOptionalValuesFilled(arguments);
    // parse() only fills the parser and reports failure, where process() would print and end the
    // program by itself. That lets the messages go through the log and the exit code go back to
    // the caller. Errors come first, so a line holding both an unknown option and --help gives the
    // error and 1, not the help.
    if (!parser.parse(filled)) {
        logError("%s: %s", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(parser.errorText()));
        return 1;
    }
    // Tested before help, so a line asking for both prints only the version.
    if (parser.isSet(QStringLiteral("version"))) {
        logOutput("%s %s", qPrintable(QCoreApplication::applicationName()),
                  qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QString help = parser.helpText();
        // Its last newline is the log's to write.
        help.chop(1);
        // The text is passed as an argument and not as the format, because it contains percent
        // signs, as in "Fixed quality 80%", which would be read as conversions.
        logOutput("%s", qPrintable(help));
        return 0;
    }
    // The full listing adds Qt's own options, which only Qt's parser knows; it prints them and
    // ends the process.
    if (parser.isSet(QStringLiteral("help-all")))
        parser.process(filled);
    // An empty result, unlike 0, means that the process goes on. The inserted empty values are
    // then in the parser but not in the caller's list, which still holds the words as typed.
    return std::nullopt;
}

} // namespace Vonari

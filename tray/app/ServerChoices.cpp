/*
 * Reads the tray's stored server settings, turns them into the server's command line and stores
 * new ones. Getters and arguments() go to the settings store at each call, so a command line built
 * after apply() has what was just stored. apply() compares the new values with the old, writes
 * them, and then says by signal what follows: a refresh, a new text style, a restart. The only
 * state of its own is the list of extra arguments.
 */
#include "app/ServerChoices.h"

#include "app/DisplayRequests.h"
#include "base/OptionNames.h"
#include "common/TraySettings.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace Vonari {

namespace {

// The panel's capture size is resized with the "!" variant.
constexpr char kResizeExactly[] = "!";
// The virtual cursor's box and border.
constexpr char kCursorBox[] = "25";
constexpr char kCursorBorder[] = "1";
constexpr char kForced[] = "!";
constexpr char kRedChannel[] = "r";
constexpr char kBothDirections[] = "vh";
constexpr char kHorizontalOnly[] = "h";

// An option as the server's table registers it: its one-letter form when it has one.
QString flag(const OptionName& option)
{
    // With a short name "p" this gives "-p"; with no short name and a long name "port" it gives
    // "--port".
    const bool letter = !option.shortName.empty();
    const std::string_view name = letter ? option.shortName : option.longName;
    return QString::fromLatin1(letter ? "-" : "--")
         + QString::fromLatin1(name.data(), qsizetype(name.size()));
}

} // namespace

// Keeps a reference, so the settings must outlive this object.
ServerChoices::ServerChoices(TraySettings& settings, QObject* parent)
    : QObject(parent), m_settings(settings)
{
}

int ServerChoices::port() const
{
    return m_settings.choices().serverPort;
}

int ServerChoices::trellJPG() const
{
    // The one switch handed out as a number: 1 for on, 0 for off.
    return m_settings.choices().serverTrellJpg ? 1 : 0;
}

bool ServerChoices::videoCodec() const
{
    return m_settings.choices().serverVideoCodec;
}

bool ServerChoices::forceRichCursor() const
{
    return m_settings.choices().cursorForceRich;
}

bool ServerChoices::compatibilityMode() const
{
    return m_settings.choices().serverCompatibilityMode;
}

bool ServerChoices::altBigText() const
{
    return m_settings.choices().serverAltBigText;
}

bool ServerChoices::serverSideCursor() const
{
    return m_settings.choices().cursorServerSide;
}

bool ServerChoices::crosshair() const
{
    return m_settings.choices().cursorCrosshair;
}

bool ServerChoices::appleScale() const
{
    return m_settings.choices().captureAppleScale;
}

bool ServerChoices::grayscale() const
{
    return m_settings.choices().colorGrayscale;
}

bool ServerChoices::grayscaleRed() const
{
    return m_settings.choices().colorGrayscaleRed;
}

bool ServerChoices::swapModifiers() const
{
    return m_settings.choices().inputSwapModifiers;
}

bool ServerChoices::clipboard() const
{
    return m_settings.choices().inputClipboard;
}

bool ServerChoices::stickyKeys() const
{
    return m_settings.choices().inputStickyKeys;
}

bool ServerChoices::fineScrolling() const
{
    return m_settings.choices().inputFineScrolling;
}

bool ServerChoices::scrollInvertY() const
{
    return m_settings.choices().inputScrollInvertY;
}

bool ServerChoices::scrollInvertX() const
{
    return m_settings.choices().inputScrollInvertX;
}

// Some options take their value as the next argument, so such pairs have to stay together. Not
// every setting adds its option when on: serverTrellJpg, inputSwapModifiers and inputClipboard add
// theirs when switched off.
QStringList ServerChoices::arguments(const QString& ipcName, bool setupMode) const
{
    const TrayChoices& c = m_settings.choices();
    QStringList arguments;
    // Compatibility mode drops this whole group, not only the capture size.
    if (!c.serverCompatibilityMode) {
        arguments << flag(kVoOption) << flag(kResizeOption)
                  << QString::number(DisplayRequests::kCaptureWidth)
                  << QString::number(DisplayRequests::kCaptureHeight) << kResizeExactly
                  << flag(kUsbOption);
    }
    if (!c.serverTrellJpg)
        arguments << flag(kTrellJpgOption);
    if (c.serverVideoCodec)
        arguments << flag(kVideoCodecOption);
    if (c.cursorCrosshair)
        arguments << flag(kVirtualCursorOption) << kCursorBox << kCursorBorder;
    if (c.cursorForceRich)
        arguments << flag(kLocalCursorOption) << kForced;
    if (c.cursorServerSide)
        arguments << flag(kShowCursorOption);
    // Red alone is enough to add the gray mode option, because "r" would otherwise stand without
    // the option it belongs to.
    if (c.colorGrayscale || c.colorGrayscaleRed)
        arguments << flag(kGrayModeOption);
    if (c.colorGrayscaleRed)
        arguments << kRedChannel;
    if (!c.inputSwapModifiers)
        arguments << flag(kKeyMapOption);
    if (!c.inputClipboard)
        arguments << flag(kClipboardOption);
    if (c.inputStickyKeys)
        arguments << flag(kStickyKeysOption);
    if (c.inputFineScrolling)
        arguments << flag(kFineScrollingOption);
    // The server reads vertical reversal from "-r" with nothing after it.
    if (c.inputScrollInvertX || c.inputScrollInvertY)
        arguments << flag(kReverseScrollOption);
    // Both directions give "vh" after the option, horizontal alone gives "h", and vertical alone
    // adds nothing. The option added next in every case keeps a bare "-r" from being followed by a
    // stray value.
    if (c.inputScrollInvertX)
        arguments << (c.inputScrollInvertY ? kBothDirections : kHorizontalOnly);
    arguments << flag(kDisplayHelperOption) << flag(kPortOption) << QString::number(c.serverPort)
              << flag(kIpcOption) << ipcName;
    if (setupMode)
        arguments << flag(kSetupModeOption);
    // The extras come after all the options built here, unchanged.
    arguments << m_engineExtras;
    return arguments;
}

// The bool parameters are positional and their order differs from the table's, so a new setting
// has to be placed with care in the header, here and at the callers. altBigText is handled apart
// from the table because it changes the text style and asks for no restart.
void ServerChoices::apply(int port, bool trellJPG, bool videoCodec, bool forceRichCursor,
                          bool crosshair, bool compatibilityMode, bool serverSideCursor,
                          bool grayscale, bool grayscaleRed, bool swapModifiers, bool clipboard,
                          bool stickyKeys, bool fineScrolling, bool scrollInvertY,
                          bool scrollInvertX, bool altBigText, bool appleScale)
{
    // A row ties a stored key to its field and new value, so the comparison and the write below
    // work from the same list.
    struct Switch
    {
        const char* key;
        bool TrayChoices::*field;
        bool value;
    };
    // In the order they are stored; each one changes the server's run.
    const Switch switches[] = {
        {"server/trellJPG", &TrayChoices::serverTrellJpg, trellJPG},
        {"server/videoCodec", &TrayChoices::serverVideoCodec, videoCodec},
        {"cursor/forceRich", &TrayChoices::cursorForceRich, forceRichCursor},
        {"server/compatibilityMode", &TrayChoices::serverCompatibilityMode, compatibilityMode},
        {"cursor/serverSide", &TrayChoices::cursorServerSide, serverSideCursor},
        {"cursor/crosshair", &TrayChoices::cursorCrosshair, crosshair},
        {"color/grayscale", &TrayChoices::colorGrayscale, grayscale},
        {"color/grayscaleRed", &TrayChoices::colorGrayscaleRed, grayscaleRed},
        {"input/swapModifiers", &TrayChoices::inputSwapModifiers, swapModifiers},
        {"input/clipboard", &TrayChoices::inputClipboard, clipboard},
        {"input/stickyKeys", &TrayChoices::inputStickyKeys, stickyKeys},
        {"input/fineScrolling", &TrayChoices::inputFineScrolling, fineScrolling},
        {"input/scrollInvertY", &TrayChoices::inputScrollInvertY, scrollInvertY},
        {"input/scrollInvertX", &TrayChoices::inputScrollInvertX, scrollInvertX},
        {"capture/appleScale", &TrayChoices::captureAppleScale, appleScale},
    };

    // Taken before the write, which would make the two equal.
    const bool textStyleChanged = altBigText != m_settings.choices().serverAltBigText;
    m_settings.writeFlag("server/altBigText", &TrayChoices::serverAltBigText, altBigText);

    const TrayChoices& stored = m_settings.choices();
    // Also decided before the new values are written. With port 5901 stored, applying 5902 is
    // enough for a restart, and so is a single switch that differs. Applying unchanged values asks
    // for none.
    const bool restart =
        port != stored.serverPort || std::any_of(std::begin(switches), std::end(switches),
                                                 [&stored](const Switch& s) {
                                                     return stored.*s.field != s.value;
                                                 });

    // Not mended here: a port out of range reaches this run's server, and the store mends it
    // when it next loads.
    m_settings.write("server/port", &TrayChoices::serverPort, port);
    for (const Switch& s : switches)
        m_settings.writeFlag(s.key, s.field, s.value);

    emit settingsChanged();
    // The local bool hides the signal of the same name, hence this-> below.
    if (textStyleChanged)
        emit this->textStyleChanged();
    // Comes last, so that everything is stored and the other signals are out before anyone acts on
    // the restart.
    if (restart)
        emit restartWanted();
}

} // namespace Vonari

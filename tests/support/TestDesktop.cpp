/*
 * Shapes the simulated Windows desktop that a test runs on, through registry values and simulator
 * settings. A TestDesktop redirects the simulator's namespace root to a temporary folder for its
 * lifetime. The setters keep nothing in the object, and the destructor itself puts back only the
 * root, not the build, high contrast, system colours or composition. Telling an object about a
 * change is a separate step, sendThemeChange.
 */
#include "support/TestDesktop.h"

#include <QCoreApplication>
#include <QEvent>

#include <sim/DesktopComposition.h>
#include <sim/Machine.h>
#include <sim/Modules.h>
#include <sim/Registry.h>
#include <sim/SysColors.h>
#include <sim/SystemParameters.h>
#include <sim/WindowsVersion.h>
#include <windows.h>

#include <utility>

namespace Vonari {

namespace {

constexpr char16_t kPersonalizeKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr char16_t kAccentKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Accent";
constexpr char16_t kDwmKey[] = u"Software\\Microsoft\\Windows\\DWM";

// 0x00BBGGRR, as the system keeps colours.
DWORD colourRef(const QColor& colour)
{
    // Red 0x20, green 0x40 and blue 0x60 give 0x00604020.
    return DWORD(colour.red()) | DWORD(colour.green()) << 8 | DWORD(colour.blue()) << 16;
}

} // namespace

void setBuild(uint32_t build)
{
    if (build == 0)
        sim::removeExport(u"ntdll.dll", "RtlGetVersion");
    else
        sim::setWindowsBuild(build);
}

// The earlier root is read in the initialiser list, before the body replaces it.
TestDesktop::TestDesktop() : m_earlierRoot(sim::namespaceRoot())
{
    sim::setNamespaceRoot(m_root.path().toStdString());
}

TestDesktop::~TestDesktop()
{
    // Runs before the members are destroyed, so the simulator has left the temporary folder by the
    // time it is deleted.
    sim::setNamespaceRoot(m_earlierRoot);
}

void TestDesktop::setAppsLight(bool light)
{
    sim::setRegistryDword(HKEY_CURRENT_USER, kPersonalizeKey, u"AppsUseLightTheme", light ? 1 : 0);
}

void TestDesktop::setTaskbarLight(bool light)
{
    sim::setRegistryDword(HKEY_CURRENT_USER, kPersonalizeKey, u"SystemUsesLightTheme",
                          light ? 1 : 0);
}

void TestDesktop::setAccentBytes(std::string_view bytes)
{
    sim::setRegistryBinary(HKEY_CURRENT_USER, kAccentKey, u"AccentPalette", bytes);
}

void TestDesktop::setSystemAccent(const QColor& accent)
{
    // The top byte is the alpha, which colourRef leaves at zero.
    sim::setRegistryDword(HKEY_CURRENT_USER, kDwmKey, u"AccentColor",
                          0xFF000000u | colourRef(accent));
}

void TestDesktop::setHighContrast(const SystemColours& colours)
{
    sim::setHighContrast(true);
    const std::pair<int, QColor> elements[] = {
        {COLOR_WINDOW, colours.window},         {COLOR_WINDOWTEXT, colours.text},
        {COLOR_GRAYTEXT, colours.disabledText}, {COLOR_BTNFACE, colours.buttonFace},
        {COLOR_HIGHLIGHT, colours.selection},   {COLOR_HIGHLIGHTTEXT, colours.selectionText},
    };
    for (const auto& [element, colour] : elements) {
        // A default QColor is invalid, so a caller that names only window changes COLOR_WINDOW and
        // no other element.
        if (colour.isValid())
            sim::setSysColor(element, colourRef(colour));
    }
}

void TestDesktop::setComposition(bool on)
{
    sim::setCompositionEnabled(on);
}

void TestDesktop::setTransparency(bool on)
{
    sim::setRegistryDword(HKEY_CURRENT_USER, kPersonalizeKey, u"EnableTransparency", on ? 1 : 0);
}

std::string TestDesktop::accentRecord(const QList<QColor>& colours)
{
    std::string bytes;
    for (const QColor& colour : colours) {
        bytes += static_cast<char>(colour.red());
        bytes += static_cast<char>(colour.green());
        bytes += static_cast<char>(colour.blue());
        // The fourth byte keeps the record at four bytes a colour, so two colours give 8. The
        // string carries its length, so zero bytes do not cut it short.
        bytes += '\0';
    }
    return bytes;
}

void TestDesktop::sendThemeChange(QObject* receiver)
{
    QEvent event(QEvent::ThemeChange);
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack.
    QCoreApplication::sendEvent(receiver, &event);
}

} // namespace Vonari

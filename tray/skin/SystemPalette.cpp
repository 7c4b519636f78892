/*
 * Reads the user's colours straight from Windows on each call and keeps nothing between calls: one
 * function fills a palette from a table of system colours, the other takes the accent from the
 * registry.
 */
#include "skin/SystemPalette.h"

#include "base/WideString.h"

#include <windows.h>
#include <winreg.h>
#include <winuser.h>

namespace Vonari {

namespace {

struct PaletteSource
{
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    int element;
};

// Order matters: a row for All writes the Disabled group too, so the two Disabled rows must stay
// after those for All.
constexpr PaletteSource kPaletteSources[] = {
    {QPalette::All, QPalette::Window, COLOR_WINDOW},
    {QPalette::All, QPalette::Base, COLOR_WINDOW},
    {QPalette::All, QPalette::Button, COLOR_BTNFACE},
    {QPalette::All, QPalette::WindowText, COLOR_WINDOWTEXT},
    {QPalette::All, QPalette::Text, COLOR_WINDOWTEXT},
    {QPalette::All, QPalette::Highlight, COLOR_HIGHLIGHT},
    {QPalette::All, QPalette::HighlightedText, COLOR_HIGHLIGHTTEXT},
    {QPalette::Disabled, QPalette::WindowText, COLOR_GRAYTEXT},
    {QPalette::Disabled, QPalette::Text, COLOR_GRAYTEXT},
};

// 0x00BBGGRR, as the system keeps colours.
QColor fromColourRef(DWORD colour)
{
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

} // namespace

QPalette systemPalette()
{
    QPalette palette;
    for (const PaletteSource& source : kPaletteSources)
        palette.setColor(source.group, source.role, fromColourRef(GetSysColor(source.element)));
    return palette;
}

QColor systemAccentColour()
{
    // 0xAABBGGRR.
    DWORD accent = 0;
    DWORD size = sizeof accent;
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, W("Software\\Microsoft\\Windows\\DWM"), W("AccentColor"),
                     RRF_RT_REG_DWORD, nullptr, &accent, &size);
    if (status != ERROR_SUCCESS || (accent >> 24) == 0)
        return fromColourRef(GetSysColor(COLOR_HIGHLIGHT));
    // Drops the alpha byte so that a plain COLORREF is left: 0xFFD47800 becomes 0x00D47800, which
    // is red 0x00, green 0x78, blue 0xD4.
    return fromColourRef(accent & 0x00FFFFFF);
}

} // namespace Vonari

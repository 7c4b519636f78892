#pragma once

#include <QColor>
#include <QPalette>

namespace Vonari {

// The user's colours where the system keeps them, read afresh on every call. The application's
// palette cannot stand for them: the winui App skin writes its own colours there, and would read
// them back as the user's. Under Qt's palette roles: Window and Base the window colour, Button
// the button face, WindowText (and Text) the window text, WindowText of the Disabled group the
// disabled text, Highlight the selection and HighlightedText the text on it; no other role is
// read from the system.
QPalette systemPalette();

// The accent the shell paints with: the compositor's accent colour, or the selection colour when
// the compositor has none or a fully transparent one.
QColor systemAccentColour();

} // namespace Vonari

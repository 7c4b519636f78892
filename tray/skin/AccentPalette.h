#pragma once

#include <QColor>

namespace Vonari {

// The system's accent in seven shades: the accent first, then the lighter shades outward from
// it, then the darker.
struct AccentPalette
{
    QColor accent;
    QColor light1;
    QColor light2;
    QColor light3;
    QColor dark1;
    QColor dark2;
    QColor dark3;
    bool valid = false; // false: every shade is the fallback
};

// The shades from the user's accent palette record, read afresh on every call; seven copies of
// `fallback` when there is no plausible record, or of orange before Windows 10.
AccentPalette accentPalette(const QColor& fallback);

} // namespace Vonari

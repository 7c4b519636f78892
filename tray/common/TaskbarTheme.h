#pragma once

#include <functional>

class QObject;

namespace Vonari {

// Whether the taskbar is drawn dark: with high contrast on, by the window colour's brightness;
// otherwise by the user's "SystemUsesLightTheme" setting, dark whenever it cannot be read.
bool taskbarIsDark();

// Calls `onChange` on the owner's thread after every change of the user's theme settings, for
// as long as the owner lives. Gives up silently without an owner, or when the settings' key or
// an event cannot be had.
void watchTaskbarTheme(QObject* owner, std::function<void()> onChange);

} // namespace Vonari

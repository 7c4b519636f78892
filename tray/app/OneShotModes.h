#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Vonari::OneShotModes {

// The command-line modes that answer at once and end the run: help, quit, display test, icon
// promotion and audit comparison. None of them shows a window, so they run without a window
// system. They are the tray's own switches: everything after "--engine" is the server's.

// The tray's own arguments: all of them before the first "--engine".
QStringList trayArguments(const QStringList& arguments);
// Whether the tray's own arguments ask for one of the modes.
bool asked(const QStringList& arguments);
// Runs the first of the modes, in the start-up's order, that the tray's own arguments ask for;
// its exit code, or none when they ask for none.
std::optional<int> run(const QStringList& arguments);
// The help lines of the switches that only the entry point reads.
QString help();

} // namespace Vonari::OneShotModes

#pragma once

#include <QString>

class QObject;
class QQmlApplicationEngine;
class QUrl;

namespace Vonari {

class Skin;
class TraySettings;

// The parts of the tray's start-up that its entry point calls in order. GUI thread only.

// The help text of every switch, on standard output.
void printHelp();

// The Qt Quick Controls style a design language asks for, set before any engine exists. A
// style this Qt lacks would break every Controls import, so then "Basic" stands in, with a
// warning. An empty name keeps Qt's default for the platform, settled at once.
void applyControlsStyle(const QString& style);

// The start-up diagnostics: the build, the graphics path, framing, window material, both skins
// and the shell.
void writeEnvironmentReport(Skin* appSkin, Skin* shellSkin);

// Creates the window "qrc:/qml/NAME.qml" in a context of its own that adds one property to the
// root's: the window alone sees it, so no other window's bindings look again. Null, with the
// errors logged, when it cannot be built.
QObject* buildWindow(QQmlApplicationEngine& engine, const QString& name, const QString& property,
                     QObject* value);
// The same with the window's own "skin".
QObject* buildWindow(QQmlApplicationEngine& engine, const QString& name, Skin& skin);

// For every object the engine's own load calls create: a window is named after its file and
// watched; a null object is logged.
void onWindowCreated(QObject* object, const QUrl& url);

// "--login-item" with its command: "on", "off" or "status"; the process's exit code.
int runLoginItemCommand(const QString& command, TraySettings& settings);

} // namespace Vonari

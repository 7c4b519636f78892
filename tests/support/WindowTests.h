#pragma once

namespace Vonari {

// Runs a test binary's tests with a QGuiApplication on an X server of the binary's own
// (XvfbScreen), on the xcb platform with the scene graph on its render thread, as the tray's
// windows have it, and with only the repository's fonts offered, so that every family a
// window names falls back alike on every machine.
int runWindowTests(int argc, char** argv);

} // namespace Vonari

#pragma once

#include "core/CursorBroadcaster.h"
#include "core/DisplayIntent.h"
#include "core/SessionSettings.h"

namespace Vonari {

struct ServerOptions;

// What the command line asks of the server; the program builds it once and hands it in.
struct ServerSettings
{
    DisplaySettings display{};
    VirtualCursorSettings virtualCursor{};
    // The clients' framebuffer size the command line forces, in force when both sides are
    // positive; the tray may replace it while the server runs.
    CaptureSize outputSize{};
    // Handed to every session; the server's own choices read from it too.
    SessionSettings session{};

    static ServerSettings from(const ServerOptions& options);
};

} // namespace Vonari

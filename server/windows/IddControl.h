#pragma once

#include "channel/IddChannel.h"
#include "windows/DisplayMode.h"

#include <windows.h>

#include <vector>

namespace Vonari {

// The server's client of the virtual display driver's control requests. The caller keeps the
// handle (INVALID_HANDLE_VALUE while there is none) and serializes its use; every request is
// synchronous. The handle that plugs the monitor in owns it, and the driver unplugs the monitor
// when that handle closes. Each failure answers false with at most one line on standard error.

// Opens the driver's interface, unless the handle is open already.
bool openIddControl(HANDLE& handle);
// Closes the handle when open and sets it to none.
void closeIddControl(HANDLE& handle);

// One request whose reply is an IddStatusReply of the current protocol version.
bool iddControl(HANDLE handle, DWORD code, const void* input, DWORD inputSize,
                IddStatusReply& reply);

// The plug-in request for the list: its first kIddMaxModes entries at their backing size and
// 60 Hz; an index outside the entries sent prefers the first.
ModeSetRequest buildModeSet(const std::vector<DisplayMode>& modes, int preferredIndex);

// Plugs the monitor in with the list, or changes its modes for the owner; true when a monitor
// exists afterwards. An empty list sends nothing and answers false.
bool iddAttach(HANDLE handle, const std::vector<DisplayMode>& modes, int preferredIndex);
// True when no monitor is left.
bool iddDetach(HANDLE handle);
bool iddStatus(HANDLE handle, IddStatusReply& reply);
// Whether the device behind the handle still answers a status request, whatever it reports;
// a handle whose device was removed, for a restart or an update of the driver, does not. Prints
// nothing.
bool iddAnswers(HANDLE handle);

} // namespace Vonari

#pragma once

// What the machine sends its windows by itself: the broadcasts of display changes and power
// events. They reach the top-level windows, neither message-only ones nor those adopted from
// the host's toolkit.

#include <winuser.h>

#include <vector>

namespace compat {

// Sends the message and waits for the answer: on the window's own thread a call of its
// procedure; for another thread's window through that thread's queue, which delivers it when
// the thread next looks at it. 0 for a window that is gone before it answers.
LRESULT sendToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Sends the message without waiting for the answer: the window's thread delivers it when it
// next looks at its queue, whichever thread sends it. lParam must stay valid until then.
void sendWithoutWaiting(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Sends the message to every top-level window in turn; their answers, oldest window first.
std::vector<LRESULT> sendToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam);

// WM_DISPLAYCHANGE to every top-level window, as sim::deliverDisplayChanges says; to be called
// once the desktop changed, outside the display model's lock.
void broadcastDisplayChange();

} // namespace compat

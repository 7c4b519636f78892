#pragma once

// The simulated machine's windows and message queues, as tests inspect them.

#include <winuser.h>

#include <cstddef>
#include <string>
#include <vector>

namespace sim {

struct OpenWindow
{
    HWND window;
    std::u16string className;
    std::u16string name;
    DWORD thread; // the creator's, GetCurrentThreadId's value
    bool messageOnly;
};
// The windows not destroyed yet, oldest first.
std::vector<OpenWindow> openWindows();

// WM_DISPLAYCHANGE reaches every top-level window (neither message-only nor adopted from the
// host's toolkit) after each change of the desktop: a SetDisplayConfig that applied, a display
// changed by another program (changeDisplay), plugged in or out, taken off or put back by the
// lid, and a hosted monitor leaving it. wParam is the bits per pixel (32), lParam the primary
// display's width (low word) and height (high word).
enum class DisplayChangeDelivery
{
    // Posted, so that each window's thread takes it once the changing call has returned.
    AfterTheCall,
    // Sent to the windows of the thread that makes the change, inside its changing call, as
    // Windows sends it; posted to the windows of other threads.
    InsideTheCall,
};
// From now on until reset; AfterTheCall after reset.
void deliverDisplayChanges(DisplayChangeDelivery delivery);

// The thread sleeps in GetMessageW with nothing queued or sent: it has taken up every message.
bool waitingForMessages(DWORD thread);
// How many messages posted to the thread and its windows wait in its queue.
size_t queuedMessages(DWORD thread);

// Drops every window (without messages), every class and every queue, and posts display
// changes again.
void resetWindows();

} // namespace sim

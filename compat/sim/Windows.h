#pragma once

// The simulated machine's windows and message queues, as tests inspect them.

#include <winuser.h>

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

// Drops every window (without messages), every class and every queue.
void resetWindows();

} // namespace sim

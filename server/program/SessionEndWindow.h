#pragma once

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"

#include <windows.h>

#include <condition_variable>
#include <thread>

namespace Vonari {

// Turns the end of the user's session, a log-off or a shutdown, into a stop request. Windows
// tells a process that has loaded user32.dll, as this one has, of the session's end only through
// its top-level windows, never through its console handler; so a hidden top-level window (a
// message-only one would not hear of it) waits for it. Once told, it holds the system's end of
// the process off while the orderly shutdown runs, as the console handler does for a close.
//
// Threads: the window's, which reads its messages; started by the constructor and joined by the
// destructor.
class SessionEndWindow
{
public:
    SessionEndWindow();
    ~SessionEndWindow();

    SessionEndWindow(const SessionEndWindow&) = delete;
    SessionEndWindow& operator=(const SessionEndWindow&) = delete;

private:
    void run();
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    Mutex mutex_;
    std::condition_variable opened_;
    bool openingDone_ GUARDED_BY(mutex_) = false;
    // Null when it could not be made.
    HWND window_ GUARDED_BY(mutex_) = nullptr;
    std::thread thread_;
};

} // namespace Vonari

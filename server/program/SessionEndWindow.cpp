#include "program/SessionEndWindow.h"

#include "base/MutexLock.h"
#include "base/WideString.h"
#include "program/Shutdown.h"

namespace Vonari {

namespace {

constexpr WCHAR kWindowClass[] = W("VonariServerSessionEnd");

} // namespace

SessionEndWindow::SessionEndWindow()
{
    thread_ = std::thread(&SessionEndWindow::run, this);
    MutexLock lock(mutex_);
    opened_.wait(lock.native(), [&] {
        mutex_.assertHeld();
        return openingDone_;
    });
}

SessionEndWindow::~SessionEndWindow()
{
    {
        MutexLock lock(mutex_);
        if (window_ != nullptr)
            PostMessageW(window_, WM_CLOSE, 0, 0);
    }
    thread_.join();
}

void SessionEndWindow::run()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &SessionEndWindow::procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    // Registered once for the process; a later window finds the class there.
    const bool registered =
        RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    // Top-level and never shown.
    const HWND window = registered ? CreateWindowExW(0, kWindowClass, W(""), 0, 0, 0, 0, 0,
                                                     nullptr, nullptr, GetModuleHandleW(nullptr),
                                                     nullptr)
                                   : nullptr;
    {
        MutexLock lock(mutex_);
        window_ = window;
        openingDone_ = true;
    }
    opened_.notify_all();
    if (window == nullptr)
        return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
}

LRESULT CALLBACK SessionEndWindow::procedure(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam)
{
    switch (message) {
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        // FALSE: the session goes on after all.
        if (wParam != FALSE) {
            postShutdownRequest(FurtherRequest::joins);
            // The system ends the process as soon as this returns, which would cut the
            // shutdown short; the shutdown ends the process first.
            awaitShutdown();
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace Vonari

#include "windows/WinClip.h"

#include "base/Log.h"
#include "base/MutexLock.h"
#include "base/TextConversion.h"
#include "base/WideString.h"
#include "windows/ClipboardText.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace Vonari {
namespace {

const WCHAR kMonitorName[] = W("VonariClipboardMonitor");

// A class that exists already, made by an earlier run, counts as registered.
bool registerMonitorClass()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kMonitorName;
    return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool openClipboardRetry()
{
    for (int attempt = 1;; ++attempt) {
        if (OpenClipboard(nullptr))
            return true;
        if (attempt == WinClip::kOpenTries)
            return false;
        Sleep(WinClip::kOpenRetryMs);
    }
}

// The clipboard's text with LF line ends; nothing when the clipboard cannot be opened or holds
// no text. Read no further than the memory goes, even when another program left the zero out.
std::optional<std::string> readClipboardText()
{
    if (!openClipboardRetry())
        return std::nullopt;
    std::optional<std::string> text;
    if (const HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* characters = static_cast<const WideChar*>(GlobalLock(memory))) {
            const WideChar* end = characters + GlobalSize(memory) / sizeof(WideChar);
            text = crlfToLf(toUtf8(WideString(characters, std::find(characters, end, 0))));
            GlobalUnlock(memory);
        }
    }
    CloseClipboard();
    return text;
}

bool writeClipboardText(const std::string& text)
{
    const WideString wide = toWide(lfToCrlf(std::string_view(text).substr(0, text.find('\0'))));
    const SIZE_T bytes = (wide.size() + 1) * sizeof(WideChar);
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr)
        return false;
    void* target = GlobalLock(memory);
    if (target == nullptr) {
        GlobalFree(memory);
        return false;
    }
    std::memcpy(target, wide.c_str(), bytes);
    GlobalUnlock(memory);
    if (!openClipboardRetry()) {
        GlobalFree(memory);
        return false;
    }
    // Once set, the memory is the system's.
    const bool written = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (!written)
        GlobalFree(memory);
    CloseClipboard();
    return written;
}

} // namespace

WinClip::~WinClip()
{
    stop();
    MutexLock lock(mutex);
    listener = nullptr;
}

bool WinClip::start()
{
    if (running)
        return true;
    lastSequence = GetClipboardSequenceNumber();
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent == nullptr) {
        logError("clipboard monitor: CreateEvent failed, error 0x%x", unsigned(GetLastError()));
        return false;
    }
    running = true;
    monitor = std::thread(&WinClip::monitorMain, this);
    return true;
}

void WinClip::setListener(Listener newListener)
{
    MutexLock lock(mutex);
    listener = std::move(newListener);
}

bool WinClip::setText(const std::string& text)
{
    std::string previous;
    {
        MutexLock lock(mutex);
        suppressNext = true;
        writtenSequence = 0;
        previous = std::exchange(lastText, text);
    }
    if (writeClipboardText(text)) {
        const uint32_t written = GetClipboardSequenceNumber();
        MutexLock lock(mutex);
        if (suppressNext)
            writtenSequence = written;
        return true;
    }
    MutexLock lock(mutex);
    suppressNext = false;
    lastText = std::move(previous);
    return false;
}

void WinClip::stop()
{
    if (running.exchange(false)) {
        SetEvent(stopEvent);
        monitor.join();
    }
    if (stopEvent != nullptr)
        CloseHandle(std::exchange(stopEvent, nullptr));
}

void WinClip::monitorMain()
{
    if (runListenerWindow())
        return;
    while (running) {
        if (GetClipboardSequenceNumber() != lastSequence)
            onClipboardChanged();
        // Anything but the time running out (the event, a failed wait) ends the thread rather
        // than spinning.
        if (WaitForSingleObject(stopEvent, kPollMs) != WAIT_TIMEOUT)
            return;
    }
}

bool WinClip::runListenerWindow()
{
    if (!registerMonitorClass())
        return false;
    const HWND window = CreateWindowExW(0, kMonitorName, kMonitorName, 0, 0, 0, 0, 0,
                                        HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr)
        return false;
    if (!AddClipboardFormatListener(window)) {
        DestroyWindow(window);
        return false;
    }
    // A copy made before the window listened would otherwise wait for the next one.
    onClipboardChanged();
    HANDLE event = stopEvent;
    while (running) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_CLIPBOARDUPDATE)
                onClipboardChanged();
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (running &&
            MsgWaitForMultipleObjectsEx(1, &event, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) ==
                WAIT_FAILED)
            break;
    }
    RemoveClipboardFormatListener(window);
    DestroyWindow(window);
    return true;
}

void WinClip::onClipboardChanged()
{
    const uint32_t sequence = GetClipboardSequenceNumber();
    if (sequence == lastSequence)
        return;
    lastSequence = sequence;
    {
        MutexLock lock(mutex);
        const bool ownChange = writtenSequence == 0 || sequence == writtenSequence;
        if (std::exchange(suppressNext, false) && ownChange)
            return;
    }
    const std::optional<std::string> text = readClipboardText();
    if (!text)
        return;
    Listener notify;
    {
        MutexLock lock(mutex);
        if (*text == lastText)
            return;
        lastText = *text;
        notify = listener;
    }
    if (notify)
        notify(*text);
}

} // namespace Vonari

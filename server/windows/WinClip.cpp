#include "windows/WinClip.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "base/MutexLock.h"
#include "base/TextConversion.h"
#include "base/WideString.h"
#include "windows/ClipboardText.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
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

// The clipboard's sequence number once the text is on it, read while the write still holds the
// clipboard open, so that no other program's copy can be taken for it; nothing when the text
// could not be written.
std::optional<uint32_t> writeClipboardText(const WideString& wide)
{
    const SIZE_T bytes = (wide.size() + 1) * sizeof(WideChar);
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr)
        return std::nullopt;
    void* target = GlobalLock(memory);
    if (target == nullptr) {
        GlobalFree(memory);
        return std::nullopt;
    }
    std::memcpy(target, wide.c_str(), bytes);
    GlobalUnlock(memory);
    if (!openClipboardRetry()) {
        GlobalFree(memory);
        return std::nullopt;
    }
    // Once set, the memory is the system's.
    std::optional<uint32_t> written;
    if (EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, memory) != nullptr)
        written = GetClipboardSequenceNumber();
    else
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
    const WideString wide = toWide(lfToCrlf(std::string_view(text).substr(0, text.find('\0'))));
    const std::string asRead = crlfToLf(toUtf8(wide));
    {
        MutexLock lock(mutex);
        ++writesInFlight;
        lastText = asRead;
    }
    const std::optional<uint32_t> written = writeClipboardText(wide);
    MutexLock lock(mutex);
    --writesInFlight;
    writeSettled.notify_all();
    if (!written) {
        // A write still under way owns lastText; with none, the clipboard kept what it had.
        if (writesInFlight == 0)
            lastText = settledText;
        return false;
    }
    // Of overlapping writes the one with the later number is what the clipboard holds.
    if (!ownSequence || static_cast<int32_t>(*written - *ownSequence) > 0) {
        ownSequence = written;
        settledText = asRead;
        if (writesInFlight == 0)
            lastText = asRead;
    }
    return true;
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
    if (isOwnWrite(sequence))
        return;
    const std::optional<std::string> text = readClipboardText();
    if (!text)
        return;
    Listener notify;
    {
        MutexLock lock(mutex);
        if (*text == lastText)
            return;
        lastText = *text;
        settledText = *text;
        notify = listener;
    }
    if (notify)
        notify(*text);
}

bool WinClip::isOwnWrite(uint32_t sequence)
{
    MutexLock lock(mutex);
    // Reading while a write is in flight could take its text for news or report a text it is
    // about to replace; the writes' numbers, known once they close the clipboard, tell them
    // apart.
    clock.waitUntil(lock, writeSettled,
                    deadlineIn(clock, std::chrono::milliseconds(kWriteSettleMs)), [this] {
                        mutex.assertHeld();
                        return writesInFlight == 0;
                    });
    // A write that never settled is left to the text comparison.
    if (!ownSequence)
        return false;
    // The number counts every step of a write and wraps; a change past the last write's is
    // another program's copy.
    const auto pastWrite = static_cast<int32_t>(sequence - *ownSequence);
    if (pastWrite >= 0)
        ownSequence.reset();
    return pastWrite <= 0;
}

} // namespace Vonari

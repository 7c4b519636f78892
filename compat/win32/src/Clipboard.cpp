// The machine's one clipboard: its formats, the thread that has it open, its sequence number
// and the windows that listen for its changes.

#include "Failures.h"
#include "GlobalMemory.h"

#include <errhandlingapi.h>
#include <processthreadsapi.h>
#include <sim/Clipboard.h>
#include <winerror.h>
#include <winuser.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace compat {
namespace {

// Shared by all threads and guarded by lock. Between an open and its close, openBy restricts
// reading and changing the formats to one thread, while the mutex is held just for the length of a
// single call.
struct Clipboard
{
    std::mutex lock;
    // The clipboard owns these blocks: they are freed when it is emptied or when the same format
    // is set again.
    std::map<UINT, HGLOBAL> formats;
    std::optional<DWORD> openBy; // thread
    bool changed = false;        // since it was opened
    // Counts every emptying and every format set, as it changes, not at the close: a copy of
    // two formats moves it by three.
    DWORD sequence = 0;
    std::vector<HWND> listeners;
    unsigned refused = 0;
    // One-shot: the close that reports a change takes it out before running it.
    std::function<void()> afterNextChange;
};

Clipboard& clipboard()
{
    static Clipboard instance;
    return instance;
}

// True when the calling thread has the clipboard open; else sets ERROR_CLIPBOARD_NOT_OPEN.
bool openHere(const Clipboard& c)
{
    // An empty optional equals no thread id, so a closed clipboard fails here just as one opened
    // by another thread does.
    if (c.openBy == GetCurrentThreadId())
        return true;
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return false;
}

// The caller holds the lock and accounts for the change; this touches neither the sequence nor the
// changed flag.
void empty(Clipboard& c)
{
    for (const auto& [format, memory] : c.formats)
        freeGlobalBlock(memory);
    c.formats.clear();
}

} // namespace
} // namespace compat

BOOL WINAPI OpenClipboard(HWND)
{
    using namespace compat;
    if (failsByInjection("OpenClipboard"))
        return FALSE;
    Clipboard& c = clipboard();
    std::lock_guard guard(c.lock);
    const DWORD thread = GetCurrentThreadId();
    if (c.openBy && *c.openBy != thread) {
        ++c.refused;
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A thread may open again what it already has open. Changes made since its first open must
    // then still be announced, so the flag is cleared on a fresh open alone. Opens are not
    // counted: one close ends them all.
    if (!c.openBy)
        c.changed = false;
    c.openBy = thread;
    return TRUE;
}

BOOL WINAPI CloseClipboard()
{
    using namespace compat;
    std::vector<HWND> listeners;
    std::function<void()> afterChange;
    {
        Clipboard& c = clipboard();
        std::lock_guard guard(c.lock);
        if (!openHere(c))
            return FALSE;
        c.openBy.reset();
        // A close after mere reading notifies nobody and leaves the one-shot action waiting.
        if (!c.changed)
            return TRUE;
        // Copied under the lock so that the posting below works on a stable list, even if
        // listeners are added or removed meanwhile.
        listeners = c.listeners;
        afterChange = std::exchange(c.afterNextChange, nullptr);
    }
    // Outside the lock: a listener's thread may open the clipboard as soon as it hears.
    std::vector<HWND> gone;
    for (const HWND listener : listeners) {
        // A failed post marks the window for removal from the listeners, so later changes no
        // longer try it.
        if (!PostMessageW(listener, WM_CLIPBOARDUPDATE, 0, 0))
            gone.push_back(listener);
    }
    if (!gone.empty()) {
        Clipboard& c = clipboard();
        std::lock_guard guard(c.lock);
        // Removes by value, not by position, because the shared list may have changed while the
        // lock was free.
        std::erase_if(c.listeners,
                      [&](HWND w) { return std::ranges::find(gone, w) != gone.end(); });
    }
    if (afterChange)
        afterChange();
    // Clears an error code that a failed post or the action may have left, since the close itself
    // succeeded.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI EmptyClipboard()
{
    using namespace compat;
    if (failsByInjection("EmptyClipboard"))
        return FALSE;
    Clipboard& c = clipboard();
    std::lock_guard guard(c.lock);
    if (!openHere(c))
        return FALSE;
    empty(c);
    // Set even if there was nothing to free, so emptying an empty clipboard also notifies the
    // listeners at the close.
    c.changed = true;
    ++c.sequence;
    return TRUE;
}

HANDLE WINAPI SetClipboardData(UINT format, HANDLE memory)
{
    using namespace compat;
    if (failsByInjection("SetClipboardData"))
        return nullptr;
    Clipboard& c = clipboard();
    std::lock_guard guard(c.lock);
    if (!openHere(c))
        return nullptr;
    if (memory == nullptr || format == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Ownership passes here, after the other checks. On each failure up to this point the caller
    // still has to free the block.
    if (!giveToSystem(memory))
        return nullptr;
    const auto [slot, fresh] = c.formats.try_emplace(format, memory);
    // The format already had a block: the new one takes its slot and the old one is freed, so a
    // format holds one block at a time.
    if (!fresh)
        freeGlobalBlock(std::exchange(slot->second, memory));
    c.changed = true;
    ++c.sequence;
    return memory;
}

HANDLE WINAPI GetClipboardData(UINT format)
{
    using namespace compat;
    if (failsByInjection("GetClipboardData"))
        return nullptr;
    Clipboard& c = clipboard();
    std::lock_guard guard(c.lock);
    if (!openHere(c))
        return nullptr;
    const auto found = c.formats.find(format);
    if (found == c.formats.end()) {
        SetLastError(ERROR_NOT_FOUND);
        return nullptr;
    }
    // This is the clipboard's own block, not a copy. The caller must not free it, and it is gone
    // after the next emptying.
    return found->second;
}

DWORD WINAPI GetClipboardSequenceNumber()
{
    compat::Clipboard& c = compat::clipboard();
    std::lock_guard guard(c.lock);
    return c.sequence;
}

BOOL WINAPI AddClipboardFormatListener(HWND window)
{
    using namespace compat;
    if (failsByInjection("AddClipboardFormatListener"))
        return FALSE;
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Clipboard& c = clipboard();
    std::lock_guard guard(c.lock);
    // A window is listed once at most, so one change posts it one message.
    if (std::ranges::find(c.listeners, window) != c.listeners.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    c.listeners.push_back(window);
    return TRUE;
}

BOOL WINAPI RemoveClipboardFormatListener(HWND window)
{
    using namespace compat;
    Clipboard& c = clipboard();
    std::lock_guard guard(c.lock);
    if (std::erase(c.listeners, window) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

namespace sim {

bool copyData(UINT format, std::span<const std::byte> bytes)
{
    // Allocated before the clipboard is opened, so a failed allocation leaves the old contents in
    // place.
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (memory == nullptr)
        return false;
    if (!bytes.empty()) {
        std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
        GlobalUnlock(memory);
    }
    if (!OpenClipboard(nullptr)) {
        GlobalFree(memory);
        return false;
    }
    // If the emptying fails the data is not set. If the setting fails the old contents are already
    // gone, and the close below still announces that change.
    const bool copied = EmptyClipboard() && SetClipboardData(format, memory) != nullptr;
    // The clipboard did not take the block, so it is still ours to free.
    if (!copied)
        GlobalFree(memory);
    CloseClipboard();
    return copied;
}

bool copyText(std::u16string_view text)
{
    // A view need not end in a null, so the text is copied into a string that does. The size then
    // counts the terminator: "ab" goes out as 3 units, 6 bytes.
    std::u16string terminated(text);
    return copyData(CF_UNICODETEXT,
                    std::as_bytes(std::span(terminated.c_str(), terminated.size() + 1)));
}

std::optional<std::u16string> clipboardText()
{
    if (!OpenClipboard(nullptr))
        return std::nullopt;
    std::optional<std::u16string> text;
    if (const HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
        const auto* characters = static_cast<const char16_t*>(GlobalLock(memory));
        // Bounds the search for the terminator by the block's size: a block of 7 bytes gives 3
        // whole characters, and text without a null ends there.
        const size_t most = GlobalSize(memory) / sizeof(char16_t);
        text.emplace(characters, std::find(characters, characters + most, u'\0'));
        GlobalUnlock(memory);
    }
    CloseClipboard();
    return text;
}

void afterNextClipboardChange(std::function<void()> action)
{
    compat::Clipboard& c = compat::clipboard();
    std::lock_guard guard(c.lock);
    c.afterNextChange = std::move(action);
}

unsigned refusedOpens()
{
    compat::Clipboard& c = compat::clipboard();
    std::lock_guard guard(c.lock);
    return c.refused;
}

void resetClipboard()
{
    compat::Clipboard& c = compat::clipboard();
    {
        std::lock_guard guard(c.lock);
        // The handles are dropped without being freed one by one, because freeAllGlobalBlocks
        // below releases the blocks.
        c.formats.clear();
        c.openBy.reset();
        c.changed = false;
        c.sequence = 0;
        c.listeners.clear();
        c.refused = 0;
        c.afterNextChange = nullptr;
    }
    compat::freeAllGlobalBlocks();
}

} // namespace sim

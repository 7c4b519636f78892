#include "base/WideString.h"

#include <sim/Clipboard.h>
#include <sim/Machine.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <span>
#include <string>

// The clipboard as the stand-in models it: opened by one thread at a time, written with global
// memory that then belongs to it, counted by its sequence number, and heard by its listeners.

namespace Vonari {
namespace {

HGLOBAL textMemory(std::u16string_view text)
{
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
    std::memcpy(GlobalLock(memory), std::u16string(text).c_str(), (text.size() + 1) * 2);
    GlobalUnlock(memory);
    return memory;
}

TEST(Clipboard, OneThreadAtATimeHasItOpenAndOnlyThatOneUsesIt)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(OpenClipboard(nullptr)); // again on the same thread
    std::async(std::launch::async, [] {
        EXPECT_FALSE(OpenClipboard(nullptr));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(EmptyClipboard());
        EXPECT_EQ(GetLastError(), DWORD(ERROR_CLIPBOARD_NOT_OPEN));
        EXPECT_FALSE(CloseClipboard());
        EXPECT_EQ(GetLastError(), DWORD(ERROR_CLIPBOARD_NOT_OPEN));
    }).get();
    EXPECT_EQ(sim::refusedOpens(), 1u);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLIPBOARD_NOT_OPEN));
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, textMemory(u"x")), nullptr);
    EXPECT_EQ(sim::globalMemoryBlocks(), 1u);
}

// The memory passes to the clipboard on success, which frees it when emptied; formats stand
// side by side; the sequence number moves with each emptying and each format set, while the
// clipboard is still open, and an open that changed nothing leaves it.
TEST(Clipboard, MemoryPassesToTheClipboardAndEachChangeCountsOnce)
{
    const DWORD start = GetClipboardSequenceNumber();
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardSequenceNumber(), start);

    const HGLOBAL text = textMemory(u"text");
    const HGLOBAL locked = textMemory(u"locked");
    GlobalLock(locked);
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, locked), nullptr);
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, text), text);
    EXPECT_NE(SetClipboardData(CF_DIB, GlobalAlloc(GMEM_MOVEABLE, 40)), nullptr);
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), text);
    EXPECT_NE(GetClipboardData(CF_DIB), nullptr);
    EXPECT_EQ(GetClipboardData(CF_BITMAP), nullptr);
    EXPECT_EQ(GetClipboardSequenceNumber(), start + 3);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardSequenceNumber(), start + 3);

    EXPECT_EQ(GlobalFree(text), text); // the clipboard's now
    GlobalUnlock(locked);
    EXPECT_EQ(GlobalFree(locked), nullptr);
    EXPECT_EQ(sim::globalMemoryBlocks(), 0u);
    EXPECT_EQ(sim::clipboardText(), u"text");
    EXPECT_TRUE(sim::copyText(u"next"));
    EXPECT_EQ(GetClipboardSequenceNumber(), start + 5);
    EXPECT_EQ(sim::clipboardText(), u"next");
}

TEST(Clipboard, GlobalMemoryLocksAsACountedPair)
{
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 4), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 6);
    EXPECT_EQ(GlobalSize(memory), 6u);
    void* first = GlobalLock(memory);
    EXPECT_EQ(GlobalLock(memory), first);
    EXPECT_TRUE(GlobalUnlock(memory));
    EXPECT_FALSE(GlobalUnlock(memory));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_FALSE(GlobalUnlock(memory));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_LOCKED));
    EXPECT_EQ(GlobalFree(memory), nullptr);
    EXPECT_EQ(GlobalFree(memory), memory);
    EXPECT_EQ(GlobalLock(memory), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

LRESULT CALLBACK quietProcedure(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

// Each listening window hears of a change in its thread's queue once the clipboard closes;
// an open that changed nothing, a removed listener and a destroyed window hear nothing.
TEST(Clipboard, ListenersHearOfEachChangeInTheirQueues)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = quietProcedure;
    windowClass.lpszClassName = W("Listener");
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    HWND windows[3];
    for (HWND& window : windows) {
        window = CreateWindowExW(0, W("Listener"), nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                 nullptr, nullptr, nullptr);
        ASSERT_TRUE(AddClipboardFormatListener(window));
    }
    EXPECT_FALSE(AddClipboardFormatListener(windows[0]));
    EXPECT_TRUE(RemoveClipboardFormatListener(windows[1]));
    EXPECT_FALSE(RemoveClipboardFormatListener(windows[1]));
    ASSERT_TRUE(DestroyWindow(windows[2]));

    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(CloseClipboard());
    MSG message;
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    ASSERT_TRUE(sim::copyText(u"news"));
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.hwnd, windows[0]);
    EXPECT_EQ(message.message, UINT(WM_CLIPBOARDUPDATE));
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    ASSERT_TRUE(DestroyWindow(windows[0]));
    ASSERT_TRUE(DestroyWindow(windows[1]));
}

} // namespace
} // namespace Vonari

/*
 * Finds toolbar buttons in another process whose icon has outlived its owner window. The toolbar
 * writes its answers into a page of its own process, and ReadProcessMemory brings them back here.
 * The caller supplies that page and the process handle; each button is read, its owner checked,
 * and only then its text compared.
 */
#include "common/StaleTrayButtons.h"

#include <commctrl.h>

#include <cstring>

namespace Vonari {
namespace {

constexpr SIZE_T kIconRecordBytes = 32;
constexpr SIZE_T kTextBytes = 512;
constexpr qsizetype kLongestText = 255;
constexpr INT_PTR kHighestResourceNumber = 0xFFFF;

// Reads exactly `size` bytes of Explorer's memory.
bool readAll(HANDLE process, uint64_t address, void* out, SIZE_T size)
{
    SIZE_T read = 0;
    return ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address), out, size, &read)
           && read == size;
}

// Button `index` copied into the page and read back.
bool readButton(const RemoteBuffer& buffer, int index, TBBUTTON& button)
{
    // The toolbar writes through this pointer in its own address space, so it must get the remote
    // page, not `button`.
    SendMessageW(buffer.toolbar, TB_GETBUTTON, WPARAM(index), LPARAM(buffer.page));
    return readAll(buffer.process, reinterpret_cast<uint64_t>(buffer.page), &button,
                   sizeof button);
}

// The owner window of the icon the button shows is gone.
bool ownerGone(const RemoteBuffer& buffer, const TBBUTTON& button)
{
    if (button.dwData == 0)
        return false;
    uint64_t record[kIconRecordBytes / sizeof(uint64_t)] = {};
    if (!readAll(buffer.process, uint64_t(button.dwData), record, sizeof record))
        return false;
    // The first eight bytes of the record are taken as the owner's handle; a null one does not
    // count as gone.
    const auto owner = reinterpret_cast<HWND>(record[0]);
    return owner != nullptr && !IsWindow(owner);
}

// The button's text; empty when it cannot be read.
QString buttonText(const RemoteBuffer& buffer, int index)
{
    TBBUTTON button{};
    // Values up to 0xFFFF are treated as numbers, not as the address of a text to read.
    if (!readButton(buffer, index, button) || button.iString <= kHighestResourceNumber)
        return {};
    char16_t text[kTextBytes / sizeof(char16_t)] = {};
    if (!readAll(buffer.process, uint64_t(button.iString), text, sizeof text))
        return {};
    // 512 bytes are 256 characters, so index 255 is the last one and the text ends within the
    // array.
    text[kLongestText] = 0;
    return QString::fromUtf16(text);
}

} // namespace

void RemoteBuffer::release()
{
    if (page != nullptr)
        VirtualFreeEx(process, page, 0, MEM_RELEASE);
    if (process != nullptr)
        CloseHandle(process);
    // Cleared so that a second release does nothing.
    page = nullptr;
    process = nullptr;
}

QList<int> staleTrayButtons(const RemoteBuffer& buffer, const QString& tooltip)
{
    QList<int> stale;
    const int count = int(SendMessageW(buffer.toolbar, TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < count && buffer.page != nullptr; ++i) {
        TBBUTTON button{};
        if (!readButton(buffer, i, button) || !ownerGone(buffer, button))
            continue;
        if (buttonText(buffer, i) == tooltip)
            stale.append(i);
    }
    return stale;
}

} // namespace Vonari

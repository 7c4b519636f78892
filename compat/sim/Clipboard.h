#pragma once

// The simulated machine's clipboard, as another program copies to it and reads it: through the
// clipboard calls on the calling thread, so each fails as such a program's would while the
// clipboard is open elsewhere.

#include <minwindef.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sim {

// Opens, empties, puts the text (with its terminating zero) as CF_UNICODETEXT and closes;
// false when the clipboard could not be opened or written.
bool copyText(std::u16string_view text);
// The same with the bytes as they are, in any format (a picture as CF_DIB, text without its
// terminating zero).
bool copyData(UINT format, std::span<const std::byte> bytes);
// CF_UNICODETEXT up to its first zero; nothing when the clipboard holds no text or cannot be
// opened.
std::optional<std::u16string> clipboardText();

// Runs the action once, on the thread that next closes the clipboard after changing it, as
// soon as it has closed it (after its listeners were told): another program's copy, made
// between that close and whatever the closing thread does next.
void afterNextClipboardChange(std::function<void()> action);

// OpenClipboard calls refused since the reset because another thread had the clipboard open.
unsigned refusedOpens();

// Blocks of global memory allocated and not freed, the clipboard's own not counted.
size_t globalMemoryBlocks();

// Empty and closed, nobody listening, the sequence number where it started, every block of
// global memory freed.
void resetClipboard();

} // namespace sim

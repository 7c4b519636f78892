#pragma once

// The small text files the display policy keeps in the user's own folder ("Brevane Link" under
// LOCALAPPDATA): where they live and how they are read and written. Failures are silent: a file
// that cannot be opened reads as absent, one that cannot be created is not written.

#include "base/WideString.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace Vonari {

// At most this much of a file is read, in one read, unless the reader says otherwise.
inline constexpr size_t kSmallFileBytes = 1023;

// LOCALAPPDATA + "\Brevane Link\" + the name, with the folder created; empty when LOCALAPPDATA
// is not set or is empty.
WideString userDataFilePath(const WideChar* name);

// The file's first maxBytes bytes, opened shared for reading; false when there is no such file
// or it cannot be read.
bool readSmallFile(const WideString& path, std::string& out, size_t maxBytes = kSmallFileBytes);
// Creates or replaces the file, unshared, and writes and flushes all of the bytes.
void writeSmallFile(const WideString& path, std::string_view bytes);

// Every character above 127 becomes '?'.
std::string narrowToAscii(const WideString& wide);
// Each byte becomes one character.
WideString widenAscii(std::string_view bytes);

} // namespace Vonari

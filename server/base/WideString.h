#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace Vonari {

// Windows text in its 16-bit form (WCHAR): wchar_t on Windows, char16_t where the platform is
// stood in. Named here so that code outside the platform layer can hold such text without
// seeing <windows.h>.
#ifdef _WIN32
using WideChar = wchar_t;
#else
using WideChar = char16_t;
#endif
static_assert(sizeof(WideChar) == 2);

using WideString = std::basic_string<WideChar>;

// A record's fixed text field up to its first null, or whole when it fills the field.
template <size_t N>
WideString fixedFieldText(const WideChar (&field)[N])
{
    return WideString(field, std::find(field, field + N, WideChar(0)));
}

} // namespace Vonari

// A wide literal in the platform's form: W("text") is L"text" on Windows and u"text" here. It
// sits beside WideString because compat/'s headers are not on Windows' include path, and both
// the Windows-facing code and the stand-ins' tests write such literals.
#ifdef _WIN32
#define W(text) L##text
#else
#define W(text) u##text
#endif

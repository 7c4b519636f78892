// UTF-16 to UTF-8 and back: the real conversions.

#include "Failures.h"
#include "Utf.h"

#include <errhandlingapi.h>
#include <stringapiset.h>
#include <winerror.h>

#include <string>
#include <string_view>

namespace {

// The text a call converts: with length -1 up to its null, which is converted too.
template <typename Char>
std::basic_string_view<Char> sourceText(const Char* text, int length)
{
    return length == -1 ? std::basic_string_view<Char>(
                              text, std::char_traits<Char>::length(text) + 1)
                        : std::basic_string_view<Char>(text, size_t(length));
}

// The converted text into the caller's buffer: the units written, or without a buffer the
// units it needs; 0 when the buffer is too small.
template <typename Char>
int deliver(const std::basic_string<Char>& converted, Char* buffer, int capacity)
{
    if (capacity == 0)
        return int(converted.size());
    if (converted.size() > size_t(capacity)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    converted.copy(buffer, converted.size());
    return int(converted.size());
}

} // namespace

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideLength,
                               LPSTR narrow, int narrowBytes, LPCCH defaultChar,
                               LPBOOL usedDefaultChar)
{
    if (compat::failsByInjection("WideCharToMultiByte"))
        return 0;
    if (codePage != CP_UTF8 || flags != 0 || wide == nullptr || wideLength < -1 ||
        narrowBytes < 0 || (narrow == nullptr && narrowBytes > 0) || defaultChar != nullptr ||
        usedDefaultChar != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return deliver(compat::toUtf8(sourceText(wide, wideLength)), narrow, narrowBytes);
}

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH multiByte, int multiByteLength,
                               LPWSTR wide, int wideLength)
{
    if (compat::failsByInjection("MultiByteToWideChar"))
        return 0;
    if (codePage != CP_UTF8 || flags != 0 || multiByte == nullptr || multiByteLength == 0 ||
        multiByteLength < -1 || wideLength < 0 || (wide == nullptr && wideLength > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return deliver(compat::fromUtf8(sourceText(multiByte, multiByteLength)), wide, wideLength);
}

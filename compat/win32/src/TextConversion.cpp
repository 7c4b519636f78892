// UTF-16 to UTF-8: the real conversion.

#include "Failures.h"
#include "Utf.h"

#include <errhandlingapi.h>
#include <stringapiset.h>
#include <winerror.h>

#include <string>

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideLength,
                               LPSTR narrow, int narrowBytes, LPCCH defaultChar,
                               LPBOOL usedDefaultChar)
{
    if (compat::failsByInjection("WideCharToMultiByte"))
        return 0;
    if (codePage != CP_UTF8 || flags != 0 || wide == nullptr || wideLength < -1 ||
        narrowBytes < 0 || (narrow == nullptr && narrowBytes > 0) || defaultChar != nullptr || usedDefaultChar != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With length -1 the null is converted too.
    const std::u16string_view text =
        wideLength == -1 ? std::u16string_view(wide, std::char_traits<char16_t>::length(wide) + 1)
                         : std::u16string_view(wide, size_t(wideLength));
    const std::string out = compat::toUtf8(text);
    if (narrowBytes == 0)
        return int(out.size());
    if (out.size() > size_t(narrowBytes)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    out.copy(narrow, out.size());
    return int(out.size());
}

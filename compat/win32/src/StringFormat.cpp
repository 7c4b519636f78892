// StringCchPrintfW for the conversions the code uses.

#include <strsafe.h>

#include <cstdarg>
#include <cstdint>
#include <string>

namespace {

// Appends a 32-bit value in hexadecimal, padded to `width` with `pad`.
void appendHex(std::u16string& out, uint32_t value, size_t width, char16_t pad, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char16_t text[8];
    size_t count = 0;
    // Digits come out lowest first and are appended in reverse. The loop runs at least once, so 0
    // gives "0", and at most eight times, which fills the array.
    do {
        text[count++] = char16_t(digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    // Width is a minimum: 0x2A with width 4 and pad '0' gives 002A, while a longer number is never
    // cut.
    for (size_t i = count; i < width; ++i)
        out += pad;
    while (count > 0)
        out += text[--count];
}

// The whole text, or false for a conversion this stand-in does not know.
bool format(std::u16string& out, const WCHAR* f, va_list arguments)
{
    while (*f != 0) {
        if (*f != u'%') {
            out += *f++;
            continue;
        }
        ++f;
        if (*f == u'%') {
            out += *f++;
            continue;
        }
        // The zero is only looked at here. The loop below reads it again as a leading digit, so 08
        // gives pad '0' and width 8.
        const char16_t pad = *f == u'0' ? u'0' : u' ';
        size_t width = 0;
        while (*f >= u'0' && *f <= u'9')
            width = width * 10 + size_t(*f++ - u'0');
        if (f[0] == u'h' && f[1] == u's') {
            // Through unsigned char, or bytes from 0x80 up could be sign-extended into wrong
            // units.
            for (const char* s = va_arg(arguments, const char*); *s != 0; ++s)
                out += char16_t(static_cast<unsigned char>(*s));
            f += 2;
        } else if (f[0] == u's') {
            for (const WCHAR* s = va_arg(arguments, const WCHAR*); *s != 0; ++s)
                out += *s;
            f += 1;
        } else if (f[0] == u'l' && (f[1] == u'X' || f[1] == u'x')) {
            // A long has 32 bits on Windows, so 32 bits are fetched whatever the host's long is.
            appendHex(out, va_arg(arguments, uint32_t), width, pad, f[1] == u'X');
            f += 2;
        } else {
            // A lone percent sign at the end of the format lands here too.
            return false;
        }
    }
    return true;
}

} // namespace

HRESULT StringCchPrintfW(WCHAR* destination, size_t units, const WCHAR* format, ...)
{
    if (destination == nullptr || units == 0 || format == nullptr)
        return STRSAFE_E_INVALID_PARAMETER;
    std::u16string text;
    va_list arguments;
    va_start(arguments, format);
    // The parameter hides the function of the same name, hence the leading colons.
    const bool known = ::format(text, format, arguments);
    va_end(arguments);
    if (!known) {
        destination[0] = 0;
        return STRSAFE_E_INVALID_PARAMETER;
    }
    // One unit is kept for the terminator: with 4 units, "abcdef" is stored as "abc" and reported
    // as an insufficient buffer.
    const size_t kept = std::min(text.size(), units - 1);
    text.copy(destination, kept);
    destination[kept] = 0;
    return kept < text.size() ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

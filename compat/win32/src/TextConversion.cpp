// UTF-16 to UTF-8: the real conversion.

#include <stringapiset.h>

#include <string>

namespace {

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool isLead(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isTrail(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wide, int wideLength,
                               LPSTR narrow, int narrowBytes, LPCCH defaultChar,
                               LPBOOL usedDefaultChar)
{
    if (codePage != CP_UTF8 || flags != 0 || wide == nullptr || wideLength < -1 ||
        narrowBytes < 0 || defaultChar != nullptr || usedDefaultChar != nullptr)
        return 0;
    size_t length = 0;
    if (wideLength == -1) {
        while (wide[length] != 0)
            ++length;
        ++length; // the null
    } else {
        length = size_t(wideLength);
    }
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        char32_t c = wide[i];
        if (isLead(c) && i + 1 < length && isTrail(wide[i + 1]))
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(wide[++i]) - 0xDC00);
        else if (isLead(c) || isTrail(c))
            c = 0xFFFD;
        appendUtf8(out, c);
    }
    if (narrowBytes == 0)
        return int(out.size());
    if (narrow == nullptr || out.size() > size_t(narrowBytes))
        return 0;
    out.copy(narrow, out.size());
    return int(out.size());
}

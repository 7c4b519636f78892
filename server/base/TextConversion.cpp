#include "base/TextConversion.h"

#include <windows.h>

#include <stringapiset.h>

#include <climits>

namespace Vonari {

std::string toUtf8(const WideString& wide)
{
    if (wide.empty() || wide.size() > size_t(INT_MAX))
        return {};
    const int length = int(wide.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string utf8(size_t(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), bytes, nullptr,
                            nullptr) != bytes)
        return {};
    return utf8;
}

WideString toWide(const std::string& utf8)
{
    if (utf8.empty() || utf8.size() > size_t(INT_MAX))
        return {};
    const int length = int(utf8.size());
    const int characters = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (characters <= 0)
        return {};
    WideString wide(size_t(characters), WideChar(0));
    if (MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), characters) !=
        characters)
        return {};
    return wide;
}

} // namespace Vonari

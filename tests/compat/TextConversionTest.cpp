#include <stringapiset.h>

#include <gtest/gtest.h>

#include <string>

namespace Vonari {
namespace {

TEST(WideCharToMultiByte, WritesUtf8WithItsNullAndAnswersTheBytes)
{
    struct Row
    {
        std::u16string wide;
        std::string narrow;
    };
    const Row rows[] = {
        {u"C:\\Temp\\", "C:\\Temp\\"},
        {u"t\u00e9mp\u20ac", "t\xc3\xa9mp\xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {std::u16string(1, char16_t(0xD800)) + u"x", "\xef\xbf\xbdx"}, // unpaired surrogate
    };
    for (const Row& row : rows) {
        const int needed = int(row.narrow.size()) + 1;
        const WCHAR* wide = row.wide.c_str();
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr), needed);
        std::string out(size_t(needed), '?');
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), needed, nullptr, nullptr),
                  needed);
        EXPECT_EQ(out, row.narrow + '\0');
        const int small = needed - 1;
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), small, nullptr, nullptr), 0)
            << "too small";
    }
    char out[4];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"abcdef", 2, out, 4, nullptr, nullptr), 2)
        << "a counted text without its null";
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a", -1, out, 4, nullptr, nullptr), 0);
}

} // namespace
} // namespace Vonari

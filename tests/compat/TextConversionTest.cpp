/*
 * Checks the conversions between UTF-8 and UTF-16 in both directions. The tables are run twice per
 * text, first with no buffer to ask for the size and then with a buffer of exactly that size, as
 * callers do. Further cases cover buffers one unit short, counted lengths, refused arguments and
 * malformed UTF-8. A length of -1 means the text ends at its null, which is then converted and
 * counted too.
 */
#include <stringapiset.h>

#include <errhandlingapi.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <algorithm>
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
        // The null counts: the second row has 8 bytes of UTF-8, so 9 are needed.
        const int needed = int(row.narrow.size()) + 1;
        const WCHAR* wide = row.wide.c_str();
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr), needed);
        std::string out(size_t(needed), '?');
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), needed, nullptr, nullptr),
                  needed);
        EXPECT_EQ(out, row.narrow + '\0');
        // Room for the text but not for its null must fail rather than cut the result short.
        const int small = needed - 1;
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), small, nullptr, nullptr), 0)
            << "too small";
    }
    char out[4];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"abcdef", 2, out, 4, nullptr, nullptr), 2)
        << "a counted text without its null";
    // UTF-8 is the code page taken here; 1252 is refused even for plain ASCII.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a", -1, out, 4, nullptr, nullptr), 0);
}

TEST(MultiByteToWideChar, WritesUtf16WithItsNullAndAnswersTheCharacters)
{
    struct Row
    {
        std::string narrow;
        std::u16string wide;
    };
    const Row rows[] = {
        {"C:\\Temp\\", u"C:\\Temp\\"},
        {"t\xc3\xa9mp\xe2\x82\xac", u"t\u00e9mp\u20ac"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"}, // a surrogate pair
    };
    for (const Row& row : rows) {
        // Counted in UTF-16 units, not characters: the surrogate pair gives 2 + 1 = 3.
        const int needed = int(row.wide.size()) + 1;
        const char* narrow = row.narrow.c_str();
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, narrow, -1, nullptr, 0), needed);
        std::u16string out(size_t(needed), u'?');
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, narrow, -1, out.data(), needed), needed);
        EXPECT_EQ(out, row.wide + u'\0');
        // Cleared first, so that the error checked below can only come from this call.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, narrow, -1, out.data(), needed - 1), 0)
            << "too small";
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    }
    WCHAR out[4];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", 2, out, 4), 2)
        << "a counted text without its null";
    // The call wrote two units and no null, so the rest of the buffer is not looked at.
    EXPECT_EQ(std::u16string(out, 2), u"ab");
}

TEST(MultiByteToWideChar, RefusesWhatItIsNotAskedRightly)
{
    struct Row
    {
        const char* name;
        UINT codePage;
        DWORD flags;
        int length;
    };
    // Each row has one thing wrong, and the text itself would convert, so the refusal comes from
    // that argument.
    const Row rows[] = {
        {"another code page", 1252, 0, -1},
        {"flags", CP_UTF8, 8 /* MB_ERR_INVALID_CHARS */, -1},
        {"an empty length", CP_UTF8, 0, 0},
        {"a negative length", CP_UTF8, 0, -2},
    };
    for (const Row& row : rows) {
        WCHAR out[4];
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(MultiByteToWideChar(row.codePage, row.flags, "a", row.length, out, 4), 0)
            << row.name;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << row.name;
    }
}

// Without flags nothing fails: each maximal part of a sequence that could have begun a
// character becomes one U+FFFD, and so does each byte that begins none.
TEST(MultiByteToWideChar, ReplacesIllFormedSequencesAsTheSystemDoes)
{
    constexpr char16_t r = 0xFFFD;
    struct Row
    {
        const char* name;
        std::string narrow;
        std::u16string wide;
    };
    // After E0 a second byte must be at least A0, so in E0 80 AF no byte continues another and
    // three replacements result. F0 9F 98 is a valid beginning, so its three bytes together give
    // one. In the last row the second E2 ends the first sequence and starts the euro sign.
    const Row rows[] = {
        {"a lead that begins nothing", "\xc0\x41\x42", {r, u'A', u'B'}},
        {"stray bytes", "t\xff\xfe t", {u't', r, r, u' ', u't'}},
        {"a lone continuation", "\x80x", {r, u'x'}},
        {"a sequence cut short by text", "\xe2\x82x", {r, u'x'}},
        {"a sequence cut short by the end", "a\xf0\x9f\x98", {u'a', r}},
        {"an overlong form", "\xe0\x80\xaf", {r, r, r}},
        {"an encoded surrogate", "\xed\xa0\x80", {r, r, r}},
        {"past U+10FFFF", "\xf4\x90\x80\x80", {r, r, r, r}},
        {"the last character", "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
        {"a new lead inside a sequence", "\xe2\xe2\x82\xac", {r, u'\u20ac'}},
    };
    for (const Row& row : rows) {
        // A counted length keeps the null out of the result, and makes the cut-short rows end
        // exactly at their last byte.
        const int length = int(row.narrow.size());
        const int needed = MultiByteToWideChar(CP_UTF8, 0, row.narrow.data(), length, nullptr, 0);
        // A negative answer would turn into a huge size here; clamped, it fails the checks below
        // instead.
        std::u16string out(size_t(std::max(needed, 0)), u'?');
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, row.narrow.data(), length, out.data(), needed),
                  needed)
            << row.name;
        EXPECT_EQ(out, row.wide) << row.name;
    }
}

} // namespace
} // namespace Vonari

/*
 * Converts text between UTF-16 and UTF-8 and compares names with A-Z lowered. toUtf8 joins
 * surrogate pairs into code points and has appendUtf8 encode each one; fromUtf8 asks utf8Lead what
 * a first byte promises, then checks the bytes that follow against it. Ill-formed input becomes
 * U+FFFD on the way, so neither direction reports an error. The functions share no state.
 */
#include "Utf.h"

#include <algorithm>

namespace compat {
namespace {

// Takes c as it is: toUtf8 has already replaced lone surrogates. U+20AC comes out as E2 82 AC.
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

// What a first byte of UTF-8 allows after it: the bits it carries, how many continuation bytes
// follow, and the range of the second, which rules out overlong forms, encoded surrogates and
// values past U+10FFFF. A byte that begins no character takes none and stands as U+FFFD.
struct Utf8Lead
{
    char32_t bits;
    int continuations;
    unsigned char secondLow;
    unsigned char secondHigh;
};

Utf8Lead utf8Lead(unsigned char byte)
{
    if (byte < 0x80)
        return {byte, 0, 0, 0};
    // C0 and C1 are left out, since they could only spell values below 0x80 in two bytes.
    if (byte >= 0xC2 && byte <= 0xDF)
        return {char32_t(byte & 0x1F), 1, 0x80, 0xBF};
    if (byte >= 0xE0 && byte <= 0xEF) {
        const unsigned char low = byte == 0xE0 ? 0xA0 : 0x80;
        // ED A0 80 would decode to U+D800, a surrogate, so the second byte after ED ends at 9F.
        const unsigned char high = byte == 0xED ? 0x9F : 0xBF;
        return {char32_t(byte & 0x0F), 2, low, high};
    }
    if (byte >= 0xF0 && byte <= 0xF4) {
        const unsigned char low = byte == 0xF0 ? 0x90 : 0x80;
        // F4 90 80 80 would be U+110000, one past the last code point.
        const unsigned char high = byte == 0xF4 ? 0x8F : 0xBF;
        return {char32_t(byte & 0x07), 3, low, high};
    }
    return {0xFFFD, 0, 0, 0};
}

} // namespace

std::string toUtf8(std::u16string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The ++i below consumes the trail as well: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // U+1F600.
        if (isLead(c) && i + 1 < text.size() && isTrail(text[i + 1]))
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[++i]) - 0xDC00);
        else if (isLead(c) || isTrail(c))
            c = 0xFFFD;
        appendUtf8(out, c);
    }
    return out;
}

std::u16string fromUtf8(std::string_view text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const Utf8Lead lead = utf8Lead(static_cast<unsigned char>(text[i]));
        char32_t c = lead.bits;
        size_t next = i + 1;
        int taken = 0;
        for (; taken < lead.continuations && next < text.size(); ++taken, ++next) {
            const unsigned char byte = static_cast<unsigned char>(text[next]);
            const unsigned char low = taken == 0 ? lead.secondLow : 0x80;
            const unsigned char high = taken == 0 ? lead.secondHigh : 0xBF;
            if (byte < low || byte > high)
                break;
            c = (c << 6) | (byte & 0x3F);
        }
        // A sequence cut short stands as one replacement; the byte that cut it starts afresh.
        if (taken < lead.continuations)
            c = 0xFFFD;
        // At least one byte is always consumed, so the loop ends. E2 82 41 gives U+FFFD, then 'A'
        // from the byte that broke the sequence.
        i = next;
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

char16_t foldedCase(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

std::u16string foldedCase(std::u16string_view text)
{
    std::u16string result(text);
    // foldedCase is overloaded, so its bare name cannot be passed; the lambda picks the one for a
    // single character.
    std::ranges::transform(result, result.begin(), [](char16_t c) { return foldedCase(c); });
    return result;
}

// Folds both sides while comparing, without copies; texts of different length are unequal.
bool sameFoldedCase(std::u16string_view a, std::u16string_view b)
{
    const auto fold = [](char16_t c) { return foldedCase(c); };
    return std::ranges::equal(a, b, {}, fold, fold);
}

} // namespace compat

/*
 * Takes fields one after another off the front of a text it does not own, so the text must outlive
 * the reader. Each read skips white space, converts or copies one field, and moves past it only on
 * success. A failed read leaves the output as it was, though the white space before the field is
 * gone.
 */
#include "windows/TextFields.h"

#include <algorithm>
#include <charconv>

namespace Vonari {
namespace {

// The C locale's white space, as the scanf family skips it.
bool isSpace(char c)
{
    // The range from tab to carriage return is the codes 9 to 13.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

TextFields::TextFields(std::string_view text)
    : rest_(text.substr(0, text.find('\0')))
{
}

void TextFields::skipSpace()
{
    const auto first = std::find_if_not(rest_.begin(), rest_.end(), isSpace);
    rest_.remove_prefix(size_t(first - rest_.begin()));
}

template <typename Number>
bool TextFields::readNumber(Number& out)
{
    skipSpace();
    // A plus is dropped only when no minus follows: "+15" reads as 15, while "+-15" keeps its plus
    // and is refused by from_chars.
    std::string_view digits = rest_;
    // from_chars takes a minus sign but not a plus.
    if (digits.starts_with('+') && !digits.substr(1).starts_with('-'))
        digits.remove_prefix(1);
    Number value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc())
        return false;
    // Measured from rest_, not from digits, so that a dropped plus is counted: "+15" moves on by
    // 3.
    rest_.remove_prefix(size_t(end - rest_.data()));
    out = value;
    return true;
}

bool TextFields::readInt(int& out)
{
    return readNumber(out);
}

bool TextFields::readInt64(int64_t& out)
{
    return readNumber(out);
}

bool TextFields::readUint32(uint32_t& out)
{
    return readNumber(out);
}

bool TextFields::readToken(std::string& out, size_t widest)
{
    skipSpace();
    // A token longer than `widest` is split, and its remainder is what the next read finds.
    const size_t length =
        std::min<size_t>(size_t(std::find_if(rest_.begin(), rest_.end(), isSpace) - rest_.begin()),
                         widest);
    if (length == 0)
        return false;
    out.assign(rest_.substr(0, length));
    rest_.remove_prefix(length);
    return true;
}

} // namespace Vonari

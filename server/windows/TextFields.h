#pragma once

// Reads the fields of a small text record the way "%d %lld %1023s" reads them: each field after
// any white space, a number with an optional sign, a token up to the next white space. Unlike
// the C library, a number too large for its type is not read, and the text ends at a NUL.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Vonari {

class TextFields
{
public:
    explicit TextFields(std::string_view text);

    // False, with the rest unread, when no number of the type's range comes next.
    bool readInt(int& out);
    bool readInt64(int64_t& out);
    bool readUint32(uint32_t& out);
    // At most `widest` characters; false at the end of the text.
    bool readToken(std::string& out, size_t widest);

private:
    void skipSpace();
    template <typename Number>
    bool readNumber(Number& out);

    std::string_view rest_;
};

} // namespace Vonari

/*
 * Turns driver date and version text into numbers that can be compared. Both parsers walk the text
 * with one moving position; the date parser rejects a malformed date, while the version parser
 * accepts whatever it gets.
 */
#include "common/DriverStamp.h"

#include <limits>
#include <tuple>

namespace Vonari {

namespace {

constexpr int kDateNumbers = 3;
constexpr int kVersionParts = 4;
constexpr int kVersionPartBits = 16;

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The digits at `at`, counted until the number no longer fits, where it stays.
int readNumber(QStringView text, qsizetype& at)
{
    int number = 0;
    for (; at < text.size() && isDigit(text[at]); ++at) {
        const int digit = text[at].unicode() - u'0';
        // Tested before multiplying, so the int cannot overflow: 214748364 followed by 7 still
        // fits, followed by 8 it becomes the maximum.
        number = number > (std::numeric_limits<int>::max() - digit) / 10
                     ? std::numeric_limits<int>::max()
                     : number * 10 + digit;
    }
    return number;
}

} // namespace

std::strong_ordering operator<=>(const DriverStamp& a, const DriverStamp& b)
{
    // Year first, although the text puts the month first.
    return std::tie(a.year, a.month, a.day, a.version) <=> std::tie(b.year, b.month, b.day, b.version);
}

bool parseDriverDate(QStringView text, DriverStamp& stamp)
{
    // Collected here first, so a failure halfway leaves the stamp untouched.
    int numbers[kDateNumbers] = {};
    qsizetype at = 0;
    for (int i = 0; i < kDateNumbers; ++i) {
        if (i > 0) {
            if (at >= text.size() || (text[at] != u'/' && text[at] != u'-'))
                return false;
            ++at;
        }
        if (at >= text.size() || !isDigit(text[at]))
            return false;
        numbers[i] = readNumber(text, at);
    }
    stamp.month = numbers[0];
    stamp.day = numbers[1];
    stamp.year = numbers[2];
    return true;
}

uint64_t parseDriverVersion(QStringView text)
{
    uint64_t version = 0;
    qsizetype at = 0;
    for (int i = 0; i < kVersionParts; ++i) {
        uint16_t part = 0;
        for (; at < text.size() && isDigit(text[at]); ++at)
            part = uint16_t(part * 10 + (text[at].unicode() - u'0'));
        if (at < text.size() && text[at] == u'.')
            ++at;
        version = (version << kVersionPartBits) | part;
    }
    return version;
}

} // namespace Vonari

#pragma once

#include <QStringView>

#include <compare>
#include <cstdint>

namespace Vonari {

// The date and version of one driver; an invalid stamp is all zero. Stamps order by date, then
// by version; `valid` plays no part.
struct DriverStamp
{
    int year = 0;
    int month = 0;
    int day = 0;
    uint64_t version = 0; // a.b.c.d, 16 bits each, a highest
    bool valid = false;

    friend std::strong_ordering operator<=>(const DriverStamp& a, const DriverStamp& b);
    friend bool operator==(const DriverStamp& a, const DriverStamp& b)
    {
        return (a <=> b) == 0;
    }
};

// Month, day and year, each starting with a digit, apart by exactly one "/" or "-"; what
// follows the year is not looked at. Sets the three fields only when the date reads.
bool parseDriverDate(QStringView text, DriverStamp& stamp);

// Four parts of digits, each followed by an optional "."; a missing part reads 0, and each part
// counts in 16 bits.
uint64_t parseDriverVersion(QStringView text);

} // namespace Vonari

/*
 * Compares two byte runs, exactly or within a tolerance per byte.
 */
#include "encoders/KernelBodies.h"

#include <cstring>

namespace Vonari::scalar {

bool equalBytes(const uint8_t* a, const uint8_t* b, size_t n)
{
    // The zero test comes first because memcmp may not be given null pointers, even for no bytes.
    return n == 0 || std::memcmp(a, b, n) == 0;
}

bool equalWithin(const uint8_t* a, const uint8_t* b, size_t n, uint8_t tolerance)
{
    for (size_t i = 0; i < n; ++i) {
        const int difference = int(a[i]) - int(b[i]);
        if (difference > tolerance || -difference > tolerance)
            return false;
    }
    return true;
}

} // namespace Vonari::scalar

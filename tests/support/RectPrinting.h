#pragma once

#include "base/Rect.h"

#include <ostream>

namespace Vonari {

// How a failing expectation shows a rectangle.
inline std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << "{top " << r.top << ", left " << r.left << ", bottom " << r.bottom
               << ", right " << r.right << "}";
}

} // namespace Vonari

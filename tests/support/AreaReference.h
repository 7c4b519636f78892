#pragma once

#include "encoders/ColorSIMD.h"

#include <cstddef>
#include <cstdint>

namespace Vonari {

// One output pixel of the area average, written plainly: each source pixel the row and column
// taps reach, weighted by both, shifted right by 16 once at the end; byte 3 is 255. source is
// BGRX, stride bytes a row.
inline void referenceAreaPixel(const uint8_t* source, size_t stride, const AreaTaps& column,
                               const AreaTaps& row, uint8_t* out)
{
    for (int b = 0; b < 3; ++b) {
        int64_t sum = 0;
        for (int j = 0; j < row.count; ++j) {
            const uint8_t* line = source + size_t(row.first + j) * stride + size_t(b);
            for (int i = 0; i < column.count; ++i)
                sum += int64_t(row.weights[j]) * column.weights[i]
                    * line[size_t(column.first + i) * 4];
        }
        out[b] = uint8_t(sum >> 16);
    }
    out[3] = 255;
}

} // namespace Vonari

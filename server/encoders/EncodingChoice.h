#pragma once

#include <cstdint>
#include <span>

namespace Vonari {

class EncoderSet;

// What a client's SetEncodings asks for, as far as rectangle encodings go.
struct EncodingChoice
{
    int32_t preferred = 0;
    int32_t qualityLevel = -1; // 0..9, or -1 when the client sent none

    int32_t qualityLevelOr(int32_t fallback) const
    {
        return qualityLevel == -1 ? fallback : qualityLevel;
    }
};

// Fills out from the client's list: the first rectangle encoding the set admits (Raw when
// none is), and the last quality-level pseudo-encoding.
void chooseEncoding(EncodingChoice& out, std::span<const int32_t> encodings,
                    const EncoderSet& set);

} // namespace Vonari

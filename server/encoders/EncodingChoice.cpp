#include "encoders/EncodingChoice.h"

#include "encoders/EncoderSet.h"

#include <algorithm>
#include <iterator>

namespace Vonari {

namespace {

// The rectangle encodings a client may prefer; 24 is one, though no format admits it.
constexpr int32_t kCandidates[] = {0, 4, 5, 6, 8, 16, 21, 24, 25, 30};

// The pseudo-encodings -32..-23 give quality levels 0..9.
constexpr int32_t kQualityLevel0 = -32;
constexpr int32_t kQualityLevel9 = -23;

bool isCandidate(int32_t encoding)
{
    return std::find(std::begin(kCandidates), std::end(kCandidates), encoding)
        != std::end(kCandidates);
}

} // namespace

void chooseEncoding(EncodingChoice& out, std::span<const int32_t> encodings,
                    const EncoderSet& set)
{
    out = EncodingChoice{};
    bool chosen = false;
    for (const int32_t encoding : encodings) {
        if (!chosen && isCandidate(encoding) && set.supports(encoding)) {
            out.preferred = encoding;
            chosen = true;
        }
        if (encoding >= kQualityLevel0 && encoding <= kQualityLevel9)
            out.qualityLevel = encoding - kQualityLevel0;
    }
}

} // namespace Vonari

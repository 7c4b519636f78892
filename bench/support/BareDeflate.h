#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vonari {

// zlib alone, as our Zlib and ZRLE encoders call it: one stream that lasts as long as its
// owner, each block ended on a sync flush, at zlib's default level unless another is given to
// time what the level itself costs. The floor of their deflate work; keeps its output buffer
// and only grows it. Used by one thread.
class BareDeflate
{
public:
    explicit BareDeflate(int level = Z_DEFAULT_COMPRESSION);
    ~BareDeflate();

    BareDeflate(const BareDeflate&) = delete;
    BareDeflate& operator=(const BareDeflate&) = delete;

    // The block's compressed length; 0 when deflate failed.
    size_t compress(const uint8_t* data, size_t length);

private:
    z_stream stream{};
    bool ready = false;
    std::vector<uint8_t> output;
};

} // namespace Vonari

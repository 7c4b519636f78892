/*
 * Turns source pixels into grey pixels of a destination format through a 256-entry table. The
 * table is built first, and each source pixel is then reduced to a level that picks its entry.
 * Source size and destination layout are settled before the loop starts, so both calls must be
 * given the same format.
 */
#include "encoders/GreyPixels.h"

#include "encoders/ChannelFields.h"
#include "encoders/PixelAccess.h"

namespace Vonari {

namespace {

// The weighted sum is at most 255 + 510 + 255 = 1020, so the shift by 2 keeps the level inside the
// table.
template <int SourceBytes>
unsigned greyLevel(const uint8_t* pixel)
{
    if constexpr (SourceBytes == 1)
        return pixel[0];
    else
        return (pixel[0] + 2u * pixel[1] + pixel[2]) >> 2;
}

template <int SourceBytes, typename Destination>
void greyRun(const uint8_t* src, uint8_t* dst, size_t n, const uint32_t table[256])
{
    for (size_t i = 0; i < n; ++i, src += SourceBytes, dst += Destination::kBytes)
        Destination::write(dst, table[greyLevel<SourceBytes>(src)]);
}

template <int SourceBytes>
void greyRunTo(const uint8_t* src, uint8_t* dst, const PixelFormat& destination, size_t n,
               const uint32_t table[256])
{
    withPixelLayout(destination, [&](auto layout) {
        greyRun<SourceBytes, decltype(layout)>(src, dst, n, table);
    });
}

} // namespace

void greyPixelTable(uint32_t table[256], const PixelFormat& format, GreyChannels channels)
{
    const auto fields = channelFields(format);
    const bool named[3] = {channels.red, channels.green, channels.blue};
    // All three fields count, named or not, so that a channel left at 0 is not taken for a free
    // top byte.
    uint32_t fieldBits = 0;
    for (const ChannelField& f : fields)
        fieldBits |= placeField(f.max, f.shift);
    const uint32_t fourthByte = format.bpp == 32 && (fieldBits >> 24) == 0 ? 0xFF000000u : 0;
    for (uint32_t level = 0; level < 256; ++level) {
        uint32_t value = fourthByte;
        // The division rounds down: level 128 with a maximum of 31 gives 15, level 255 the full
        // 31.
        for (int c = 0; c < 3; ++c)
            if (named[c])
                value |= placeField(level * fields[c].max / 255, fields[c].shift);
        table[level] = value;
    }
}

void writeGreyPixels(const uint8_t* src, int sourceBytes, uint8_t* dst,
                     const PixelFormat& destination, size_t n, const uint32_t table[256])
{
    switch (sourceBytes) {
    case 1:
        greyRunTo<1>(src, dst, destination, n, table);
        break;
    case 3:
        greyRunTo<3>(src, dst, destination, n, table);
        break;
    case 4:
        greyRunTo<4>(src, dst, destination, n, table);
        break;
    default:
        break;
    }
}

} // namespace Vonari

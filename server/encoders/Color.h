#pragma once

#include "base/AlignedAllocator.h"
#include "base/Image.h"
#include "base/PixelFormat.h"
#include "base/Rect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vonari {

// How a Color converts its pair of formats.
enum class ColorMode : int32_t
{
    Copy = 0,
    GreyFromDepth24 = 1, // 32-bit depth-24 source into a grey format
    ByteTable = 2, // 8-bit source
    WideTable = 3, // 16-bit source
    ChannelTables = 4, // 32-bit source, one table per channel
    // A pair that cannot be converted: a format that fails isValidClientFormat, or a source
    // that is not 8, 16 or 32 bits per pixel. Translation writes nothing.
    Unusable = -1,
};

// Converts rectangles of images from one pixel format into another. Each owner (encoder set,
// encoder, protocol) keeps its own on its session thread; nothing here locks.
class Color
{
public:
    Color();
    virtual ~Color();

    Color(const Color&) = delete;
    Color& operator=(const Color&) = delete;

    // Chooses the mode for the pair and builds its tables; nothing to do when it is prepared
    // for this pair already.
    void prepare(const PixelFormat& destinationFormat, const PixelFormat& sourceFormat);

    // Unprepares and frees the tables and the output image; the mode stays.
    void reset();

    // Converts rect of sourceImage into the same place of destinationImage. Both must have
    // the same size and the prepared source and destination formats, else nothing happens;
    // rect is cut to the images.
    void translate(const Rect& rect, Image& destinationImage, const Image& sourceImage);

    // In copy mode the source itself; otherwise the reused output image, of the source's size
    // in the destination format, with rect translated into it. Pixels outside rect keep what
    // earlier translations left.
    const Image& translateImage(const Rect& rect, const Image& sourceImage);

    // The 16-bit source table: the destination pixel for each of the 65,536 source values.
    void build16BitTable(const PixelFormat& destinationFormat, const PixelFormat& sourceFormat);

    ColorMode translationMode() const { return mode; }
    bool isPrepared() const { return prepared; }

private:
    using RowKernel = void (*)(const uint8_t* src, uint8_t* dst, size_t n);
    using WideTableStorage = std::vector<uint32_t, AlignedAllocator<uint32_t, 32>>;

    ColorMode chooseMode() const;
    void buildChannelTables();
    void buildByteTable();
    bool translateWholeRows(const Rect& rect, Image& destinationImage, const Image& sourceImage);
    void translateGrey(const Rect& rect, Image& destinationImage, const Image& sourceImage);
    void translateByTables(const Rect& rect, Image& destinationImage, const Image& sourceImage);
    bool ditherRows(const Rect& rect, Image& destinationImage, const Image& sourceImage);

    ColorMode mode = ColorMode::Copy;
    bool prepared = false;
    WideTableStorage wideTable;
    std::vector<uint32_t> byteTable; // in grey mode: the destination pixel for each level
    std::vector<uint32_t> redTable;
    std::vector<uint32_t> greenTable;
    std::vector<uint32_t> blueTable;
    PixelFormat source = kFrameFormat;
    PixelFormat destination = kFrameFormat;
    Image output;
    // Chosen with the mode: the kernel that converts whole rows of a frame into the
    // destination, if one does, and whether grey mode needs its level table.
    RowKernel wholeRowKernel = nullptr;
    bool greyByTable = false;
};

} // namespace Vonari

#pragma once

#include "base/AlignedAllocator.h"
#include "base/Image.h"
#include "base/PixelFormat.h"
#include "base/Rect.h"
#include "encoders/ColorSIMD.h"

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
    // ditherEightBit: 8-bit true-colour destinations get Bayer dithering rather than the
    // nearest colour.
    explicit Color(bool ditherEightBit = false);
    virtual ~Color();

    Color(const Color&) = delete;
    Color& operator=(const Color&) = delete;

    // Chooses the mode for the pair and builds its tables; nothing to do when it is prepared
    // for this pair already.
    void prepare(const PixelFormat& destinationFormat, const PixelFormat& sourceFormat);

    // Unprepares and frees the tables and the output image; the mode stays.
    void reset();
    // Frees the tables and builds them again for the prepared pair. The output image is kept,
    // as nothing reads it outside the rectangles translated into it, and a frame-sized image
    // allocated afresh costs its pages again.
    void rebuildTables();

    // Converts rect of sourceImage into the same place of destinationImage. Both must have
    // the same size and the prepared source and destination formats, else nothing happens;
    // rect is cut to the images.
    void translate(const Rect& rect, Image& destinationImage, const Image& sourceImage);

    // In copy mode the source itself; otherwise the reused output image, of the source's size
    // in the destination format, with rect translated into it. Pixels outside rect keep what
    // earlier translations left.
    const Image& translateImage(const Rect& rect, const Image& sourceImage);

    // Converts rect of sourceImage into rows packed one after another at rows, rect.width()
    // pixels each in the destination format (a copy in copy mode), so that a writer needs no
    // image of the whole frame. False, with nothing written, when rect is empty or not inside
    // the source, the source is not in the prepared format, or the pair cannot be converted.
    bool translateRows(const Rect& rect, const Image& sourceImage, uint8_t* rows);

    // The 16-bit source table: the destination pixel for each of the 65,536 source values.
    void build16BitTable(const PixelFormat& destinationFormat, const PixelFormat& sourceFormat);

    ColorMode translationMode() const { return mode; }
    bool isPrepared() const { return prepared; }

private:
    using WideTableStorage = std::vector<uint32_t, AlignedAllocator<uint32_t, 32>>;

    // Where converted pixels go: rows of rowPixels pixels, the first holding the pixel at
    // (left, top) of the source. An image of the source's size starts at (0, 0); packed rows
    // start at their rectangle's corner.
    struct Target
    {
        uint8_t* data;
        int32_t left;
        int32_t top;
        size_t rowPixels;
        size_t pixelBytes;

        uint8_t* at(int32_t x, int32_t y) const
        {
            return data + (size_t(y - top) * rowPixels + size_t(x - left)) * pixelBytes;
        }
    };

    ColorMode chooseMode() const;
    // Chooses the mode for the cached pair and builds its tables.
    void buildTables();
    void dropTables();
    void buildChannelTables();
    void buildByteTable();
    // Converts rect, already inside the source, in the prepared mode.
    void convert(const Rect& rect, const Target& target, const Image& sourceImage);
    bool translateWholeRows(const Rect& rect, const Target& target, const Image& sourceImage);
    void translateGrey(const Rect& rect, const Target& target, const Image& sourceImage);
    void translateByTables(const Rect& rect, const Target& target, const Image& sourceImage);
    bool ditherRows(const Rect& rect, const Target& target, const Image& sourceImage);
    bool translateRowsLikeTables(const Rect& rect, const Target& target,
                                 const Image& sourceImage);

    const bool ditherEightBit;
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
    // destination, if one does, the one that gives the tables' bytes, if one does, and whether
    // grey mode needs its level table.
    FormatRowKernel wholeRowKernel = nullptr;
    FormatRowKernel tablesRowKernel = nullptr;
    bool greyByTable = false;
};

} // namespace Vonari

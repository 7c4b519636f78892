#include "encoders/Color.h"

#include "encoders/ChannelFields.h"
#include "encoders/ColorSIMD.h"
#include "encoders/GreyPixels.h"
#include "encoders/PixelAccess.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Vonari {

namespace {

using Fields = std::array<ChannelField, 3>;

// A kernel of the destination's fixed channels, called as one that takes the format.
template <void (*Kernel)(const uint8_t*, uint8_t*, size_t)>
void ofFixedChannels(const uint8_t* src, uint8_t* dst, size_t n, const PixelFormat&)
{
    Kernel(src, dst, n);
}

// Destinations that a row kernel fills from frame pixels by taking the top bits of each
// channel, where the tables would round. Only for destinations in the source's byte order.
// Where every channel keeps all eight bits and no other byte is written, the top bits are the
// rounded values: the kernel then gives the tables' bytes.
struct WholeRowCase
{
    PixelFormat channels;
    FormatRowKernel kernel;
    bool givesTableBytes;
};

constexpr WholeRowCase kWholeRowCases[] = {
    {{24, 24, 0, 1, 255, 255, 255, 0, 8, 16, {}}, &ofFixedChannels<packRgb24>, true},
    {{24, 24, 0, 1, 255, 255, 255, 16, 8, 0, {}}, &ofFixedChannels<packBgr24>, true},
    {{24, 18, 0, 1, 63, 63, 63, 0, 8, 16, {}}, &ofFixedChannels<packRgb666>, false},
    // Keeps the frame's fourth byte, where the tables write 0.
    {{32, 24, 0, 1, 255, 255, 255, 0, 8, 16, {}}, &ofFixedChannels<swapRedBlue>, false},
    {{16, 16, 0, 1, 31, 63, 31, 11, 5, 0, {}}, &ofFixedChannels<pack565>, false},
    {{16, 15, 0, 1, 31, 31, 31, 10, 5, 0, {}}, &ofFixedChannels<pack555>, false},
};

// The case for the destination, if one is.
const WholeRowCase* wholeRowCaseFor(const PixelFormat& destination)
{
    if (destination.bigEndian != 0)
        return nullptr;
    for (const WholeRowCase& c : kWholeRowCases)
        if (sameChannels(c.channels, destination))
            return &c;
    return nullptr;
}

// The kernel that gives the tables' bytes for frame pixels, in either byte order; null where
// none does.
FormatRowKernel tablesRowKernelFor(const PixelFormat& destination)
{
    const WholeRowCase* wholeRowCase = wholeRowCaseFor(destination);
    if (wholeRowCase != nullptr && wholeRowCase->givesTableBytes)
        return wholeRowCase->kernel;
    if (channelsFillBytes(destination))
        return &packWholeBytes32;
    if (destination.bpp == 16 && destination.redMax <= 255 && destination.greenMax <= 255
        && destination.blueMax <= 255)
        return &packRounded16;
    return nullptr;
}

// The kernel that fills whole rows of the destination from frame pixels: its case's, else the
// one that gives the tables' bytes.
FormatRowKernel wholeRowKernelFor(const PixelFormat& destination)
{
    const WholeRowCase* wholeRowCase = wholeRowCaseFor(destination);
    return wholeRowCase != nullptr ? wholeRowCase->kernel : tablesRowKernelFor(destination);
}

// -Q @ dithers every 8-bit true-colour destination instead of looking it up.
bool dithers(const PixelFormat& destination, bool ditherEightBit)
{
    return ditherEightBit && destination.bpp == 8 && destination.trueColour != 0;
}

// Whether the grey kernels write this grey format as it is: at 8 bits they put the level in
// the whole byte, at 24 and 32 bits in one whole byte, and their 16- and 32-bit pixels are
// little-endian. Other grey formats take the level table.
bool greyKernelFits(const PixelFormat& format)
{
    const bool levelIsAByte = format.redShift % 8 == 0 && format.redMax <= 255;
    switch (format.bpp) {
    case 8:
        return format.redShift == 0;
    case 16:
        return format.bigEndian == 0;
    case 24:
        return levelIsAByte;
    case 32:
        return format.bigEndian == 0 && levelIsAByte;
    default:
        return false;
    }
}

// Each channel of the source value scaled to the destination's range (truncating) and put at
// its shift; a channel the source lacks contributes nothing.
uint32_t scaledPixel(uint32_t value, const Fields& to, const Fields& from)
{
    uint32_t pixel = 0;
    for (int c = 0; c < 3; ++c) {
        if (from[c].max == 0)
            continue;
        const uint64_t scaled = uint64_t(to[c].max) * readField(value, from[c]) / from[c].max;
        pixel |= placeField(uint32_t(scaled), to[c].shift);
    }
    return pixel;
}

void fillScaledTable(uint32_t* table, size_t entries, const PixelFormat& destination,
                     const PixelFormat& source)
{
    const Fields to = channelFields(destination);
    const Fields from = channelFields(source);
    for (size_t value = 0; value < entries; ++value)
        table[value] = scaledPixel(uint32_t(value), to, from);
}

// Entry i: channel value i of the source rounded to the destination's range, at its shift.
void fillRoundingTable(std::vector<uint32_t>& table, uint32_t sourceMax, uint32_t destinationMax,
                       int destinationShift)
{
    table.assign(size_t(sourceMax) + 1, 0);
    if (sourceMax == 0)
        return;
    for (uint32_t i = 0; i <= sourceMax; ++i) {
        const uint64_t scaled = (sourceMax / 2 + uint64_t(i) * destinationMax) / sourceMax;
        table[i] = placeField(uint32_t(scaled), destinationShift);
    }
}

template <typename Vector>
void release(Vector& vector)
{
    Vector().swap(vector);
}

template <int Bytes, typename Fn>
void withByteOrder(const PixelFormat& format, Fn&& fn)
{
    if (format.bigEndian != 0)
        fn(PixelLayout<Bytes, true>{});
    else
        fn(PixelLayout<Bytes, false>{});
}

template <typename Source, typename Destination, typename Lookup>
void convertRun(const uint8_t* src, uint8_t* dst, size_t n, const Lookup& lookup)
{
    for (size_t i = 0; i < n; ++i, src += Source::kBytes, dst += Destination::kBytes)
        Destination::write(dst, lookup(Source::read(src)));
}

} // namespace

Color::Color(bool ditherEightBit) : ditherEightBit(ditherEightBit) {}

Color::~Color() = default;

void Color::prepare(const PixelFormat& destinationFormat, const PixelFormat& sourceFormat)
{
    if (prepared && destinationFormat == destination && sourceFormat == source)
        return;
    reset();
    source = sourceFormat;
    destination = destinationFormat;
    buildTables();
}

void Color::buildTables()
{
    mode = chooseMode();
    switch (mode) {
    case ColorMode::GreyFromDepth24:
        greyByTable = !greyKernelFits(destination);
        if (greyByTable) {
            byteTable.resize(256);
            greyPixelTable(byteTable.data(), destination, GreyChannels{});
        }
        break;
    case ColorMode::ByteTable:
        buildByteTable();
        break;
    case ColorMode::WideTable:
        build16BitTable(destination, source);
        break;
    case ColorMode::ChannelTables:
        buildChannelTables();
        break;
    case ColorMode::Copy:
    case ColorMode::Unusable:
        break;
    }
    prepared = true;
}

ColorMode Color::chooseMode() const
{
    // Formats come from the network; one that does not fit its pixel gets no tables at all.
    if (!isValidClientFormat(source) || !isValidClientFormat(destination))
        return ColorMode::Unusable;
    if (source == destination)
        return ColorMode::Copy;
    switch (source.bpp) {
    case 32:
        return source.depth == 24 && isGreyFormat(destination) ? ColorMode::GreyFromDepth24
                                                               : ColorMode::ChannelTables;
    case 16:
        return ColorMode::WideTable;
    case 8:
        return ColorMode::ByteTable;
    default:
        return ColorMode::Unusable;
    }
}

void Color::reset()
{
    dropTables();
    output = Image{};
}

void Color::rebuildTables()
{
    dropTables();
    buildTables();
}

void Color::dropTables()
{
    prepared = false;
    release(wideTable);
    release(byteTable);
    release(redTable);
    release(greenTable);
    release(blueTable);
    wholeRowKernel = nullptr;
    tablesRowKernel = nullptr;
    greyByTable = false;
}

void Color::build16BitTable(const PixelFormat& destinationFormat, const PixelFormat& sourceFormat)
{
    wideTable.resize(65536);
    fillScaledTable(wideTable.data(), wideTable.size(), destinationFormat, sourceFormat);
}

void Color::buildByteTable()
{
    byteTable.resize(256);
    fillScaledTable(byteTable.data(), byteTable.size(), destination, source);
}

void Color::buildChannelTables()
{
    fillRoundingTable(redTable, source.redMax, destination.redMax, destination.redShift);
    fillRoundingTable(greenTable, source.greenMax, destination.greenMax, destination.greenShift);
    fillRoundingTable(blueTable, source.blueMax, destination.blueMax, destination.blueShift);
    if (hasFrameLayout(source)) {
        wholeRowKernel = wholeRowKernelFor(destination);
        tablesRowKernel = tablesRowKernelFor(destination);
    }
}

void Color::translate(const Rect& rect, Image& destinationImage, const Image& sourceImage)
{
    if (&destinationImage == &sourceImage || sourceImage.isEmpty() || destinationImage.isEmpty()
        || sourceImage.width != destinationImage.width
        || sourceImage.height != destinationImage.height || !sourceImage.hasFormat(source)
        || !destinationImage.hasFormat(destination))
        return;
    // After reset the tables are gone until the next prepare.
    if (mode != ColorMode::Copy && !prepared)
        return;
    const Rect area = clippedTo(rect, sourceImage);
    if (area.isEmpty())
        return;
    convert(area,
            Target{destinationImage.data(), 0, 0, size_t(destinationImage.width),
                   size_t(destinationImage.bytesPerPixel())},
            sourceImage);
}

const Image& Color::translateImage(const Rect& rect, const Image& sourceImage)
{
    if (mode == ColorMode::Copy)
        return sourceImage;
    if (output.isEmpty() || output.width != sourceImage.width || output.height != sourceImage.height
        || !output.hasFormat(destination))
        output.allocate(sourceImage.width, sourceImage.height, destination);
    translate(rect, output, sourceImage);
    return output;
}

bool Color::translateRows(const Rect& rect, const Image& sourceImage, uint8_t* rows)
{
    if (rows == nullptr || rect.isEmpty() || sourceImage.isEmpty()
        || !sourceImage.hasFormat(source) || mode == ColorMode::Unusable
        || (mode != ColorMode::Copy && !prepared)
        || !Rect{0, 0, sourceImage.height, sourceImage.width}.contains(rect))
        return false;
    convert(rect,
            Target{rows, rect.left, rect.top, size_t(rect.width()), size_t(destination.bpp / 8)},
            sourceImage);
    return true;
}

void Color::convert(const Rect& rect, const Target& target, const Image& sourceImage)
{
    switch (mode) {
    case ColorMode::Copy: {
        const size_t pixelBytes = size_t(sourceImage.bytesPerPixel());
        forEachRun(rect, sourceImage.width, [&](const PixelRun& run) {
            std::memcpy(target.at(run.left, run.top), sourceImage.data() + run.first * pixelBytes,
                        run.count * pixelBytes);
        });
        break;
    }
    case ColorMode::GreyFromDepth24:
        translateGrey(rect, target, sourceImage);
        break;
    case ColorMode::ByteTable:
    case ColorMode::WideTable:
        translateByTables(rect, target, sourceImage);
        break;
    case ColorMode::ChannelTables:
        if (!translateWholeRows(rect, target, sourceImage)
            && !ditherRows(rect, target, sourceImage)
            && !translateRowsLikeTables(rect, target, sourceImage))
            translateByTables(rect, target, sourceImage);
        break;
    case ColorMode::Unusable:
        break;
    }
}

bool Color::translateWholeRows(const Rect& rect, const Target& target, const Image& sourceImage)
{
    if (!spansWholeRows(rect, sourceImage.width) || !hasFrameLayout(source))
        return false;
    const uint8_t* from = sourceImage.data() + size_t(rect.top) * sourceImage.stride();
    uint8_t* to = target.at(rect.left, rect.top);
    const size_t n = size_t(rect.width()) * size_t(rect.height());
    if (destination.bpp == 8) {
        if (!dithers(destination, ditherEightBit))
            packRgb8(from, to, n, destination);
        else if (sameChannels(destination, kRgb222Format))
            ditherRgb222(from, to, rect.width(), rect.height(), rect.top);
        else
            ditherRgb8(from, to, rect.width(), rect.height(), 0, rect.top, destination);
        return true;
    }
    if (wholeRowKernel == nullptr)
        return false;
    wholeRowKernel(from, to, n, destination);
    return true;
}

// Rectangles that do not span whole rows keep the tables' rounding; where a kernel gives the
// same bytes, it converts them row by row.
bool Color::translateRowsLikeTables(const Rect& rect, const Target& target,
                                    const Image& sourceImage)
{
    if (tablesRowKernel == nullptr)
        return false;
    forEachRun(rect, sourceImage.width, [&](const PixelRun& run) {
        tablesRowKernel(sourceImage.data() + run.first * 4, target.at(run.left, run.top),
                        run.count, destination);
    });
    return true;
}

bool Color::ditherRows(const Rect& rect, const Target& target, const Image& sourceImage)
{
    if (!dithers(destination, ditherEightBit) || !hasFrameLayout(source))
        return false;
    // The matrix follows the pixel's place in the image, so neighbouring rectangles join up.
    forEachRun(rect, sourceImage.width, [&](const PixelRun& run) {
        ditherRgb8(sourceImage.data() + run.first * 4, target.at(run.left, run.top), run.width,
                   run.rows, run.left, run.top, destination);
    });
    return true;
}

void Color::translateGrey(const Rect& rect, const Target& target, const Image& sourceImage)
{
    forEachRun(rect, sourceImage.width, [&](const PixelRun& run) {
        const uint8_t* from = sourceImage.data() + run.first * 4;
        uint8_t* to = target.at(run.left, run.top);
        if (greyByTable) {
            writeGreyPixels(from, 4, to, destination, run.count, byteTable.data());
            return;
        }
        switch (destination.bpp) {
        case 8:
            grey8(from, to, run.count, uint8_t(destination.redMax));
            break;
        case 16:
            grey16(from, to, run.count, destination.redShift, destination.redMax);
            break;
        case 24:
            grey24(from, to, run.count, destination.redShift, destination.redMax);
            break;
        case 32:
            grey32(from, to, run.count, destination.redShift, destination.redMax);
            break;
        default:
            break;
        }
    });
}

void Color::translateByTables(const Rect& rect, const Target& target, const Image& sourceImage)
{
    const auto lookUpRuns = [&](auto sourceLayout, const auto& lookup) {
        using Source = decltype(sourceLayout);
        withPixelLayout(destination, [&](auto destinationLayout) {
            using Destination = decltype(destinationLayout);
            forEachRun(rect, sourceImage.width, [&](const PixelRun& run) {
                convertRun<Source, Destination>(sourceImage.data() + run.first * Source::kBytes,
                                                target.at(run.left, run.top), run.count, lookup);
            });
        });
    };

    switch (mode) {
    case ColorMode::ByteTable: {
        const uint32_t* table = byteTable.data();
        lookUpRuns(PixelLayout<1, false>{}, [table](uint32_t value) { return table[value]; });
        break;
    }
    case ColorMode::WideTable: {
        const uint32_t* table = wideTable.data();
        withByteOrder<2>(source, [&](auto layout) {
            lookUpRuns(layout, [table](uint32_t value) { return table[value]; });
        });
        break;
    }
    case ColorMode::ChannelTables: {
        const auto [red, green, blue] = channelFields(source);
        const uint32_t* reds = redTable.data();
        const uint32_t* greens = greenTable.data();
        const uint32_t* blues = blueTable.data();
        // Init-captures: clang 14 cannot capture a structured binding itself.
        withByteOrder<4>(source, [&, red = red, green = green, blue = blue](auto layout) {
            lookUpRuns(layout, [=](uint32_t pixel) {
                return reds[readField(pixel, red)] | greens[readField(pixel, green)]
                    | blues[readField(pixel, blue)];
            });
        });
        break;
    }
    default:
        break;
    }
}

} // namespace Vonari

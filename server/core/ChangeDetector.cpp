/*
 * Compares two images band by band and returns the changed areas as rectangles. For each band,
 * diff flags the changed blocks, collectBandRuns turns the flags into runs in column order, and
 * mergeBand matches these with the runs still open from the band above. A run is written out only
 * when a band does not repeat it or the image ends. The scratch vectors carry state between these
 * steps, so one detector cannot serve two calls at once.
 */
#include "core/ChangeDetector.h"

#include "encoders/ColorSIMD.h"

#include <algorithm>

namespace Vonari {

namespace {

constexpr int32_t kBlock = ChangeDetector::kBlockSize;

void addRunRect(Region& out, const ChangeDetector::Run& run, int32_t bottom, int32_t width)
{
    // The order is top, left, bottom, right. Only the right edge is clamped here; callers pass a
    // bottom within the image. At width 100, blocks 5 to 7 span 80 to min(112, 100) = 100.
    const Rect rect{run.startBand * kBlock, run.x0 * kBlock, bottom,
                    std::min(run.x1 * kBlock, width)};
    if (!rect.isEmpty())
        out.add(rect);
}

Region wholeImage(int32_t width, int32_t height)
{
    Region out;
    const Rect whole{0, 0, height, width};
    if (!whole.isEmpty())
        out.add(whole);
    return out;
}

} // namespace

Region ChangeDetector::diff(const Image* previous, const Image* current)
{
    if (current == nullptr)
        return {};
    const int32_t width = current->width;
    const int32_t height = current->height;
    // A format change alters every pixel's meaning, and its rows have another length.
    if (previous == nullptr || previous->width != width || previous->height != height
        || !previous->hasFormat(current->format))
        return wholeImage(width, height);
    if (width <= 0 || height <= 0 || current->format.bpp < 8)
        return {};
    if (!previous->hasPixels() || !current->hasPixels())
        return wholeImage(width, height);

    Region out;
    const size_t rowBytes = current->stride();
    const size_t blockBytes = size_t(kBlock) * size_t(current->bytesPerPixel());
    // Rounded up: a width of 100 gives 115 / 16 = 7 blocks, the last one 4 pixels wide.
    const size_t blocksPerRow = size_t(width + kBlock - 1) / kBlock;
    blockChanged.resize(blocksPerRow);
    openRuns.clear();
    bandRuns.clear();

    const uint8_t* before = previous->data();
    const uint8_t* after = current->data();
    for (int32_t y = 0; y < height; y += kBlock) {
        std::fill(blockChanged.begin(), blockChanged.end(), uint8_t(0));
        const int32_t bandEnd = std::min(y + kBlock, height);
        for (int32_t row = y; row < bandEnd; ++row) {
            const size_t offset = size_t(row) * rowBytes;
            markChangedBlocks(before + offset, after + offset, rowBytes, blockBytes,
                              blockChanged.data(), blocksPerRow, tolerance);
        }
        collectBandRuns(y / kBlock);
        mergeBand(out, y / kBlock, width, height);
    }
    // Runs open after the last band reach the lower edge, which need not be a multiple of 16.
    for (const Run& run : openRuns)
        addRunRect(out, run, height, width);
    return out;
}

// Flags 0 1 1 0 1 become the runs 1 to 3 and 4 to 5, ends exclusive.
void ChangeDetector::collectBandRuns(int32_t band)
{
    bandRuns.clear();
    const int32_t blocks = int32_t(blockChanged.size());
    for (int32_t x = 0; x < blocks;) {
        if (!blockChanged[x]) {
            ++x;
            continue;
        }
        const int32_t x0 = x;
        while (x < blocks && blockChanged[x])
            ++x;
        bandRuns.push_back({x0, x, band});
    }
}

// Walks two lists sorted by x0. An identical column range inherits the open run's startBand and so
// grows. If the run 2 to 5 is open since band 1 and band 3 has 2 to 6, the open run closes as rows
// 16 to 48 and the new one starts at band 3.
void ChangeDetector::mergeBand(Region& out, int32_t band, int32_t width, int32_t height)
{
    const int32_t closedBottom = std::min(band * kBlock, height);
    size_t i = 0;
    size_t j = 0;
    while (i < openRuns.size() || j < bandRuns.size()) {
        if (i < openRuns.size() && j < bandRuns.size()) {
            const Run& open = openRuns[i];
            Run& fresh = bandRuns[j];
            if (open.x0 == fresh.x0 && open.x1 == fresh.x1) {
                fresh.startBand = open.startBand;
                ++i;
                ++j;
            } else if (open.x0 > fresh.x0) {
                ++j;
            } else {
                addRunRect(out, open, closedBottom, width);
                ++i;
            }
        } else if (i < openRuns.size()) {
            addRunRect(out, openRuns[i++], closedBottom, width);
        } else {
            ++j;
        }
    }
    // The band's runs, with their inherited starts, are the open ones for the next band.
    openRuns.swap(bandRuns);
}

} // namespace Vonari

#include "encoders/RawEncoder.h"

#include "base/IBuffer.h"

#include <algorithm>
#include <span>

namespace Vonari {

namespace {

// Rows converted at a time when the writer lends no room: about one staging block, so that
// the band is still in cache when the writer copies it.
constexpr size_t kBandBytes = size_t(IBuffer::kStagingBlockBytes);

} // namespace

bool RawEncoder::encode(const Rect& rect, const Image* frame)
{
    Color* color = clientColor(rect, frame);
    if (color == nullptr)
        return false;
    const size_t rowBytes = size_t(rect.width()) * size_t(clientFormat.bpp / 8);
    if (color->translationMode() == ColorMode::Copy) {
        const size_t stride = frame->stride();
        const uint8_t* row = frame->data() + size_t(rect.top) * stride
                             + size_t(rect.left) * size_t(frame->bytesPerPixel());
        for (int32_t y = rect.top; y < rect.bottom; ++y, row += stride)
            writer->writeRawData(reinterpret_cast<const char*>(row), int(rowBytes));
        return true;
    }

    // Whole rows are converted straight into the writer's staging block, so a converted pixel
    // is copied only by the send, and each full block goes out while the next is converted.
    // A row that would straddle two blocks, or every band when the writer lends no room, is
    // converted into the band and written from there.
    const int32_t bandRows = int32_t(std::max<size_t>(1, kBandBytes / rowBytes));
    for (Rect rows{rect.top, rect.left, rect.top, rect.right}; rows.top < rect.bottom;
         rows.top = rows.bottom) {
        const std::span<char> room = writer->stagingRoom();
        const size_t roomRows = room.size() / rowBytes;
        if (roomRows > 0) {
            rows.bottom = rows.top + int32_t(std::min(roomRows, size_t(rect.bottom - rows.top)));
            if (!color->translateRows(rows, *frame, reinterpret_cast<uint8_t*>(room.data())))
                return false;
            writer->commitStaged(int64_t(rows.height()) * int64_t(rowBytes));
            continue;
        }
        rows.bottom = std::min(rect.bottom, rows.top + (room.empty() ? bandRows : 1));
        const size_t bytes = size_t(rows.height()) * rowBytes;
        if (band.size() < bytes)
            band.resize(bytes);
        if (!color->translateRows(rows, *frame, band.data()))
            return false;
        writer->writeRawData(reinterpret_cast<const char*>(band.data()), int(bytes));
    }
    return true;
}

} // namespace Vonari

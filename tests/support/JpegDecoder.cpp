/*
 * Decodes a JPEG held in memory into plain samples through libjpeg, and scores such samples
 * against the image they came from. decodeJpeg sets up and destroys the decompressor, while
 * decodeInto makes the calls that read the stream, so a libjpeg error in them ends decodeInto with
 * false and the cleanup still runs. jpegPsnr gives 0 for a result that failed or whose size
 * differs from the rectangle.
 */
#include "support/JpegDecoder.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
// clang-format off: jpeglib needs stdio's FILE first
#include <jpeglib.h>
// clang-format on

namespace Vonari {

namespace {

struct Failure
{
    // Has to stay the first member: jumpBack casts libjpeg's pointer to the manager back to the
    // whole Failure.
    jpeg_error_mgr manager{};
    std::jmp_buf jump;
};

[[noreturn]] void jumpBack(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1);
}

void silent(j_common_ptr) {}

// No destructors in this frame: libjpeg's error exit jumps back into it.
bool decodeInto(jpeg_decompress_struct& info, Failure& failure, const uint8_t* data, size_t size,
                DecodedJpeg& out)
{
    // Returns 0 when the jump point is set, and 1 when jumpBack lands here.
    if (setjmp(failure.jump) != 0)
        return false;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    out.width = int(info.image_width);
    out.height = int(info.image_height);
    out.components = info.num_components;
    out.lumaH = info.comp_info[0].h_samp_factor;
    out.lumaV = info.comp_info[0].v_samp_factor;
    out.firstQuantiser = info.quant_tbl_ptrs[0] != nullptr ? info.quant_tbl_ptrs[0]->quantval[0] : 0;
    // Takes effect only if set after the header is read and before decompression starts.
    info.out_color_space = out.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    const size_t rowBytes = size_t(info.output_width) * size_t(info.output_components);
    out.samples.resize(rowBytes * info.output_height);
    while (info.output_scanline < info.output_height) {
        // libjpeg advances output_scanline by the rows it delivered, so the row pointer follows
        // it.
        JSAMPROW row = out.samples.data() + rowBytes * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace

DecodedJpeg decodeJpeg(const uint8_t* data, size_t size)
{
    DecodedJpeg out;
    Failure failure;
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jumpBack;
    failure.manager.output_message = silent;
    jpeg_create_decompress(&info);
    out.ok = decodeInto(info, failure, data, size, out);
    jpeg_destroy_decompress(&info);
    return out;
}

double jpegPsnr(const DecodedJpeg& decoded, const Image& frame, const Rect& rect)
{
    if (!decoded.ok || decoded.width != rect.width() || decoded.height != rect.height())
        return 0;
    double squares = 0;
    size_t count = 0;
    const uint8_t* sample = decoded.samples.data();
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        for (int32_t x = rect.left; x < rect.right; ++x) {
            const uint8_t* p = frame.data() + size_t(y) * frame.stride() + size_t(x) * 4;
            const int b = p[0], g = p[1], r = p[2];
            const int expected[3] = {r, g, b};
            if (decoded.components == 1) {
                // The weights add up to 256, so white gives 255 * 256 >> 8 = 255.
                const double d = double(*sample++) - double((77 * r + 150 * g + 29 * b) >> 8);
                squares += d * d;
                ++count;
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                const double d = double(*sample++) - double(expected[c]);
                squares += d * d;
                ++count;
            }
        }
    }
    // Equal samples would divide by zero below, so 99 stands for a perfect match.
    if (squares == 0)
        return 99;
    // A mean squared error of 1 gives about 48.1 dB.
    return 10 * std::log10(255.0 * 255.0 * double(count) / squares);
}

} // namespace Vonari

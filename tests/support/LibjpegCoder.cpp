/*
 * Codes one image into a JPEG stream in memory with libjpeg. The constructor prepares the
 * compressor and its error handler, and code() builds the row pointers and has codeInto make the
 * libjpeg calls that set up and write the stream. An error in those calls jumps back into
 * codeInto, and code() then returns an empty vector.
 */
#include "support/LibjpegCoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// clang-format off: jpeglib needs stdio's FILE first
#include <jpeglib.h>
// clang-format on

namespace Vonari {

struct LibjpegCoder::Failure
{
    // Has to stay first: exit casts libjpeg's pointer to it back to the whole Failure.
    jpeg_error_mgr manager{};
    std::jmp_buf jump;

    [[noreturn]] static void exit(j_common_ptr info)
    {
        std::longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1);
    }
    static void silent(j_common_ptr) {}
};

namespace {

constexpr J_COLOR_SPACE colourSpaceOf(const LibjpegInput& input)
{
    switch (input.components) {
    case 1:
        return JCS_GRAYSCALE;
    case 3:
        return JCS_RGB;
    default:
        return input.bgrx ? JCS_EXT_BGRX : JCS_EXT_RGBX;
    }
}

// No destructors in this frame: libjpeg's error exit jumps back into it.
bool codeInto(jpeg_compress_struct& info, std::jmp_buf& jump, const LibjpegInput& input,
              JSAMPROW* rows, unsigned char*& stream, unsigned long& size)
{
    if (setjmp(jump) != 0) {
        // Puts the compressor back to idle, so it can start another stream.
        jpeg_abort_compress(&info);
        return false;
    }
    jpeg_mem_dest(&info, &stream, &size);
    info.image_width = JDIMENSION(input.width);
    info.image_height = JDIMENSION(input.height);
    info.in_color_space = colourSpaceOf(input);
    info.input_components = input.components;
    // Reads the input colour space set above and resets quality, DCT method and sampling factors,
    // so the choices below must follow it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, input.quality, TRUE);
    info.dct_method = JDCT_ISLOW;
    info.optimize_coding = TRUE;
    // Luma factors 2 and 2 against chroma's 1 and 1 halve the chroma in both directions; grey has
    // no chroma and skips the loop.
    info.comp_info[0].h_samp_factor = input.lumaH;
    info.comp_info[0].v_samp_factor = input.lumaV;
    for (int chroma = 1; chroma < info.num_components; ++chroma) {
        info.comp_info[chroma].h_samp_factor = 1;
        info.comp_info[chroma].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    jpeg_write_scanlines(&info, rows, JDIMENSION(input.height));
    jpeg_finish_compress(&info);
    return true;
}

} // namespace

LibjpegCoder::LibjpegCoder()
    : cinfo(std::make_unique<jpeg_compress_struct>())
    , failure(std::make_unique<Failure>())
{
    // Fills in the default handlers, so the two replacements come after it.
    cinfo->err = jpeg_std_error(&failure->manager);
    failure->manager.error_exit = &Failure::exit;
    failure->manager.output_message = &Failure::silent;
    jpeg_create_compress(cinfo.get());
}

LibjpegCoder::~LibjpegCoder()
{
    jpeg_destroy_compress(cinfo.get());
}

std::vector<uint8_t> LibjpegCoder::code(const LibjpegInput& input)
{
    // Built here and not in codeInto, where a jump would skip the vector's destructor.
    std::vector<JSAMPROW> rows;
    for (int32_t y = 0; y < input.height; ++y)
        rows.push_back(const_cast<uint8_t*>(input.pixels) + size_t(y) * size_t(input.rowStride));
    unsigned char* stream = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> bytes;
    if (codeInto(*cinfo, failure->jump, input, rows.data(), stream, size))
        bytes.assign(stream, stream + size);
    // jpeg_mem_dest's buffer comes from malloc and belongs to the caller.
    std::free(stream);
    return bytes;
}

} // namespace Vonari

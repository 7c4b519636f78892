/*
 * Runs libjpeg over rows of pixels and collects the stream in a growing memory buffer. Each public
 * compress method points rows at the scanlines, then calls compress, which sets the parameters and
 * takes libjpeg through start, write and finish. Meanwhile libjpeg calls Destination to supply
 * output room and, at the end, to record streamSize. An error inside libjpeg jumps back into
 * compress, which aborts the image and returns false, leaving the object ready for another.
 */
#include "encoders/JpegCompressor.h"

#include "base/Log.h"
#include "encoders/JpegCoefficientArrays.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
// clang-format off: jpeglib needs stdio's FILE first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace Vonari {

namespace {

// What libjpeg is told about a layout. components is the number of bytes from one pixel to the
// next, so the unused fourth byte counts. The table's entries must keep the order of Layout, whose
// value is the index.
struct LayoutTraits
{
    J_COLOR_SPACE colorSpace;
    int components;
};

// By Layout.
constexpr LayoutTraits kLayoutTraits[] = {
    {JCS_EXT_BGRX, 4},
    {JCS_EXT_RGBX, 4},
    {JCS_EXT_XRGB, 4},
    {JCS_EXT_XBGR, 4},
    {JCS_RGB, 3},
    {JCS_EXT_BGR, 3},
    {JCS_GRAYSCALE, 1},
};

} // namespace

// libjpeg's error manager, and where its error exit jumps while a compression runs.
struct JpegCompressor::ErrorManager
{
    // Must stay the first member: exit casts libjpeg's pointer to it back to the whole
    // ErrorManager.
    jpeg_error_mgr manager{};
    // Null except while compress runs, because the jump buffer is a local of that call.
    std::jmp_buf* jump = nullptr;

    // libjpeg reports errors only from inside a compression; anything else is misuse.
    [[noreturn]] static void exit(j_common_ptr info)
    {
        auto* self = reinterpret_cast<ErrorManager*>(info->err);
        // An error exit may not return to libjpeg, so without a place to jump to the process ends.
        if (self->jump == nullptr) {
            logError("[enc] libjpeg failed outside a compression");
            std::abort();
        }
        std::longjmp(*self->jump, 1);
    }

    // Drops libjpeg's own messages; callers learn of a failure from the false result.
    static void discard(j_common_ptr) {}
};

// Writes into the compressor's buffer, growing it a step at a time.
struct JpegCompressor::Destination
{
    // First member for the same reason as in ErrorManager: ownerOf casts the pointer back.
    jpeg_destination_mgr manager{};
    JpegCompressor* owner = nullptr;

    static JpegCompressor& ownerOf(j_compress_ptr info)
    {
        return *reinterpret_cast<Destination*>(info->dest)->owner;
    }

    // A stream needs room: an allocation that fails ends the compression as an error.
    static void grow(j_compress_ptr info, JpegCompressor& self)
    {
        // On failure the old block and its capacity are left as they were, so the buffer is still
        // owned and can be used again.
        void* grown = self.reallocate(self.buffer, self.bufferCapacity + kGrowthStep);
        if (grown == nullptr)
            ERREXIT(info, JERR_OUT_OF_MEMORY);
        self.buffer = static_cast<uint8_t*>(grown);
        self.bufferCapacity += kGrowthStep;
    }

    static void init(j_compress_ptr info)
    {
        JpegCompressor& self = ownerOf(info);
        if (self.buffer == nullptr)
            grow(info, self);
        // Each stream starts at the front of the kept buffer and overwrites the last one.
        info->dest->next_output_byte = self.buffer;
        info->dest->free_in_buffer = self.bufferCapacity;
    }

    // libjpeg calls this with the whole buffer written.
    static boolean empty(j_compress_ptr info)
    {
        JpegCompressor& self = ownerOf(info);
        // Taken before grow raises the capacity. A full 65536-byte buffer becomes 131072 bytes,
        // and writing goes on at offset 65536 with 65536 free.
        const size_t written = self.bufferCapacity;
        grow(info, self);
        // Computed from the buffer anew, since growing may have moved it.
        info->dest->next_output_byte = self.buffer + written;
        info->dest->free_in_buffer = kGrowthStep;
        return TRUE;
    }

    static void term(j_compress_ptr info)
    {
        JpegCompressor& self = ownerOf(info);
        // With a capacity of 131072 and 31072 bytes left free, the stream is 100000 bytes long.
        self.streamSize = self.bufferCapacity - info->dest->free_in_buffer;
    }
};

JpegCompressor::JpegCompressor()
    : cinfo(std::make_unique<jpeg_compress_struct>())
    , errorManager(std::make_unique<ErrorManager>())
    , destination(std::make_unique<Destination>())
    , reallocate(&std::realloc)
{
    // Fills in every method of the error manager, so the two replacements have to follow it.
    jpeg_std_error(&errorManager->manager);
    errorManager->manager.error_exit = &ErrorManager::exit;
    errorManager->manager.output_message = &ErrorManager::discard;

    // Set before jpeg_CreateCompress, which already reports its errors through it.
    cinfo->err = &errorManager->manager;
    jpeg_CreateCompress(cinfo.get(), JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));

    destination->owner = this;
    destination->manager.init_destination = &Destination::init;
    destination->manager.empty_output_buffer = &Destination::empty;
    destination->manager.term_destination = &Destination::term;
    cinfo->dest = &destination->manager;
    // Needs the memory manager that jpeg_CreateCompress has set up.
    coefficients = std::make_unique<JpegCoefficientArrays>(*cinfo);

    rows.reserve(1024);
}

JpegCompressor::~JpegCompressor()
{
    cinfo->dest = nullptr;
    // It hands the library's own methods back first.
    coefficients.reset();
    // Frees the memory manager too, which is why coefficients had to be gone by now.
    jpeg_destroy_compress(cinfo.get());
    // The buffer came from reallocate, so a replacement allocator must return blocks that free
    // accepts.
    std::free(buffer);
}

// Only stored here; the next compress passes it to libjpeg.
void JpegCompressor::setQuality(int32_t q)
{
    quality = std::clamp(q, int32_t(1), int32_t(100));
}

bool JpegCompressor::compress32(const uint8_t* pixels, int32_t width, int32_t height,
                                int32_t rowStride, bool bgrx, bool subsample, bool vertical)
{
    if (!pointRows(pixels, width, height, rowStride))
        return false;
    // vertical without subsample has no effect: the factors stay 1 and 1.
    return compress(bgrx ? Layout::Bgrx : Layout::Rgbx, width, height, subsample ? 2 : 1,
                    subsample && vertical ? 2 : 1);
}

bool JpegCompressor::compressRgb(const uint8_t* pixels, int32_t width, int32_t height,
                                 int32_t rowStride)
{
    if (!pointRows(pixels, width, height, rowStride))
        return false;
    return compress(Layout::Rgb, width, height, 1, 1);
}

bool JpegCompressor::compressUnsampled(const uint8_t* pixels, int32_t width, int32_t height,
                                       int32_t rowStride, Layout layout)
{
    if (layout == Layout::Grey || !pointRows(pixels, width, height, rowStride))
        return false;
    return compress(layout, width, height, 1, 1);
}

bool JpegCompressor::compressGrey(const uint8_t* pixels, int32_t width, int32_t height,
                                  int32_t rowStride)
{
    if (!pointRows(pixels, width, height, rowStride > 0 ? rowStride : width))
        return false;
    return compress(Layout::Grey, width, height, 1, 1);
}

// Stores addresses only and copies no pixels, so the caller's pixels must stay in place until
// compress returns.
bool JpegCompressor::pointRows(const uint8_t* pixels, int32_t width, int32_t height,
                               int32_t rowStride)
{
    if (cinfo == nullptr || width <= 0 || height <= 0)
        return false;
    rows.resize(size_t(height));
    // libjpeg's row type is not const; it only reads the rows.
    auto* row = const_cast<uint8_t*>(pixels);
    for (uint8_t*& pointer : rows) {
        pointer = row;
        row += rowStride;
    }
    return true;
}

// Nothing with a destructor may live in this frame: libjpeg's error exit jumps back into it.
bool JpegCompressor::compress(Layout layout, int32_t width, int32_t height, int h, int v)
{
    const LayoutTraits& traits = kLayoutTraits[int(layout)];
    // Cleared first, so that a failed compression does not leave the previous stream's size
    // showing.
    streamSize = 0;
    std::jmp_buf jump;
    errorManager->jump = &jump;
    // setjmp gives 0 when first called and 1 when ErrorManager::exit jumps back here.
    if (setjmp(jump) != 0) {
        // Releases the image's memory and resets libjpeg's state, so the same cinfo can start
        // another image.
        jpeg_abort_compress(cinfo.get());
        errorManager->jump = nullptr;
        streamSize = 0;
        return false;
    }

    cinfo->image_width = JDIMENSION(width);
    cinfo->image_height = JDIMENSION(height);
    cinfo->in_color_space = traits.colorSpace;
    cinfo->input_components = traits.components;
    // Reads in_color_space, so that comes first; it also resets quality, coding and sampling, so
    // the settings below must come after.
    jpeg_set_defaults(cinfo.get());
    // TRUE keeps the quantisation values within the 255 that baseline JPEG allows.
    jpeg_set_quality(cinfo.get(), quality, TRUE);
    cinfo->dct_method = JDCT_ISLOW;
    // Optimal Huffman tables need a pass over the whole image before any is written, which is what
    // fills the arrays JpegCoefficientArrays keeps.
    cinfo->optimize_coding = TRUE;
    cinfo->comp_info[0].h_samp_factor = h;
    cinfo->comp_info[0].v_samp_factor = v;
    // A grey image has component 0 alone. Four-byte layouts still make three components, hence the
    // stop at 2.
    if (cinfo->input_components > 1) {
        for (int chroma = 1; chroma <= 2; ++chroma) {
            cinfo->comp_info[chroma].h_samp_factor = 1;
            cinfo->comp_info[chroma].v_samp_factor = 1;
        }
    }

    jpeg_start_compress(cinfo.get(), TRUE);
    // One call takes all the rows, because Destination::empty never asks libjpeg to suspend.
    jpeg_write_scanlines(cinfo.get(), reinterpret_cast<JSAMPARRAY>(rows.data()), JDIMENSION(height));
    // Codes the held coefficients and calls Destination::term, so errors can still occur here and
    // the jump has to stay set until it returns.
    jpeg_finish_compress(cinfo.get());
    errorManager->jump = nullptr;
    return streamSize > 0;
}

} // namespace Vonari

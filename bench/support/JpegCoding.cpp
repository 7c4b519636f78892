/*
 * Reads a JPEG stream's header with libjpeg and copies its component layout, sampling factors and
 * quantisation tables into a JpegCoding. No pixels are decoded. One decompressor serves stream
 * after stream, and each read ends by aborting it back to its idle state.
 */
#include "support/JpegCoding.h"

#include "support/JpegFailure.h"

namespace Vonari {

JpegCodingReader::JpegCodingReader()
    : dinfo(std::make_unique<jpeg_decompress_struct>())
    , failure(std::make_unique<JpegFailure>())
{
    // Creating the decompressor can itself fail, so the error manager is attached first.
    failure->attachTo(reinterpret_cast<j_common_ptr>(dinfo.get()));
    jpeg_create_decompress(dinfo.get());
}

JpegCodingReader::~JpegCodingReader()
{
    jpeg_destroy_decompress(dinfo.get());
}

namespace {

// Refuses layouts that JpegCoding's arrays cannot hold, such as four components or a table number
// of 2. A refused stream may leave coding partly written.
bool copyCoding(const jpeg_decompress_struct& dinfo, JpegCoding& coding)
{
    if (dinfo.num_components != 1 && dinfo.num_components != JpegCoding::kMaxComponents)
        return false;
    coding.components = dinfo.num_components;
    for (int c = 0; c < dinfo.num_components; ++c) {
        const jpeg_component_info& component = dinfo.comp_info[c];
        if (component.quant_tbl_no >= JpegCoding::kTables)
            return false;
        coding.hSampling[size_t(c)] = uint8_t(component.h_samp_factor);
        coding.vSampling[size_t(c)] = uint8_t(component.v_samp_factor);
        coding.table[size_t(c)] = uint8_t(component.quant_tbl_no);
    }
    for (int t = 0; t < JpegCoding::kTables; ++t) {
        const JQUANT_TBL* table = dinfo.quant_tbl_ptrs[t];
        for (int k = 0; table != nullptr && k < JpegCoding::kCoefficients; ++k)
            coding.quantisation[size_t(t)][size_t(k)] = table->quantval[k];
    }
    return true;
}

} // namespace

// Nothing with a destructor may live in this frame: libjpeg's error exit jumps back into it.
bool JpegCodingReader::read(std::span<const uint8_t> stream, JpegCoding& coding)
{
    // Set before the first libjpeg call, so that errors from the calls below return here.
    if (setjmp(failure->jump) != 0) {
        jpeg_abort_decompress(dinfo.get());
        return false;
    }
    jpeg_mem_src(dinfo.get(), stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(dinfo.get(), TRUE);
    const bool fits = copyCoding(*dinfo, coding);
    jpeg_abort_decompress(dinfo.get());
    return fits;
}

} // namespace Vonari

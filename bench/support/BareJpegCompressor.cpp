/*
 * Codes frame pixels with libjpeg into a vector that is kept from one call to the next. compress()
 * lists the row pointers and sets the error jump, then code() sets the parameters and runs
 * libjpeg, which hands its output to Destination through the three callbacks. The error manager,
 * destination and coefficient arrays are bound to the compressor once, in the constructor. Only
 * the parameters are set again for each picture.
 */
#include "support/BareJpegCompressor.h"

#include "encoders/JpegCoefficientArrays.h"
#include "support/JpegFailure.h"

namespace Vonari {

// Writes into the output vector, doubling it when full.
struct BareJpegCompressor::Destination
{
    // Has to stay the first member: of() turns libjpeg's pointer to the manager into a pointer to
    // the whole struct.
    jpeg_destination_mgr manager{};
    std::vector<uint8_t>* output = nullptr;
    size_t written = 0;

    static Destination& of(j_compress_ptr info)
    {
        return *reinterpret_cast<Destination*>(info->dest);
    }
    static void init(j_compress_ptr info)
    {
        Destination& self = of(info);
        self.written = 0;
        info->dest->next_output_byte = self.output->data();
        info->dest->free_in_buffer = self.output->size();
    }
    // Called when the buffer is full. With 1 MiB written, the vector grows to 2 MiB and libjpeg
    // goes on at offset 1 MiB with 1 MiB free. Resizing may move the bytes, so the pointer is
    // taken afresh.
    static boolean empty(j_compress_ptr info)
    {
        Destination& self = of(info);
        const size_t full = self.output->size();
        self.output->resize(full * 2);
        info->dest->next_output_byte = self.output->data() + full;
        info->dest->free_in_buffer = full;
        return TRUE;
    }
    static void term(j_compress_ptr info)
    {
        Destination& self = of(info);
        self.written = self.output->size() - info->dest->free_in_buffer;
    }
};

namespace {

constexpr size_t kFirstOutput = 1 << 20;

} // namespace

BareJpegCompressor::BareJpegCompressor(JpegSpeed speed)
    : speed(speed)
    , cinfo(std::make_unique<jpeg_compress_struct>())
    , failure(std::make_unique<JpegFailure>())
    , destination(std::make_unique<Destination>())
    , output(kFirstOutput)
{
    // Comes before the compressor is created, since creating it can already fail through the error
    // manager.
    failure->attachTo(reinterpret_cast<j_common_ptr>(cinfo.get()));
    jpeg_create_compress(cinfo.get());
    coefficients = std::make_unique<JpegCoefficientArrays>(*cinfo);
    destination->output = &output;
    destination->manager.init_destination = &Destination::init;
    destination->manager.empty_output_buffer = &Destination::empty;
    destination->manager.term_destination = &Destination::term;
    cinfo->dest = &destination->manager;
}

BareJpegCompressor::~BareJpegCompressor()
{
    // The coefficient arrays were made on the compressor, so they go while it still exists.
    cinfo->dest = nullptr;
    coefficients.reset();
    jpeg_destroy_compress(cinfo.get());
}

size_t BareJpegCompressor::compress(const uint8_t* bgrx, int32_t width, int32_t height,
                                    size_t rowStride, const JpegCoding& coding)
{
    if (width <= 0 || height <= 0)
        return 0;
    rows.resize(size_t(height));
    // libjpeg's row type is not const; it only reads the rows.
    auto* row = const_cast<uint8_t*>(bgrx);
    for (uint8_t*& pointer : rows) {
        pointer = row;
        row += rowStride;
    }
    destination->written = 0;
    // A libjpeg error in code() lands here a second time, with a value other than zero. The abort
    // drops the unfinished picture but keeps the compressor usable for the next call.
    if (setjmp(failure->jump) != 0) {
        jpeg_abort_compress(cinfo.get());
        return 0;
    }
    code(width, height, coding);
    return destination->written;
}

void BareJpegCompressor::code(int32_t width, int32_t height, const JpegCoding& coding)
{
    cinfo->image_width = JDIMENSION(width);
    cinfo->image_height = JDIMENSION(height);
    cinfo->in_color_space = JCS_EXT_BGRX;
    cinfo->input_components = 4;
    // The defaults depend on the input colour space, and they overwrite tables and sampling, so
    // the stream's own values follow them.
    jpeg_set_defaults(cinfo.get());
    if (coding.components == 1)
        jpeg_set_colorspace(cinfo.get(), JCS_GRAYSCALE);
    for (int t = 0; t < JpegCoding::kTables; ++t) {
        unsigned int table[JpegCoding::kCoefficients];
        for (int k = 0; k < JpegCoding::kCoefficients; ++k)
            table[k] = coding.quantisation[size_t(t)][size_t(k)];
        // A scale of 100 takes the table as it stands.
        jpeg_add_quant_table(cinfo.get(), t, table, 100, TRUE);
    }
    for (int c = 0; c < coding.components; ++c) {
        jpeg_component_info& component = cinfo->comp_info[c];
        component.h_samp_factor = coding.hSampling[size_t(c)];
        component.v_samp_factor = coding.vSampling[size_t(c)];
        component.quant_tbl_no = coding.table[size_t(c)];
    }
    const bool fixed = speed == JpegSpeed::Fixed;
    cinfo->dct_method = fixed ? JDCT_ISLOW : JDCT_IFAST;
    cinfo->optimize_coding = fixed ? TRUE : FALSE;
    jpeg_start_compress(cinfo.get(), TRUE);
    jpeg_write_scanlines(cinfo.get(), rows.data(), JDIMENSION(height));
    jpeg_finish_compress(cinfo.get());
}

} // namespace Vonari

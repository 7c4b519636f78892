/*
 * Exercises EncoderSet from a client's number to converted pixels. admits judges a number against
 * a pixel format; select builds or finds the encoder, makes it current and puts Raw in place of a
 * number it refuses; remove drops it again. The encoders of one set share a translator, which
 * turns frames into the client's format and follows setClientFormat. Encoders built on their own,
 * without a set, are checked as well.
 */
#include "support/AllocationCount.h"
#include "support/LogCapture.h"
#include "support/RecordingBuffer.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include "base/Clock.h"
#include "encoders/CorreEncoder.h"
#include "encoders/EncoderSet.h"
#include "encoders/JPGEncoder.h"
#include "encoders/RawEncoder.h"
#include "encoders/TrellJPGEncoder.h"
#include "encoders/VideoEncoder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace Vonari {
namespace {

// bpp, depth, big-endian, true colour, maxima R G B, shifts R G B.
constexpr PixelFormat kColourMap32{32, 24, 0, 0, 255, 255, 255, 16, 8, 0, {}};

// Every number a client may prefer, a few it may not, and pseudo-encodings.
constexpr int32_t kNumbers[] = {0, 4, 5, 6, 8, 16, 21, 24, 25, 30, 1, 2, 7, 99, -23, -239};

// Three numbers depend on more than being known: 21 is refused at 16 bits per pixel and for a
// colour map, 25 is admitted for grey and refused for the frame format, and 30 is refused even for
// a grey client with the video codec switched on.
TEST(EncoderSetTest, AdmissionFollowsThePixelFormat)
{
    struct Case
    {
        int32_t encoding;
        const char* format;
        PixelFormat pixels;
        bool videoCodec;
        bool admitted;
    };
    const Case cases[] = {
        {0, "BGR233", kBgr233, false, true},
        {4, "BGR233", kBgr233, false, true},
        {5, "RGB565", kRgb565, false, true},
        {6, "grey", kGrey8, false, true},
        {8, "BGR233", kBgr233, false, true},
        {16, "RGB565", kRgb565, false, true},
        {21, "the frame format", kFrameFormat, false, true},
        {21, "24-bit RGB", kRgb24, false, true},
        {21, "RGB565", kRgb565, false, false},
        {21, "a 32-bit colour map", kColourMap32, false, false},
        {25, "grey", kGrey8, false, true},
        {25, "the frame format", kFrameFormat, false, false},
        {30, "grey, video codec on", kGrey8, true, false},
        {24, "the frame format", kFrameFormat, false, false},
        {7, "the frame format", kFrameFormat, false, false},
        {-23, "the frame format", kFrameFormat, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.encoding) + " for " + c.format);
        // The set itself is always built for the frame format. The answer has to come from the
        // format passed to admits, so a number can be judged before the client's format is
        // changed.
        const EncoderSet set(nullptr, kFrameFormat, EncoderSettings{.videoCodec = c.videoCodec},
                             Clock::steady());
        EXPECT_EQ(set.admits(c.encoding, c.pixels), c.admitted);
    }
}

// Selecting goes by the client's numbers in turn on one set, so encoders kept from earlier numbers
// are present when later ones are tried. The log has to stay empty: select falls back to Raw
// without the message that createEncoder prints.
TEST(EncoderSetTest, SupportedNumbersGetTheirOwnEncoderQuietlyAndTheRestRaw)
{
    for (const PixelFormat& format : {kFrameFormat, kRgb565, kBgr233, kGrey8}) {
        EncoderSet set(nullptr, format, EncoderSettings{.videoCodec = true}, Clock::steady());
        for (const int32_t number : kNumbers) {
            SCOPED_TRACE("encoding " + std::to_string(number) + " at "
                         + std::to_string(format.bpp) + " bits per pixel");
            LogCapture console;
            Encoder* selected = set.select(number);
            EXPECT_EQ(console.errors(), "");
            ASSERT_NE(selected, nullptr);
            EXPECT_EQ(set.currentEncoder(), selected);
            // A supported number must be stored under itself. An unsupported one must lead to the
            // encoder stored under Raw's number, which is what findEncoder confirms by address.
            if (set.supports(number)) {
                EXPECT_TRUE(set.admits(number, format));
                EXPECT_EQ(set.findEncoder(number), selected);
            } else {
                EXPECT_EQ(selected->encodingType(), RawEncoder::kEncoding);
                EXPECT_EQ(set.findEncoder(RawEncoder::kEncoding), selected);
            }
        }
    }
}

// Equal pointers show that the fallback makes no second Raw encoder. Nothing is filed under the
// refused numbers either, so findEncoder returns null for them even after they were selected.
TEST(EncoderSetTest, NumbersNeverAdmittedAreServedByTheOneRawEncoder)
{
    EncoderSet set(nullptr, kGrey8, EncoderSettings{.videoCodec = true}, Clock::steady());
    Encoder* video = set.select(VideoEncoder::kEncoding);
    Encoder* numberTwentyFour = set.select(24);
    EXPECT_EQ(video, numberTwentyFour);
    EXPECT_EQ(video, set.findEncoder(RawEncoder::kEncoding));
    EXPECT_EQ(set.findEncoder(VideoEncoder::kEncoding), nullptr);
    EXPECT_EQ(set.findEncoder(24), nullptr);
}

// createEncoder skips the admission that select goes through and hands ownership to the caller, so
// an unknown number reaches the factory and its message is printed.
TEST(EncoderSetTest, TheFactoryAnnouncesAnUnknownNumberAndBuildsRaw)
{
    EncoderSet set(nullptr, kFrameFormat, EncoderSettings{}, Clock::steady());
    LogCapture console;
    const std::unique_ptr<Encoder> encoder = set.createEncoder(99);
    EXPECT_EQ(console.errors(), "unknown encoding type: 99, falling back to raw\n");
    ASSERT_NE(encoder, nullptr);
    EXPECT_EQ(encoder->encodingType(), RawEncoder::kEncoding);
}

TEST(EncoderSetTest, EncodersAreKeptUntilRemoved)
{
    EncoderSet set(nullptr, kFrameFormat, EncoderSettings{}, Clock::steady());
    Encoder* corre = set.select(CorreEncoder::kEncoding);
    set.select(RawEncoder::kEncoding);
    // Raw was selected in between, so this both finds the kept encoder and makes it current again,
    // which the next removal relies on.
    EXPECT_EQ(set.select(CorreEncoder::kEncoding), corre);

    set.remove(RawEncoder::kEncoding);
    EXPECT_EQ(set.findEncoder(RawEncoder::kEncoding), nullptr);
    EXPECT_EQ(set.currentEncoder(), corre) << "removing another encoder keeps the current one";

    // Removing the current encoder must clear the current pointer too, or the set would go on
    // handing out an encoder it no longer keeps.
    set.remove(CorreEncoder::kEncoding);
    EXPECT_EQ(set.findEncoder(CorreEncoder::kEncoding), nullptr);
    EXPECT_EQ(set.currentEncoder(), nullptr);

    // A second removal finds nothing under the number and must do no harm. The rebuilt encoder is
    // checked by type and not by address, since a new object may land where the old one was.
    set.remove(CorreEncoder::kEncoding);
    Encoder* rebuilt = set.select(CorreEncoder::kEncoding);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->encodingType(), CorreEncoder::kEncoding);
}

// Reads one RGB565 pixel stored low byte first: the bytes 00 F8 give 0xF800, full red. The row is
// found through the stride, and x and y must lie inside the image because nothing checks them.
uint16_t pixel565(const Image& image, int32_t x, int32_t y)
{
    const uint8_t* p = image.data() + image.stride() * size_t(y) + size_t(x) * 2;
    return uint16_t(p[0] | p[1] << 8);
}

TEST(EncoderSetTest, ANewClientFormatReachesEveryKeptEncoderAtItsNextTranslation)
{
    const Image frame = flatFrame(8, 4, 0x00FF0000);
    const Rect rect{1, 1, 3, 5};
    EncoderSet set(nullptr, kFrameFormat, EncoderSettings{}, Clock::steady());
    Encoder* raw = set.select(RawEncoder::kEncoding);
    Encoder* corre = set.select(CorreEncoder::kEncoding);
    // The same address coming back means that no conversion took place: a frame already in the
    // client's format is passed through.
    EXPECT_EQ(&raw->translated(rect, frame), &frame);

    set.setClientFormat(kRgb565);
    EXPECT_EQ(raw->clientFormat, kRgb565);
    EXPECT_EQ(corre->clientFormat, kRgb565);
    const Image& converted = corre->translated(rect, frame);
    ASSERT_TRUE(converted.hasFormat(kRgb565));
    // The rectangle covers rows 1 and 2 and columns 1 to 4, so pixel 2,2 was converted. Pixels
    // outside it are not promised to hold anything.
    EXPECT_EQ(pixel565(converted, 2, 2), 0xF800);

    set.setClientFormat(kFrameFormat);
    EXPECT_EQ(&raw->translated(rect, frame), &frame);
}

TEST(EncoderSetTest, TheSharedTranslatorRebuildsItsTablesAfterEvery600TranslationsKeepingItsOutput)
{
    // The output image is as large as the frame: the rebuild keeps it, and with it what an
    // earlier translation left outside the current rectangle.
    const Image frame = flatFrame(8, 4, 0x00FF0000);
    const Rect first{0, 0, 1, 8};
    const Rect later{2, 0, 3, 8};
    EncoderSet set(nullptr, kRgb565, EncoderSettings{}, Clock::steady());
    Encoder* encoder = set.select(RawEncoder::kEncoding);

    const uint8_t* pixels = encoder->translated(first, frame).data();
    // The call above was translation 1 and this loop makes 2 to 598, so the two measured calls
    // below are exactly the 599th and the 600th. An extra translation anywhere before them would
    // shift the count.
    for (int translation = 2; translation < 599; ++translation)
        encoder->translated(later, frame);
    EXPECT_EQ(allocationsDuring([&] { encoder->translated(later, frame); }), 0)
        << "the 599th translation reuses the tables";
    const Image* rebuilt = nullptr;
    EXPECT_GT(allocationsDuring([&] { rebuilt = &encoder->translated(later, frame); }), 0)
        << "the 600th builds them again";
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->data(), pixels) << "into the same output image";
    // Row 0 was converted by the first translation alone, so red there shows that the old pixels
    // survived. Row 2 was just written with the rebuilt tables.
    EXPECT_EQ(pixel565(*rebuilt, 0, 0), 0xF800);
    EXPECT_EQ(pixel565(*rebuilt, 0, 2), 0xF800);
}

TEST(EncoderSetTest, AnEncoderOutsideASetTranslatesWithItsOwnTranslator)
{
    const Image frame = flatFrame(8, 4, 0x00FF0000);
    const Rect rect{0, 0, 4, 8};
    RawEncoder encoder(nullptr, kRgb565, nullptr);
    EXPECT_EQ(pixel565(encoder.translated(rect, frame), 3, 1), 0xF800);
    // The field is changed directly, with no set to pass it on. The encoder has to look at it on
    // the next call and hand the frame back unconverted.
    encoder.clientFormat = kFrameFormat;
    EXPECT_EQ(&encoder.translated(rect, frame), &frame);
}

TEST(EncoderSetTest, ItsSettingsReachTheEncodersItBuildsAndTheSharedTranslator)
{
    for (const bool trell : {false, true}) {
        SCOPED_TRACE(trell ? "TrellJPG" : "plain JPG");
        EncoderSet set(nullptr, kFrameFormat, EncoderSettings{.trellJpg = trell}, Clock::steady());
        Encoder* jpeg = set.select(JPGEncoder::kEncoding);
        // Both JPEG encoders report the same number, so the type reported cannot tell them apart
        // and the cast below has to.
        ASSERT_EQ(jpeg->encodingType(), JPGEncoder::kEncoding);
        EXPECT_EQ(dynamic_cast<TrellJPGEncoder*>(jpeg) != nullptr, trell);
    }

    // Flat grey 100 in RGB222 is one colour by lookup and two under the dither's matrix.
    const Image grey = flatFrame(8, 8, 0x00646464);
    for (const bool dither : {false, true}) {
        SCOPED_TRACE(dither ? "dithered" : "looked up");
        EncoderSet set(nullptr, kRgb222, EncoderSettings{.forceFormatDither = dither},
                       Clock::steady());
        const Image& out = set.select(RawEncoder::kEncoding)->translated(Rect{0, 0, 8, 8}, grey);
        ASSERT_TRUE(out.hasFormat(kRgb222));
        // The image has one byte per pixel, so distinct bytes are distinct colours. Level 100 of
        // 255 falls at about 1.18 on a scale of 0 to 3: lookup picks one step for the whole tile,
        // while the dither spreads pixels over two.
        const std::set<uint8_t> colours(out.data(), out.data() + out.byteCount());
        EXPECT_EQ(colours.size(), dither ? 2u : 1u);
    }
}

TEST(EncoderSetTest, TheVideoEncoderNeverProducesData)
{
    const Image frame = noiseFrame(8, 8);
    VideoEncoder encoder(nullptr, kGrey8, nullptr);
    // The list starts with two entries so that finding it empty afterwards proves the failed call
    // cleared it. The frame and rectangle are valid, so the refusal is not caused by the input.
    std::vector<Encoder::TilePayload> out(2);
    EXPECT_FALSE(encoder.encode(Rect{0, 0, 8, 8}, &frame));
    EXPECT_FALSE(encoder.encodeTileSet({Rect{0, 0, 8, 8}}, &frame, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(encoder.usesTileSet());
    EXPECT_TRUE(encoder.wantsFullFrame());
    EXPECT_TRUE(encoder.convertsPixels());
}

} // namespace
} // namespace Vonari

#include "support/ClientWire.h"
#include "support/CursorShapes.h"
#include "support/RunningSession.h"
#include "support/ScriptedCapture.h"
#include "support/SessionTurns.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"
#include "support/Wire.h"

#include "base/ServerOptions.h"
#include "core/CaptureLock.h"
#include "core/RfbCursor.h"
#include "core/RfbProtocol.h"
#include "core/ServerSettings.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Cursor shapes offered to a running session as the server offers them, and read back from the
// updates it then writes; the cursor state alone where only its arithmetic is in question.

namespace Vonari {
namespace {

constexpr int32_t kRaw = 0;
constexpr int32_t kPointerPos = -232;
constexpr int32_t kRich = -239;
constexpr int32_t kWithAlpha = -314;

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

QByteArray bytesOf(const std::vector<uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// Bytes as a failure message shows them best.
std::string hexOf(const QByteArray& bytes)
{
    return bytes.toHex(' ').toStdString();
}

std::string hexOf(const std::vector<uint8_t>& bytes)
{
    return hexOf(bytesOf(bytes));
}

// A running session on a still screen whose client listed the given encodings.
class CursorSession
{
public:
    static constexpr Rect kWhole{0, 0, 3, 4}; // the screen

    explicit CursorSession(const std::vector<int32_t>& encodings,
                           const SessionSettings& settings = {},
                           const ScriptedCapture::Turn& screen = ScriptedCapture::still(kScreen))
        : session(settings, screen), wire(settings.productProtocol)
    {
        listEncodings(encodings);
    }

    void listEncodings(const std::vector<int32_t>& encodings)
    {
        EXPECT_TRUE(session.deliver(wire.setEncodings(encodings)));
    }
    void setPixelFormat(const PixelFormat& format)
    {
        EXPECT_TRUE(session.deliver(ClientWire::setPixelFormat(format)));
    }

    // Hands the shape over as the server's broadcast does.
    void post(const Image& shape, const std::vector<uint8_t>& mask, int32_t hotX, int32_t hotY,
              uint64_t serial, bool force = false)
    {
        RfbProtocol& protocol = *session.harness.protocol;
        protocol.postTask([&protocol, shape, mask, hotX, hotY, serial, force] {
            protocol.sendCursor(shape, mask, hotX, hotY, serial, force);
        });
        EXPECT_TRUE(waitSessionRounds(protocol));
    }

    // The shape handed over; what the session wrote by the time it answered the client's next
    // request.
    QByteArray offer(const Image& shape, const std::vector<uint8_t>& mask, int32_t hotX,
                     int32_t hotY, uint64_t serial, bool force = false)
    {
        post(shape, mask, hotX, hotY, serial, force);
        return session.answer(true, kWhole);
    }

    // The update a client gets when a shape of width x height at (hotX, hotY) waits.
    QByteArray expected(int32_t encoding, int32_t hotX, int32_t hotY, int32_t width,
                        int32_t height, const QByteArray& payload) const
    {
        Wire update(session.little);
        update.header(1).rect(Rect{hotY, hotX, hotY + height, hotX + width}, encoding);
        return update.bytes + payload;
    }

    // The shape's bytes in an update of it alone: the pixels, then the mask of a RichCursor.
    static QByteArray shapeBytes(const QByteArray& update, int32_t encoding)
    {
        constexpr int kHeaders = 4 + 12;
        // CursorWithAlpha names the encoding of its pixels first.
        return update.mid(encoding == kWithAlpha ? kHeaders + 4 : kHeaders);
    }

    static inline const Image kScreen = noiseFrame(4, 3);
    RunningSession session;
    const ClientWire wire;
};

// A session as the program sets one up for the product's own client or a plain RFB client.
SessionSettings protocolSettings(bool productProtocol)
{
    ServerOptions options;
    options.productProtocol = productProtocol;
    return ServerSettings::from(options).session;
}

// Transparent red, half-transparent white, opaque and quarter-opaque colours.
Image alphaRow()
{
    return shapeImage(4, 1, {0x00FF0000, 0x80FFFFFF, 0xFF0A141E, 0x40C86432});
}

TEST(RfbCursor, CursorWithAlphaIsPremultipliedInTheLinksColourOrder)
{
    struct AlphaCase
    {
        bool productProtocol;
        const char* payload; // the U32 0, then the four pixels
    };
    const AlphaCase cases[] = {
        {false, "00000000 00000000 80808080 0a141eff 32190d40"},
        {true, "00000000 00000000 80808080 1e140aff 0d193240"},
    };
    for (const AlphaCase& c : cases) {
        SCOPED_TRACE(c.productProtocol ? "B, G, R, A" : "R, G, B, A");
        CursorSession session({kRaw, kWithAlpha}, protocolSettings(c.productProtocol));
        const QByteArray sent = session.offer(alphaRow(), {}, 1, 0, 5);
        EXPECT_EQ(hexOf(sent),
                  hexOf(session.expected(kWithAlpha, 1, 0, 4, 1, hex(c.payload))));
    }
}

// Red, green, blue / white, black, red; the mask shows 1 0 1 / 0 1 1.
Image richShape()
{
    return shapeImage(3, 2,
                      {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFFFF0000});
}
const std::vector<uint8_t> kRichMask{0xA0, 0x60};
// richShape's pixels as a client in the frame format gets them, and its mask.
const QByteArray kRichPayload = QByteArray::fromHex(
    "0000ffff 00ff00ff ff0000ff ffffffff 000000ff 0000ffff a0 60");

// A client format and the shape's pixels as a client in it gets them.
struct FormatCase
{
    const char* name;
    PixelFormat format;
    const char* pixels;
};

TEST(RfbCursor, RichCursorCarriesTheClientsPixelsAndTheMask)
{
    const FormatCase cases[] = {
        {"frame format", kFrameFormat,
         "0000ffff 00ff00ff ff0000ff ffffffff 000000ff 0000ffff"},
        {"RGB24", kRgb24, "ff0000 00ff00 0000ff ffffff 000000 ff0000"},
        {"RGB565", kRgb565, "00f8 e007 1f00 ffff 0000 00f8"},
        {"RGB565 big-endian", kRgb565Big, "f800 07e0 001f ffff 0000 f800"},
        {"BGR233", kBgr233, "07 38 c0 ff 00 07"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        CursorSession session({kRaw, kRich});
        session.setPixelFormat(c.format);
        const QByteArray sent = session.offer(richShape(), kRichMask, 2, 1, 9);
        EXPECT_EQ(hexOf(sent),
                  hexOf(session.expected(kRich, 2, 1, 3, 2, hex(c.pixels) + hex("a0 60"))));
    }
}

TEST(RfbCursor, AMaskTooShortForTheShapeBecomesAnEmptyOne)
{
    CursorSession session({kRaw, kRich});
    const QByteArray sent = session.offer(richShape(), {0xFF}, 0, 0, 9);
    EXPECT_EQ(hexOf(CursorSession::shapeBytes(sent, kRich).right(2)), "00 00");
}

TEST(RfbCursor, TheFormFollowsTheClientsEncodingsAndTheLegacyOption)
{
    struct FormCase
    {
        const char* name;
        std::vector<int32_t> encodings;
        bool richCursorLegacy;
        int32_t form; // 0: no shape at all
    };
    const FormCase cases[] = {
        {"both listed", {kRaw, kRich, kWithAlpha}, false, kWithAlpha},
        {"both listed, RichCursor forced", {kRaw, kRich, kWithAlpha}, true, kRich},
        {"RichCursor only", {kRaw, kRich}, false, kRich},
        {"CursorWithAlpha only, RichCursor forced", {kRaw, kWithAlpha}, true, 0},
        {"neither", {kRaw, kPointerPos}, false, 0},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        CursorSession session(c.encodings,
                              {.cursorShapes = {.richCursorOnly = c.richCursorLegacy}});
        const QByteArray sent = session.offer(richShape(), kRichMask, 0, 0, 9);
        if (c.form == 0) {
            EXPECT_EQ(hexOf(sent), "");
            continue;
        }
        ASSERT_GE(sent.size(), 16);
        EXPECT_EQ(hexOf(sent.mid(12, 4)), hexOf(Wire(false).s32(c.form).bytes));
    }
}

TEST(RfbCursor, ColourEffectsChangeTheColoursButNeverAlpha)
{
    enum Effect { Night, Grey, SwapRedBlue };
    struct EffectCase
    {
        const char* name;
        Effect effect;
        int32_t form;
        uint32_t argb;
        const char* pixel; // as sent
    };
    const EffectCase cases[] = {
        {"night, opaque", Night, kWithAlpha, 0xFFC86432, "643219ff"},
        {"night, half-transparent", Night, kWithAlpha, 0x80C86432, "32190d80"},
        {"grey, half-transparent", Grey, kWithAlpha, 0x80C86432, "38383880"},
        {"matrix, half-transparent", SwapRedBlue, kWithAlpha, 0x80C86432, "19326480"},
        {"night, RichCursor", Night, kRich, 0xFFC86432, "1932647f"},
        {"grey, RichCursor", Grey, kRich, 0xFFC86432, "707070ff"},
        {"matrix, RichCursor", SwapRedBlue, kRich, 0xFFC86432, "c86432ff"},
    };
    for (const EffectCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ColorEffectSettings effects{
            .colorMatrixEnabled = c.effect == SwapRedBlue,
            .colorMatrix = {{{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}}},
            .grayMode = c.effect == Grey,
            .grayRed = true,
            .grayGreen = true,
            .grayBlue = true,
            .nightMode = c.effect == Night,
            .nightPercent = 50,
        };
        CursorSession session({kRaw, c.form}, {.colorEffects = effects});
        const QByteArray sent = session.offer(shapeImage(1, 1, {c.argb}), {0x80}, 0, 0, 3);
        EXPECT_EQ(CursorSession::shapeBytes(sent, c.form).left(4).toHex().toStdString(),
                  c.pixel);
    }
}

TEST(RfbCursor, NightModeDimsANarrowClientsPixelsAfterConversion)
{
    CursorSession session({kRaw, kRich}, {.colorEffects = {.nightMode = true, .nightPercent = 50}});
    session.setPixelFormat(kRgb565);
    const QByteArray sent = session.offer(shapeImage(1, 1, {0xFFFF0000}), {0x80}, 0, 0, 3);
    // Red's five bits halved in their field: 15 << 11.
    EXPECT_EQ(hexOf(CursorSession::shapeBytes(sent, kRich).left(2)), "00 78");
}

// A 32 x 32 RichCursor in the frame format, hot spot (5, 5), taken and rescaled.
void rescaleSquare(RfbCursor& cursor, double scale)
{
    Image shape;
    shape.allocate(32, 32, kFrameFormat);
    std::memset(shape.data(), 0x40, shape.byteCount());
    EXPECT_TRUE(cursor.update(shape, std::vector<uint8_t>(4 * 32, 0xFF), 5, 5, false, true, 1));
    cursor.rescale(scale);
}

TEST(RfbCursor, RescalesOnlyWithCursorRescalingAndOutsideTheBandAroundOne)
{
    struct ScaleCase
    {
        bool resizeCursor;
        double scale;
        int32_t side;
        int32_t hot;
    };
    const ScaleCase cases[] = {
        {true, 1.5, 48, 8},  {true, 1.005, 32, 5}, {true, 0.995, 32, 5}, {true, 1.01, 32, 5},
        {true, 0.99, 32, 5}, {true, 1.02, 33, 5},  {true, 0.5, 16, 3},   {true, 2.0, 64, 10},
        {false, 2.0, 32, 5},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", rescaling "
                                        << c.resizeCursor);
        RfbCursor cursor({.rescaleToOutput = c.resizeCursor});
        rescaleSquare(cursor, c.scale);
        EXPECT_EQ(cursor.width(), c.side);
        EXPECT_EQ(cursor.height(), c.side);
        EXPECT_EQ(cursor.hotX(), c.hot);
        EXPECT_EQ(cursor.hotY(), c.hot);
        EXPECT_EQ(cursor.pixels().size(), size_t(c.side) * size_t(c.side) * 4);
        EXPECT_EQ(cursor.mask().size(), size_t((c.side + 7) / 8) * size_t(c.side));
    }
}

TEST(RfbCursor, ResamplesPixelsBilinearlyAndTheMaskByNearestNeighbour)
{
    struct ResampleCase
    {
        const char* name;
        Image shape;
        uint8_t mask; // one row
        double scale;
        int32_t width, height;
        const char* pixels;
        const char* resampledMask;
    };
    const ResampleCase cases[] = {
        {"doubled", shapeImage(2, 1, {0x00000000, 0xC8C8C8C8}), 0x80, 2.0, 4, 2,
         "00000000 64646464 c8c8c8c8 c8c8c8c8 00000000 64646464 c8c8c8c8 c8c8c8c8",
         "c0 c0"},
        {"halved", shapeImage(4, 1, {0x0A0A0A0A, 0x14141414, 0x1E1E1E1E, 0x28282828}), 0x30,
         0.5, 2, 1, "0a0a0a0a 1e1e1e1e", "40"},
    };
    for (const ResampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        RfbCursor cursor({.rescaleToOutput = true});
        ASSERT_TRUE(cursor.update(c.shape, {c.mask}, 0, 0, false, true, 1));
        cursor.rescale(c.scale);
        EXPECT_EQ(cursor.width(), c.width);
        EXPECT_EQ(cursor.height(), c.height);
        EXPECT_EQ(hexOf(cursor.pixels()), hexOf(hex(c.pixels)));
        EXPECT_EQ(hexOf(cursor.mask()), hexOf(hex(c.resampledMask)));
    }
}

// Doubled by the display scale, with the hot spot at (1, 1).
TEST(RfbCursor, ANarrowClientFormatGetsTheShapeRescaledBeforeConversion)
{
    // One row each: red, half red and half blue, blue, blue.
    const FormatCase cases[] = {
        {"RGB565", kRgb565, "00f8 0f78 1f00 1f00"},
        {"BGR233", kBgr233, "07 43 c0 c0"},
        {"RGB24", kRgb24, "ff0000 7f007f 0000ff 0000ff"},
        {"RGBX", kRgbx, "ff0000ff 7f007fff 0000ffff 0000ffff"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedCapture::Turn scaled = ScriptedCapture::damagedRow(0, {1584, 1184});
        scaled.damage = {};
        scaled.native = {792, 592};
        CursorSession session({kRaw, kRich}, {.cursorShapes = {.rescaleToOutput = true}},
                              scaled);
        {
            CaptureLock lock(session.session.harness.pump);
            session.session.capture->forceOutputSize({1584, 1184});
        }
        session.setPixelFormat(c.format);

        const QByteArray sent = session.offer(redBesideBlue(), kRedBesideBlueMask, 1, 1, 4);
        const QByteArray row = hex(c.pixels);
        EXPECT_EQ(hexOf(sent), hexOf(session.expected(kRich, 2, 2, 4, 4,
                                                      row + row + row + row + hex("c0c0 3030"))));
    }
}

TEST(RfbCursor, AnUpdateCarriesEachNewShapeOnce)
{
    CursorSession session({kRaw, kRich});
    const std::string atOneOne = hexOf(session.expected(kRich, 1, 1, 3, 2, kRichPayload));
    const std::string atTwoOne = hexOf(session.expected(kRich, 2, 1, 3, 2, kRichPayload));
    EXPECT_EQ(hexOf(session.offer(richShape(), kRichMask, 1, 1, 7)), atOneOne)
        << "a first shape";
    EXPECT_EQ(hexOf(session.offer(richShape(), kRichMask, 1, 1, 7)), "")
        << "the same shape again";
    EXPECT_EQ(hexOf(session.offer(richShape(), kRichMask, 2, 1, 7)), atTwoOne)
        << "a new hot spot";
    EXPECT_EQ(hexOf(session.offer(richShape(), kRichMask, 2, 1, 7, true)), atTwoOne)
        << "forced";
    session.listEncodings({kRaw, kRich});
    EXPECT_EQ(hexOf(session.offer(richShape(), kRichMask, 2, 1, 7)), atTwoOne)
        << "after SetEncodings";
    EXPECT_EQ(hexOf(session.offer(richShape(), kRichMask, 2, 1, 8)), atTwoOne)
        << "a new identity";
}

TEST(RfbCursor, TheShapeFollowsAnUpdatesPixelRectangles)
{
    CursorSession session({kRaw, kRich});
    // The client has the whole screen: no request stays open for the shape to go out on alone.
    EXPECT_FALSE(session.session.answer(false, CursorSession::kWhole).isEmpty());
    session.post(richShape(), kRichMask, 0, 0, 7);
    const Rect damaged{0, 0, 2, 2};
    const Image changed = noiseFrame(4, 3, 2);
    const auto show = [&] {
        ScriptedCapture::Turn turn = ScriptedCapture::still(changed);
        turn.damage.add(damaged);
        session.session.capture->setIdle(ScriptedCapture::still(changed));
        session.session.capture->push(std::move(turn));
        EXPECT_TRUE(waitTurnPublished(*session.session.capture));
        return session.session.answer(true, CursorSession::kWhole);
    };

    Wire expected(false);
    expected.header(2).rect(damaged, kRaw).pixels(changed, damaged);
    expected.rect(Rect{0, 0, 2, 3}, kRich);
    expected.bytes += kRichPayload;
    EXPECT_EQ(hexOf(show()), hexOf(expected.bytes));

    Wire pixelsOnly(false);
    pixelsOnly.header(1).rect(damaged, kRaw).pixels(changed, damaged);
    EXPECT_EQ(hexOf(show()), hexOf(pixelsOnly.bytes));
}

TEST(RfbCursor, WithoutAnIdentityAHashOfThePixelsFirstBytesStandsForIt)
{
    // The six first bytes spell "foobar", whose 64-bit FNV-1a hash is known.
    Image shape = shapeImage(6, 1, {0xFF000066, 0xFF00006F, 0xFF00006F, 0xFF000062,
                                    0xFF000061, 0xFF000072});
    RfbCursor cursor;
    EXPECT_TRUE(cursor.update(shape, {0xFC}, 0, 0, false, true, 0));
    EXPECT_EQ(cursor.identity(), 0x85944171f73967e8ull);
    EXPECT_FALSE(cursor.update(shape, {0xFC}, 0, 0, false, true, 0));
    shape.data()[0] = 0x67;
    EXPECT_TRUE(cursor.update(shape, {0xFC}, 0, 0, false, true, 0));
}

// A shape goes into the client's format through the translator it was handed, the session's,
// which its updates' colour pass has prepared or will prepare for the same pair of formats.
TEST(RfbCursor, AShapeIsTranslatedByTheSessionsTranslator)
{
    Color translator;
    RfbCursor cursor({}, {}, translator);
    ASSERT_TRUE(cursor.update(richShape(), kRichMask, 0, 0, false, true, 7));
    cursor.convert(kRgb565);
    EXPECT_TRUE(translator.isPrepared());
    EXPECT_EQ(translator.translationMode(), ColorMode::ChannelTables);
    EXPECT_EQ(hexOf(cursor.pixels()), "00 f8 e0 07 1f 00 ff ff 00 00 00 f8");
}

// The translator follows the client's format from one conversion to the next, also for a shape
// that only moved its hot spot.
TEST(RfbCursor, ConversionFollowsTheClientsFormat)
{
    RfbCursor cursor;
    ASSERT_TRUE(cursor.update(richShape(), kRichMask, 0, 0, false, true, 2));
    cursor.convert(kBgr233);
    EXPECT_EQ(hexOf(cursor.pixels()), "07 38 c0 ff 00 07");
    ASSERT_TRUE(cursor.update(richShape(), kRichMask, 1, 0, false, true, 2));
    cursor.convert(kRgb565);
    EXPECT_EQ(hexOf(cursor.pixels()), "00 f8 e0 07 1f 00 ff ff 00 00 00 f8");
}

} // namespace
} // namespace Vonari

#include "support/ClientWire.h"
#include "support/DecodedUpdates.h"
#include "support/JpegDecoder.h"
#include "support/PixelMismatch.h"
#include "support/ReferencePattern.h"
#include "support/RunningSession.h"
#include "support/SessionTurns.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"
#include "support/Wire.h"
#include "support/WireUpdate.h"

#include "core/RfbWire.h"
#include "encoders/HextileEncoder.h"
#include "encoders/JPGEncoder.h"
#include "encoders/RawEncoder.h"
#include "encoders/ZRLEEncoder.h"
#include "encoders/ZlibEncoder.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// The server's encoders checked by a second client nobody here wrote: noVNC's decoders, run
// under Node by tests/support/novnc/decode-rects.mjs, draw the updates a session writes for a
// client in noVNC's pixel format.
namespace Vonari {
namespace {

// Odd sizes, so that no tile or row lines up with a power of two.
constexpr int32_t kNoVncWidth = 203;
constexpr int32_t kNoVncHeight = 141;
constexpr Rect kWholeFrame{0, 0, kNoVncHeight, kNoVncWidth};
// Long enough never to run out on a loaded machine; a passing run takes well under a second.
constexpr int kPatienceMs = 30'000;

// 32 bpp, depth 24, little-endian, red in the lowest byte: what noVNC asks every server for.
constexpr PixelFormat kNoVncFormat = kRgbx;

std::filesystem::path noVncFolder()
{
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "support" / "novnc";
}

QString nodeProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("node"));
}

// Why noVNC cannot run here; empty when it can.
std::string whyNoVncIsMissing()
{
    if (nodeProgram().isEmpty())
        return "node is not installed (tools/setup.sh installs it)";
    for (const char* package : {"@novnc/novnc", "jpeg-js"}) {
        if (!std::filesystem::exists(noVncFolder() / "node_modules" / package / "package.json"))
            return std::string(package) + " is not installed in " + noVncFolder().string()
                + " (tools/setup.sh installs it)";
    }
    return {};
}

// What noVNC shows after each update of a stream, in its pixel format; or why it showed
// nothing.
struct NoVncView
{
    std::vector<Image> shown;
    std::string error;
};

NoVncView drawWithNoVnc(const QByteArray& updates)
{
    NoVncView view;
    QProcess node;
    node.start(nodeProgram(),
               {QString::fromStdString((noVncFolder() / "decode-rects.mjs").string())});
    if (!node.waitForStarted(kPatienceMs)) {
        view.error = "node did not start: " + node.errorString().toStdString();
        return view;
    }
    Wire size(false);
    size.u16(uint16_t(kNoVncWidth)).u16(uint16_t(kNoVncHeight));
    node.write(size.bytes + updates);
    node.closeWriteChannel();
    if (!node.waitForFinished(kPatienceMs)) {
        node.kill();
        node.waitForFinished(kPatienceMs);
        view.error = "noVNC took longer than " + std::to_string(kPatienceMs) + " ms";
        return view;
    }
    if (node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0) {
        view.error = "noVNC: " + node.readAllStandardError().trimmed().toStdString();
        return view;
    }
    const QByteArray out = node.readAllStandardOutput();
    Image image;
    image.allocate(kNoVncWidth, kNoVncHeight, kNoVncFormat);
    const auto frameBytes = qsizetype(image.byteCount());
    if (out.size() % frameBytes != 0) {
        view.error = "noVNC wrote " + std::to_string(out.size()) + " bytes, no whole frames";
        return view;
    }
    for (qsizetype at = 0; at < out.size(); at += frameBytes) {
        std::memcpy(image.data(), out.constData() + at, size_t(frameBytes));
        view.shown.push_back(image);
    }
    return view;
}

// A running session as noVNC opens it: its pixel format set first, then its encodings. Every
// update it writes is kept, in order, for noVNC to draw.
class NoVncSession
{
public:
    explicit NoVncSession(std::initializer_list<int32_t> encodings,
                          const SessionSettings& settings = {})
        : frame(flatFrame(kNoVncWidth, kNoVncHeight, 0)),
          session(settings, ScriptedCapture::still(frame))
    {
        const PixelFormat& f = kNoVncFormat;
        Wire message(false);
        message.u8(0).u8(0).u16(0);
        message.u8(uint8_t(f.bpp)).u8(uint8_t(f.depth)).u8(uint8_t(f.bigEndian));
        message.u8(uint8_t(f.trueColour)).u16(f.redMax).u16(f.greenMax).u16(f.blueMax);
        message.u8(uint8_t(f.redShift)).u8(uint8_t(f.greenShift)).u8(uint8_t(f.blueShift));
        message.u8(0).u16(0);
        EXPECT_TRUE(session.deliver(message.bytes));
        EXPECT_TRUE(session.deliver(ClientWire(false).setEncodings(encodings)));
        // The black screen, which answers the session's open request, so that each update
        // below answers a request of its own. It opens the stream, in which the deflate
        // streams run on.
        stream = session.answer(false, kWholeFrame);
        EXPECT_FALSE(stream.isEmpty());
    }

    // The capture's next frame takes the rectangles of the picture, damaged there and with the
    // moves; the update that answers a request for the whole frame is kept and returned.
    QByteArray send(const Image& picture, const std::vector<Rect>& rects,
                    const MoveList& moves = {})
    {
        ScriptedCapture::Turn changed;
        for (const Rect& rect : rects) {
            frame.copyRect(&picture, rect.left, rect.top, rect);
            changed.damage.add(rect);
        }
        changed.moves = moves;
        changed.size = {frame.width, frame.height};
        changed.picture.copyFrom(&frame);
        session.capture->setIdle(ScriptedCapture::still(frame));
        session.capture->push(std::move(changed));
        EXPECT_TRUE(waitTurnPublished(*session.capture));
        const QByteArray update = session.answer(true, kWholeFrame);
        EXPECT_FALSE(update.isEmpty());
        stream += update;
        return update;
    }

    Image frame; // what the capture shows
    RunningSession session;
    QByteArray stream; // the black screen's update, then one for each send
};

// What noVNC showed after each send, past the black screen's update.
std::vector<Image> shownAfterSends(const NoVncView& view)
{
    return view.shown.empty() ? view.shown
                              : std::vector<Image>(view.shown.begin() + 1, view.shown.end());
}

// The test pattern whole, the busy, noisy and flat pictures in pieces and strips, then the
// pattern again, moved on, in an odd band.
std::vector<DecodedUpdate> pictureUpdates()
{
    std::vector<DecodedUpdate> updates = variedUpdates(kNoVncWidth, kNoVncHeight);
    updates.insert(updates.begin(),
                   {"test pattern, whole frame", testPatternAt(kNoVncWidth, kNoVncHeight, 0), {kWholeFrame}});
    updates.push_back({"test pattern later, one band", testPatternAt(kNoVncWidth, kNoVncHeight, 5),
                       {{33, 7, 102, kNoVncWidth}}});
    return updates;
}

class NoVncDecoding : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string missing = whyNoVncIsMissing(); !missing.empty())
            GTEST_SKIP() << missing;
    }
};

struct LosslessCase
{
    const char* name;
    int32_t encoding;
};

constexpr LosslessCase kLosslessCases[] = {
    {"Raw", RawEncoder::kEncoding},
    {"Hextile", HextileEncoder::kEncoding},
    {"Zlib", ZlibEncoder::kEncoding},
    {"ZRLE", ZRLEEncoder::kEncoding},
};

// Every update of one stream, so that Zlib's and ZRLE's deflate streams run on across
// rectangles and updates as a client's inflater does.
TEST_F(NoVncDecoding, LosslessEncodingsShowEveryUpdateExactly)
{
    const std::vector<DecodedUpdate> updates = pictureUpdates();
    for (const LosslessCase& c : kLosslessCases) {
        SCOPED_TRACE(c.name);
        NoVncSession session({c.encoding});
        std::vector<Image> expected;
        for (const DecodedUpdate& update : updates) {
            session.send(update.source, update.rects);
            expected.push_back(session.frame);
        }

        const NoVncView view = drawWithNoVnc(session.stream);
        ASSERT_EQ(view.error, "");
        const std::vector<Image> shown = shownAfterSends(view);
        ASSERT_EQ(shown.size(), updates.size());
        for (size_t i = 0; i < updates.size(); ++i) {
            SCOPED_TRACE(updates[i].name);
            EXPECT_EQ(firstPixelMismatch(shown[i], expected[i], {kWholeFrame}), "");
        }
    }
}

TEST_F(NoVncDecoding, CopyRectMovesWhatTheClientAlreadyShows)
{
    NoVncSession session({RfbEncoding::CopyRect, RawEncoder::kEncoding});
    const Image before = testPatternAt(kNoVncWidth, kNoVncHeight, 0);
    session.send(before, {kWholeFrame});

    // A scroll onto part of its own source, and a change elsewhere that carries the update.
    const Move scroll{20, 30, 150, 120, 9, -13};
    const Rect changed{124, 160, kNoVncHeight, kNoVncWidth};
    const Image busy = busyFrame(kNoVncWidth, kNoVncHeight);
    Image after = before;
    after.copyRect(&before, scroll.source().left, scroll.source().top, scroll.destination());
    after.copyRect(&busy, changed.left, changed.top, changed);
    MoveList moves;
    moves.moves[0] = scroll;
    moves.count = 1;
    // The frame the capture shows holds the scroll, which is no damage of its own.
    session.frame = after;
    const std::vector<WireRect> update =
        parseUpdate(session.send(after, {changed}, moves), false);
    EXPECT_EQ(encodingsOf(update),
              (std::vector<int32_t>{RfbEncoding::CopyRect, RawEncoder::kEncoding}));

    const NoVncView view = drawWithNoVnc(session.stream);
    ASSERT_EQ(view.error, "");
    const std::vector<Image> shown = shownAfterSends(view);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(firstPixelMismatch(shown[1], after, {kWholeFrame}), "");
}

// The rectangle of what noVNC shows as a decoded stream's samples, for jpegPsnr.
DecodedJpeg samplesShown(const Image& shown, const Rect& rect)
{
    DecodedJpeg samples;
    samples.ok = true;
    samples.width = rect.width();
    samples.height = rect.height();
    samples.components = 3;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        for (int32_t x = rect.left; x < rect.right; ++x) {
            const uint8_t* rgbx = shown.data() + shown.stride() * size_t(y) + size_t(x) * 4;
            samples.samples.insert(samples.samples.end(), rgbx, rgbx + 3);
        }
    }
    return samples;
}

struct JpegCase
{
    const char* name;
    bool trellJpg;
};

// Plain JPEG sends one whole stream a rectangle; TrellJPG its tiles, each a rectangle and a
// stream of its own.
constexpr JpegCase kJpegCases[] = {
    {"JPG", false},
    {"TrellJPG", true},
};

// How far below libjpeg's own rendering of the same stream noVNC's may fall: the two differ
// only in rounding and chroma upsampling. Past kAlikeDb both are the source but for a level
// here and there, and rounding alone sets the gap between them.
constexpr double kBelowLibjpegDb = 1.5;
constexpr double kAlikeDb = 45.0;
// What no rendering of any rectangle here falls below, noise included.
constexpr double kFloorDb = 12.0;

TEST_F(NoVncDecoding, JpegRectanglesShowWhatLibjpegShows)
{
    const std::vector<DecodedUpdate> updates = pictureUpdates();
    for (const JpegCase& c : kJpegCases) {
        SCOPED_TRACE(c.name);
        NoVncSession session({JPGEncoder::kEncoding},
                             {.encodings = {.encoders = {.trellJpg = c.trellJpg}}});
        std::vector<std::vector<WireRect>> sent;
        std::vector<Image> frames; // what the capture showed for each update
        for (const DecodedUpdate& update : updates) {
            sent.push_back(parseUpdate(session.send(update.source, update.rects), false));
            frames.push_back(session.frame);
        }

        const NoVncView view = drawWithNoVnc(session.stream);
        ASSERT_EQ(view.error, "");
        const std::vector<Image> drawn = shownAfterSends(view);
        ASSERT_EQ(drawn.size(), updates.size());
        for (size_t i = 0; i < updates.size(); ++i) {
            SCOPED_TRACE(updates[i].name);
            for (const WireRect& r : sent[i]) {
                SCOPED_TRACE("rectangle at " + std::to_string(r.rect.left) + ", "
                             + std::to_string(r.rect.top));
                ASSERT_EQ(r.encoding, JPGEncoder::kEncoding);
                const double reference = jpegPsnr(
                    decodeJpeg(reinterpret_cast<const uint8_t*>(r.body.constData()),
                               size_t(r.body.size())),
                    frames[i], r.rect);
                const double shown =
                    jpegPsnr(samplesShown(drawn[i], r.rect), frames[i], r.rect);
                EXPECT_GT(shown, std::min(reference - kBelowLibjpegDb, kAlikeDb));
                EXPECT_GT(shown, kFloorDb);
            }
        }
    }
}

} // namespace
} // namespace Vonari

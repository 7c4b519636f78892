/*
 * Feeds client messages written as hex through a memory peer into the link an RfbMessageReader
 * reads, and checks what reaches a recording handler. A test feeds bytes, calls readMessage, then
 * compares the handler's lines, the bytes left on the link and the minBytes the reader asks for
 * next. Two tables drive the parameterised suites: one cuts each message at every inner position,
 * the other varies the link's byte order. The remaining tests cover a long list, unknown types,
 * the size limit and clipboard text that is consumed but not passed on.
 */
#include "support/MemoryLink.h"

#include "core/RfbMessageHandler.h"
#include "core/RfbMessageReader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The reader over a memory link, with a handler that writes down each call as a line of text.

namespace Vonari {
namespace {

// Each override flattens its arguments into one line led by a short word, so a sequence of calls
// compares as plain strings. std::to_string shows a bool as 0 or 1 and a uint8_t as a number, not
// a character; the expected lines in the tables depend on this exact spelling.
class RecordingHandler final : public RfbMessageHandler
{
public:
    void onUpdateRequest(bool incrementalRequest, uint16_t x, uint16_t y, uint16_t width,
                         uint16_t height) override
    {
        record("request " + std::to_string(incrementalRequest) + " " + std::to_string(x) + " "
               + std::to_string(y) + " " + std::to_string(width) + " "
               + std::to_string(height));
    }
    void onSetPixelFormat(PixelFormat f) override
    {
        record("format " + std::to_string(f.bpp) + " " + std::to_string(f.depth) + " "
               + std::to_string(f.bigEndian) + " " + std::to_string(f.trueColour) + " "
               + std::to_string(f.redMax) + " " + std::to_string(f.greenMax) + " "
               + std::to_string(f.blueMax) + " " + std::to_string(f.redShift) + " "
               + std::to_string(f.greenShift) + " " + std::to_string(f.blueShift));
    }
    void onSetEncodings(std::span<const int32_t> encodings) override
    {
        std::string line = "encodings";
        // Each value brings its own leading space, so an empty list gives just "encodings", as
        // SetEncodingsEmpty expects.
        for (const int32_t encoding : encodings)
            line += " " + std::to_string(encoding);
        record(line);
    }
    void onKeyEvent(uint32_t keysym, bool down) override
    {
        record("key " + std::to_string(keysym) + " " + std::to_string(down));
    }
    void onPointerEvent(uint8_t mask, uint16_t x, uint16_t y) override
    {
        record("pointer " + std::to_string(mask) + " " + std::to_string(x) + " "
               + std::to_string(y));
    }
    void onClientCutText(const QByteArray& text) override
    {
        // The quotes let a call with empty text, cut '', be told from no call at all.
        record("cut '" + text.toStdString() + "'");
    }
    void onLanesOpened(uint8_t opened) override { record("lanes " + std::to_string(opened)); }
    void onPanelRate(uint8_t hertz) override { record("rate " + std::to_string(hertz)); }
    void onOrientation(bool portrait) override
    {
        record("orientation " + std::to_string(portrait));
    }
    void onBacklight(uint8_t level) override { record("backlight " + std::to_string(level)); }
    void onWarmth(uint8_t level) override { record("warmth " + std::to_string(level)); }
    void onOversizedMessage(int64_t bytes) override
    {
        record("oversized " + std::to_string(bytes));
    }

    // The calls since the last take.
    std::vector<std::string> take() { return std::exchange(calls, {}); }

private:
    void record(std::string call) { calls.push_back(std::move(call)); }

    // Kept in call order. take() moves the lines out and leaves an empty vector, so each check
    // sees only the calls made since the one before.
    std::vector<std::string> calls;
};

struct ReaderFixture
{
    explicit ReaderFixture(int byteOrder = ILink::BigEndian)
    {
        // The reader is already built over the link at this point, so the little-endian cases hold
        // only if it looks at the link's order while reading, not at construction.
        link.setByteOrder(byteOrder);
    }

    // fromHex skips the spaces, which only group the fields for the eye.
    void send(const char* hex) { peer.feed(QByteArray::fromHex(hex)); }

    // The order of these members matters: peer comes from link, and reader is given link and
    // handler, so both must be built before it and destroyed after it.
    MemoryLink link;
    MemoryPeer peer{link.peer()};
    RecordingHandler handler;
    RfbMessageReader reader{link, handler, true};
};

// One message in big-endian order with the handler line it must produce. sizeKnownAt is 1 where
// the type byte alone fixes the size; otherwise it is the offset just past the count or length
// field.
struct CapturedMessage
{
    const char* name;
    const char* hex;
    // The bytes after which the message's size is known: the head of a message carrying a list.
    int sizeKnownAt;
    const char* call; // empty: the message is consumed and nothing is called

    // GoogleTest finds this through argument-dependent lookup and prints the name in failures
    // instead of the struct's raw bytes.
    friend void PrintTo(const CapturedMessage& c, std::ostream* out) { *out << c.name; }
};

// In SetEncodings the count 0003 ends at byte 4, so sizeKnownAt is 4 and the whole message is 4 +
// 3 * 4 = 16 bytes; ffffff21 is read as signed, giving -223. SetColourMapEntries takes 6 + 2 * 6 =
// 18 bytes and has no handler call, yet must still be consumed in full.
const CapturedMessage kCapturedMessages[] = {
    {"SetPixelFormat", "00 000000 10 10 01 01 001f 003f 001f 0b 05 00 000000", 1,
     "format 16 16 1 1 31 63 31 11 5 0"},
    {"SetColourMapEntries", "01 00 0000 0002 000000000000 ffffffffffff", 6, ""},
    {"SetEncodings", "02 00 0003 00000005 00000001 ffffff21", 4, "encodings 5 1 -223"},
    {"SetEncodingsEmpty", "02 00 0000", 4, "encodings"},
    {"FramebufferUpdateRequest", "03 01 0000 0000 0630 04a0", 1, "request 1 0 0 1584 1184"},
    {"KeyEvent", "04 01 0000 0000ff0d", 1, "key 65293 1"},
    {"PointerEvent", "05 01 0010 0020", 1, "pointer 1 16 32"},
    {"ClientCutText", "06 000000 00000005 68656c6c6f", 8, "cut 'hello'"},
    {"ClientCutTextEmpty", "06 000000 00000000", 8, "cut ''"},
    {"LanesOpened", "fa 02", 1, "lanes 2"},
    {"PanelRate", "fb 3c", 1, "rate 60"},
    {"Orientation", "fc 01", 1, "orientation 1"},
    {"Backlight", "fd 50", 1, "backlight 80"},
    {"Warmth", "fe 32", 1, "warmth 50"},
};

class SplitMessage : public testing::TestWithParam<CapturedMessage>
{
};

// One reader serves every cut, so anything it remembers from a partial message must be cleared
// once that message is read, or the next round fails.
TEST_P(SplitMessage, IsReadOnlyOnceWholeWhereverItIsCut)
{
    const CapturedMessage& c = GetParam();
    const QByteArray message = QByteArray::fromHex(c.hex);
    const std::vector<std::string> call = *c.call ? std::vector<std::string>{c.call}
                                                  : std::vector<std::string>{};
    ReaderFixture f;
    // Cuts run from 1 to size - 1, so both pieces hold at least one byte; a two-byte message such
    // as PanelRate has a single cut.
    for (qsizetype cut = 1; cut < message.size(); ++cut) {
        SCOPED_TRACE(cut);
        f.peer.feed(message.left(cut));
        EXPECT_FALSE(f.reader.readMessage());
        EXPECT_EQ(f.link.bytesAvailable(), cut) << "nothing is consumed early";
        // Before the size is known the reader asks for just one byte more, afterwards for the
        // whole message. SetEncodings cut at 3 asks for 4, cut at 4 asks for 16. The figure counts
        // from the start of the message, including bytes already waiting.
        EXPECT_EQ(f.reader.minBytes(), cut < c.sizeKnownAt ? cut + 1 : message.size());
        EXPECT_TRUE(f.handler.take().empty());
        f.peer.feed(message.mid(cut));
        EXPECT_TRUE(f.reader.readMessage());
        EXPECT_EQ(f.link.bytesAvailable(), 0) << "exactly the message is consumed";
        // With the link drained, one byte is again enough to look at the next type.
        EXPECT_EQ(f.reader.minBytes(), 1);
        EXPECT_EQ(f.handler.take(), call);
    }
    // The message also has to work when it arrives in one piece, with no failed read before it.
    f.peer.feed(message);
    EXPECT_TRUE(f.reader.readMessage());
    EXPECT_FALSE(f.reader.readMessage()) << "nothing left";
    EXPECT_EQ(f.handler.take(), call);
}

INSTANTIATE_TEST_SUITE_P(Captured, SplitMessage, testing::ValuesIn(kCapturedMessages),
                         [](const testing::TestParamInfo<CapturedMessage>& info) {
                             // GoogleTest needs these names to be unique and made of letters,
                             // digits and underscores, so a new table entry must keep to that.
                             return info.param.name;
                         });

// The list has 0x03e8 = 1000 entries, so the message is 4 + 1000 * 4 = 4004 bytes. It arrives as
// 2, 8, 3993 and 1 bytes, which stops once inside the head, once early in the list and once a
// single byte short.
TEST(MessageReader, WaitsForAllOfALongListAndForTheBytesThatGiveItsSize)
{
    ReaderFixture f;
    QByteArray encodings = QByteArray::fromHex("02 00 03e8");
    for (int i = 0; i < 1000; ++i)
        encodings += QByteArray::fromHex("00000004");
    ASSERT_EQ(encodings.size(), 4004);

    f.peer.feed(encodings.left(2));
    EXPECT_FALSE(f.reader.readMessage());
    EXPECT_EQ(f.reader.minBytes(), 3);
    f.peer.feed(encodings.mid(2, 8));
    // The arguments are the type byte and the number of bytes waiting. The count itself is not
    // passed, so the reader has to peek at it on the link without consuming it.
    EXPECT_EQ(f.reader.messageSize(2, 10), 4004);
    EXPECT_FALSE(f.reader.readMessage());
    EXPECT_EQ(f.reader.minBytes(), 4004);
    f.peer.feed(encodings.mid(10, 3993));
    EXPECT_FALSE(f.reader.readMessage());
    EXPECT_EQ(f.reader.minBytes(), 4004);

    f.peer.feed(encodings.right(1));
    EXPECT_TRUE(f.reader.readMessage());
    std::string expected = "encodings";
    for (int i = 0; i < 1000; ++i)
        expected += " 4";
    EXPECT_EQ(f.handler.take(), std::vector<std::string>{expected});
}

TEST(MessageReader, UnknownTypesAreSkippedOneByteAtATime)
{
    ReaderFixture f;
    f.send("07 ff f9 03 00 0001 0002 0003 0004");
    // Type 7 has no known size, so the reader cannot skip a whole message and can only step over
    // the byte itself.
    EXPECT_EQ(f.reader.messageSize(7, 13), RfbMessageReader::kUnknownType);
    // Each of 07, ff and f9 counts as a successful read without a handler call, so a caller
    // looping on readMessage moves on. The ten bytes left then start with 03 and parse as a normal
    // request.
    for (int skipped = 1; skipped <= 3; ++skipped) {
        EXPECT_TRUE(f.reader.readMessage());
        EXPECT_EQ(f.link.bytesAvailable(), 13 - skipped);
        EXPECT_EQ(f.reader.minBytes(), 1);
        EXPECT_TRUE(f.handler.take().empty());
    }
    EXPECT_TRUE(f.reader.readMessage());
    EXPECT_EQ(f.handler.take(), std::vector<std::string>{"request 0 1 2 3 4"});
}

struct OversizedCase
{
    const char* hex;
    const char* call; // empty: the reader waits for the whole message
    int64_t minBytes;
};

// The size compared with the limit includes the 8-byte head. Text length 0x7ffff8 gives 8388600 +
// 8 = 8388608, which is still waited for; one byte more gives 8388609 and is reported. Length
// 0xffffffff gives 4294967303, which does not fit 32 bits, so the sum needs a 64-bit type.
TEST(MessageReader, AMessageOfEightMiBOrMoreGoesToTheHandlerUnread)
{
    const OversizedCase cases[] = {
        {"06 000000 007ffff9", "oversized 8388609", 1},
        {"06 000000 ffffffff", "oversized 4294967303", 1},
        {"06 000000 007ffff8", "", 8388608},
        // 65535 entries of a colour map: under the limit, whatever the list.
        {"01 00 0000 ffff", "", 6 + 65535 * 6},
    };
    for (const OversizedCase& c : cases) {
        SCOPED_TRACE(c.hex);
        ReaderFixture f;
        f.send(c.hex);
        EXPECT_FALSE(f.reader.readMessage());
        const std::vector<std::string> call = *c.call ? std::vector<std::string>{c.call}
                                                      : std::vector<std::string>{};
        EXPECT_EQ(f.handler.take(), call);
        // After an oversized report the reader asks for 1 byte, not for the rest of a message it
        // will not read.
        EXPECT_EQ(f.reader.minBytes(), c.minBytes);
        EXPECT_EQ(f.link.bytesAvailable(), QByteArray::fromHex(c.hex).size()) << "nothing read";
    }
}

// The same values are spelled in the link's order, so the Big and Little rows of a pair expect the
// same call.
struct ByteOrderCase
{
    const char* name;
    int byteOrder;
    const char* hex;
    int64_t size;
    const char* call;

    friend void PrintTo(const ByteOrderCase& c, std::ostream* out) { *out << c.name; }
};

// The pixel format's maxima travel big-endian in either order: the record is raw bytes.
const ByteOrderCase kByteOrderCases[] = {
    {"EncodingsBig", ILink::BigEndian, "02 00 0002 00000005 ffffff21", 12, "encodings 5 -223"},
    {"EncodingsLittle", ILink::LittleEndian, "02 00 0200 05000000 21ffffff", 12,
     "encodings 5 -223"},
    {"RequestBig", ILink::BigEndian, "03 01 0010 0020 0030 0040", 10, "request 1 16 32 48 64"},
    {"RequestLittle", ILink::LittleEndian, "03 01 1000 2000 3000 4000", 10,
     "request 1 16 32 48 64"},
    {"CutTextBig", ILink::BigEndian, "06 000000 00000002 6869", 10, "cut 'hi'"},
    {"CutTextLittle", ILink::LittleEndian, "06 000000 02000000 6869", 10, "cut 'hi'"},
    {"KeyLittle", ILink::LittleEndian, "04 00 0000 0dff0000", 8, "key 65293 0"},
    {"PointerLittle", ILink::LittleEndian, "05 04 1000 2000", 6, "pointer 4 16 32"},
    {"PixelFormatLittle", ILink::LittleEndian,
     "00 000000 20 18 00 01 00ff 00ff 00ff 10 08 00 000000", 20,
     "format 32 24 0 1 255 255 255 16 8 0"},
};

class ReaderByteOrder : public testing::TestWithParam<ByteOrderCase>
{
};

// messageSize is asked before readMessage because the count or length it depends on is in the
// link's order too: 0200 read as big-endian would mean 512 encodings instead of 2.
TEST_P(ReaderByteOrder, CountsAndFieldsFollowTheLink)
{
    const ByteOrderCase& c = GetParam();
    ReaderFixture f(c.byteOrder);
    f.send(c.hex);
    const QByteArray message = QByteArray::fromHex(c.hex);
    EXPECT_EQ(f.reader.messageSize(uint8_t(message[0]), message.size()), c.size);
    EXPECT_TRUE(f.reader.readMessage());
    EXPECT_EQ(f.link.bytesAvailable(), 0);
    EXPECT_EQ(f.handler.take(), std::vector<std::string>{c.call});
}

INSTANTIATE_TEST_SUITE_P(Orders, ReaderByteOrder, testing::ValuesIn(kByteOrderCases),
                         [](const testing::TestParamInfo<ByteOrderCase>& info) {
                             return info.param.name;
                         });

TEST(MessageReader, ClipboardTextIsKeptOnlyWhenAskedFor)
{
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        MemoryLink link;
        MemoryPeer peer = link.peer();
        RecordingHandler handler;
        RfbMessageReader reader(link, handler, keep);
        // The trailing 04 is the start of another message. With keep false the five text bytes
        // must still be taken off the link, or they would be parsed as message types.
        peer.feed(QByteArray::fromHex("06 000000 00000005 68656c6c6f 04"));
        EXPECT_TRUE(reader.readMessage());
        EXPECT_EQ(handler.take(),
                  keep ? std::vector<std::string>{"cut 'hello'"} : std::vector<std::string>{});
        EXPECT_EQ(link.bytesAvailable(), 1) << "the next message starts right after";
    }
}

} // namespace
} // namespace Vonari

/*
 * Runs an RfbMessageWriter against a recording buffer and compares the bytes that come out with
 * expected ones, built field by field with Wire or given as hex. Single messages are checked in
 * both byte orders. Resolution and pointer changes are instead queued first and written by a later
 * call, so those tests follow the pending flags as well as the bytes. The last test brackets
 * rectangles between beginUpdate and endUpdate and checks that a wrong count throws.
 */
#include "support/LogCapture.h"
#include "support/RecordingBuffer.h"
#include "support/TestPixelFormats.h"
#include "support/Wire.h"

#include "core/RfbCursor.h"
#include "core/RfbMessageWriter.h"
#include "core/UpdateMarkRect.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

// The server's messages as the writer puts them on a buffer, in both byte orders.

namespace Vonari {
namespace {

// Copies the bytes into a QByteArray, which owns them after the local vector is gone and offers
// toHex for readable failures. The bytes are taken from the buffer, so a second call returns only
// what was written since.
QByteArray bytesOf(RecordingBuffer& out)
{
    const std::vector<uint8_t> bytes = out.take();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// expected is a function rather than fixed bytes because each case runs once per byte order. Its
// little flag is for layouts that Wire's own u16 and u32 do not settle.
struct MessageCase
{
    const char* name;
    std::function<void(RfbMessageWriter&, IBuffer&)> write;
    std::function<void(Wire&, bool little)> expected;
};

TEST(RfbMessageWriter, WholeMessagesGoOutFlushedInTheBuffersOrder)
{
    const MessageCase cases[] = {
        {"server init",
         [](RfbMessageWriter& w, IBuffer& out) {
             w.writeServerInit(out, 1920, 1080, kRgb565, "desk");
         },
         // The pixel format's maxima are big-endian in either order.
         [](Wire& wire, bool) {
             wire.u16(1920).u16(1080);
             // Given as raw hex so that Wire does not reorder the maxima: 001f 003f 001f stays the
             // same in the little-endian run.
             wire.bytes += QByteArray::fromHex("10 10 00 01 001f 003f 001f 0b 05 00 000000");
             wire.u32(4).bytes += "desk";
         }},
        {"backlight", [](RfbMessageWriter& w, IBuffer& out) { w.writeBacklight(out, 40); },
         [](Wire& wire, bool) { wire.u8(252).u8(40); }},
        {"warmth", [](RfbMessageWriter& w, IBuffer& out) { w.writeWarmth(out, 70); },
         [](Wire& wire, bool) { wire.u8(253).u8(70); }},
        {"lane offer",
         [](RfbMessageWriter& w, IBuffer& out) {
             w.writeLaneOffer(out, 4, 5901, 0x0102030405060708ull);
         },
         [](Wire& wire, bool little) {
             wire.u8(251).u8(4).u16(5901);
             const uint32_t high = 0x01020304;
             const uint32_t low = 0x05060708;
             // The 64-bit value follows the buffer's order as a whole, so its halves swap places
             // as well as the bytes within them: little-endian starts 08 07 06 05, big-endian 01
             // 02 03 04.
             little ? wire.u32(low).u32(high) : wire.u32(high).u32(low);
         }},
        {"server cut text",
         [](RfbMessageWriter& w, IBuffer& out) { w.writeServerCutText(out, "\xe2\x82\xac 1"); },
         [](Wire& wire, bool) { wire.u8(3).u8(0).u16(0).u32(5).bytes += "\xe2\x82\xac 1"; }},
        {"idle mark",
         [](RfbMessageWriter& w, IBuffer& out) {
             UpdateMarkRect mark;
             mark.serial = 9;
             mark.blocks[0] = {256, 0, 48, 160, 0xA1B2C3D4};
             w.writeIdleMark(out, mark);
         },
         [](Wire& wire, bool) {
             wire.header(1).rect(Rect{}, -350).u16(0).u32(9);
             wire.u16(256).u16(0).u16(48).u16(160).u32(0xA1B2C3D4);
             // A block takes 2 + 2 + 2 + 2 + 4 = 12 bytes. Only the first is set, and the seven
             // unused ones still go out as zeros, so the mark has a fixed size.
             wire.bytes.append(7 * 12, '\0');
         }},
    };
    for (const bool little : {false, true}) {
        for (const MessageCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (little ? " little-endian" : " big-endian"));
            RfbMessageWriter writer;
            RecordingBuffer out(little ? ILink::LittleEndian : ILink::BigEndian);
            c.write(writer, out);
            EXPECT_EQ(out.stagedBytes(), 0) << "not flushed";
            Wire expected(little);
            c.expected(expected, little);
            EXPECT_EQ(bytesOf(out).toHex(' '), expected.bytes.toHex(' '));
        }
    }
}

TEST(RfbMessageWriter, OnlyTheLastResolutionPostedGoesOutAndOnlyOnce)
{
    struct ResolutionCase
    {
        bool configuration;
        bool desktopSize;
        const char* hex; // empty: dropped
        const char* line;
    };
    // When the client takes both forms, the configuration form wins, with encoding ffffff22 and a
    // further record that repeats the size; otherwise the plain ffffff21 rectangle is sent. Both
    // carry 0780 04b0, which is 1920 by 1200, so the queued 1280 by 800 is never seen.
    const ResolutionCase cases[] = {
        {true, true, "00 00 0001 0000 0000 0780 04b0 ffffff22 01 00 0000 0000 0000 0780 04b0",
         "notified\n"},
        {false, true, "00 00 0001 0000 0000 0780 04b0 ffffff21", "notified\n"},
        {false, false, "", "client doesn't support resolution updates, clearing flag\n"},
    };
    for (const ResolutionCase& c : cases) {
        SCOPED_TRACE(c.hex);
        RfbMessageWriter writer;
        RecordingBuffer out;
        EXPECT_FALSE(writer.resolutionPending());
        writer.queueResolution(1280, 800);
        writer.queueResolution(1920, 1200);
        EXPECT_TRUE(writer.resolutionPending());
        // Created after the queueing, so it captures only what the write itself prints.
        LogCapture console;
        // The result tells whether anything was written. The pending flag is cleared in either
        // case, so a client that supports neither form is not tried again for the same change.
        EXPECT_EQ(writer.writeResolutionChange(out, c.configuration, c.desktopSize), *c.hex != 0);
        EXPECT_EQ(console.output(), c.line);
        EXPECT_EQ(bytesOf(out).toHex(' '), QByteArray::fromHex(c.hex).toHex(' '));
        EXPECT_FALSE(writer.resolutionPending());
    }
}

// A position waits until an update asks for the pointer; one the client shows is not queued
// again unless another is still on its way.
TEST(RfbMessageWriter, APointerPositionGoesOutWithTheUpdateThatAsksForIt)
{
    // A rectangle at 300, 70 (012c 0046) of zero size, whose encoding ffffff18 is -232: the
    // position fields carry the whole message.
    const QByteArray pointerRect = QByteArray::fromHex("012c 0046 0000 0000 ffffff18").toHex(' ');
    RfbMessageWriter writer;
    RfbCursor cursor;
    RecordingBuffer out;
    writer.queuePointer(300, 70);
    EXPECT_EQ(writer.writePointerAndCursor(out, cursor, true, false), 0);
    EXPECT_TRUE(writer.pointerPending()) << "not asked for";
    // The result is the number of rectangles written. The freshly made cursor adds none, so the 1
    // is the pointer alone.
    EXPECT_EQ(writer.writePointerAndCursor(out, cursor, true, true), 1);
    EXPECT_EQ(bytesOf(out).toHex(' '), pointerRect);
    EXPECT_FALSE(writer.pointerPending());

    writer.queuePointer(300, 70);
    EXPECT_FALSE(writer.pointerPending()) << "the client shows it";
    writer.queuePointer(301, 70);
    // This equals the position the client shows, but 301 is still queued. Dropping it as a repeat
    // would send 301 and leave the client's pointer in the wrong place.
    writer.queuePointer(300, 70);
    EXPECT_TRUE(writer.pointerPending()) << "replaces the one on its way";
    EXPECT_EQ(writer.writePointerAndCursor(out, cursor, false, true), 1);
    EXPECT_EQ(bytesOf(out).toHex(' '), pointerRect);
}

// Rectangles other than the header declares would have the client read pixels as headers: the
// update is refused in every build, before its end is flushed, and the next one starts afresh.
TEST(RfbMessageWriter, AnUpdateWithOtherThanItsDeclaredRectanglesIsRefused)
{
    struct FramingCase
    {
        int declared;
        int added;
        bool withPointer; // the writer's own pointer rectangle counts as one more
        const char* error; // empty: the update stands
    };
    const FramingCase cases[] = {
        {2, 2, false, ""},
        {2, 1, true, ""},
        {2, 1, false, "update declared 2 rectangles but wrote 1"},
        {1, 1, true, "update declared 1 rectangles but wrote 2"},
        {0, 0, false, ""},
    };
    // Shared by all cases on purpose: the rows after a refused one show that its count does not
    // leak into the next update.
    RfbMessageWriter writer;
    RfbCursor cursor;
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.declared * 10 + c.added);
        RecordingBuffer out;
        writer.beginUpdate(out, uint16_t(c.declared));
        // Only tells the writer how many rectangles were added; no pixel data is needed to test
        // the count.
        writer.addRectangles(c.added);
        if (c.withPointer) {
            // The x position differs between the two pointer cases, 2 and then 1. A position the
            // client already shows would not be queued, and the rectangle would be missing from
            // the count.
            writer.queuePointer(uint16_t(c.declared), 9);
            writer.writePointerAndCursor(out, cursor, false, true);
        }
        std::string error;
        try {
            // Takes no buffer, so the writer works on the one given to beginUpdate, which has to
            // live until this returns.
            writer.endUpdate();
        } catch (const std::runtime_error& refused) {
            error = refused.what();
        }
        // An update that stands throws nothing and leaves error empty. In the row 2, 1 with
        // pointer, 1 added plus 1 pointer makes the declared 2; in 1, 1 with pointer the same sum
        // is one too many.
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
} // namespace Vonari

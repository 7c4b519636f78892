/*
 * Runs encoders built straight from their factories against rectangles they have to turn down. A
 * 16 by 8 frame is shared by the table of bad rectangles, and each pairing of encoding and
 * rectangle gets a fresh encoder and a fresh RecordingBuffer, so bytes written in one case cannot
 * be mistaken for those of another.
 */
#include "support/RecordingBuffer.h"
#include "support/SyntheticFrames.h"

#include "encoders/Encoder.h"
#include "encoders/EncoderFactory.h"

#include <gtest/gtest.h>

#include <memory>

namespace Vonari {
namespace {

// Every encoder this build sends refuses a rectangle it cannot read, and writes nothing for it.
TEST(EncoderRefusal, NoEncoderWritesForARectangleItCannotRead)
{
    const Image frame = noiseFrame(16, 8);
    struct Refused
    {
        const char* name;
        Rect rect;
        const Image* frame;
    };
    // Rect lists top, left, bottom, right. With eight rows, a bottom of 9 is one too far; with
    // sixteen columns, so is a right edge of 17. The null frame comes with a rectangle that would
    // fit, so the missing frame alone is the cause.
    const Refused refused[] = {
        {"empty", {0, 0, 0, 4}, &frame},
        {"no frame", {0, 0, 4, 4}, nullptr},
        {"one row below the frame", {0, 0, 9, 16}, &frame},
        {"one column left of it", {0, -1, 8, 4}, &frame},
        {"one column right of it", {0, 10, 8, 17}, &frame},
    };
    for (const int32_t encoding : {0, 4, 5, 6, 8, 16}) {
        const EncoderFactory* factory = findEncoderFactory(encoding);
        ASSERT_NE(factory, nullptr) << encoding;
        for (const Refused& r : refused) {
            SCOPED_TRACE(testing::Message() << "encoding " << encoding << ", " << r.name);
            RecordingBuffer buffer;
            const std::unique_ptr<Encoder> encoder = factory->build({.writer = &buffer});
            EXPECT_FALSE(encoder->encode(r.rect, r.frame));
            EXPECT_TRUE(buffer.take().empty());
        }
    }
}

} // namespace
} // namespace Vonari

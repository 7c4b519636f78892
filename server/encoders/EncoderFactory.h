#pragma once

#include "base/PixelFormat.h"
#include "encoders/EncoderSettings.h"

#include <cstdint>
#include <memory>

namespace Vonari {

class Clock;
class Encoder;
class IBuffer;
struct SharedColor;

// What an encoder is built with.
struct EncoderContext
{
    IBuffer* writer = nullptr;
    PixelFormat clientFormat = kFrameFormat;
    SharedColor* shared = nullptr;
    int32_t jpegQuality = 0;
    EncoderSettings settings{};
    bool productProtocol = false; // the session speaks the product's own client protocol
    Clock* clock = nullptr; // times the work the encoders profile
};

// How the encoder set builds the encoder of one encoding number.
struct EncoderFactory
{
    int32_t encoding;
    std::unique_ptr<Encoder> (*build)(const EncoderContext& context);
    // Hands a kept encoder a new JPEG quality; null for encoders that take none.
    void (*applyJpegQuality)(Encoder& encoder, int32_t quality);
};

// The factory of an encoding this build can send, or null.
const EncoderFactory* findEncoderFactory(int32_t encoding);

} // namespace Vonari

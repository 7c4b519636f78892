#pragma once

#include "base/PixelFormat.h"
#include "base/ThreadCheck.h"
#include "encoders/Encoder.h"
#include "encoders/EncoderSettings.h"
#include "encoders/SharedColor.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Vonari {

class Clock;

class IBuffer;

// A session's encoders: each built on first use and kept for the connection's life, all
// sharing one translator into the client's pixel format. Belongs to the session thread.
class EncoderSet
{
public:
    static constexpr int32_t kDefaultJpegQuality = 75;

    // productProtocol: the session speaks the product's own client protocol, which the JPEG
    // encoders frame their streams for; clock times the work the encoders profile.
    EncoderSet(IBuffer* writer, const PixelFormat& clientFormat, const EncoderSettings& settings,
               Clock& clock, bool productProtocol = false);
    ~EncoderSet();

    EncoderSet(const EncoderSet&) = delete;
    EncoderSet& operator=(const EncoderSet&) = delete;

    // A new encoder for the number, lending it the shared translator; an encoding this build
    // cannot send is announced on standard error and gets a RawEncoder.
    std::unique_ptr<Encoder> createEncoder(int32_t encoding);
    // Makes the kept encoder for the number current, building it first if need be; a number
    // the client format does not admit means Raw.
    Encoder* select(int32_t encoding);
    // Drops the kept encoder for the number, if any.
    void remove(int32_t encoding);
    // Takes effect in every kept encoder; the shared tables are rebuilt at their next use.
    void setClientFormat(const PixelFormat& format);
    // Stored as given; a kept encoder that takes a quality gets it too. Unchecked: the thread
    // that builds a session sets the first quality.
    void setJpegQuality(int32_t quality);
    // Whether the number may be sent to a client of the current format: the format admits
    // it, and this build has its encoder.
    bool supports(int32_t encoding) const;
    // Whether a client of that format may be sent the number, by the format and the settings
    // alone.
    bool admits(int32_t encoding, const PixelFormat& format) const;

    Encoder* currentEncoder() const { return current; }
    // The encoder kept for the number, or null.
    Encoder* findEncoder(int32_t encoding) const;
    const PixelFormat& pixelFormat() const { return clientFormat; }
    int32_t jpegQualitySetting() const { return jpegQuality; }

private:
    IBuffer* writer; // not owned
    const EncoderSettings settings;
    const bool productProtocol;
    Clock& clock;
    PixelFormat clientFormat;
    // Declared before the encoders, so that it outlives every encoder that points at it.
    SharedColor shared;
    std::map<int32_t, std::unique_ptr<Encoder>> encoders;
    Encoder* current = nullptr;
    int32_t jpegQuality = kDefaultJpegQuality;
    ThreadCheck sessionThread;
};

} // namespace Vonari

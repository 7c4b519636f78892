#pragma once

#include "base/PixelFormat.h"
#include "base/ThreadCheck.h"
#include "encoders/EncoderSettings.h"
#include "encoders/EncodingChoice.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <vector>

namespace Vonari {

class Clock;

class EncoderSet;
class IBuffer;
struct ForcedFormat;

// What the command line imposes over the client's own encoding choices.
struct EncodingOverrides
{
    const ForcedFormat* forcedFormat = nullptr; // null: the client's format stands
    int32_t jpegQuality = 0;                    // 0: the client's quality level
    // What each encoder of the set is built with; with trellJpg, each SetEncodings starts JPEG
    // over from a fresh encoder.
    EncoderSettings encoders{};
};

// What the client asked for with SetEncodings and SetPixelFormat, and the encoders that serve
// it. Session thread only, except takesCursorShapes, which the server's threads read.
class ClientEncodings
{
public:
    // What a SetEncodings lets the session's other parts do for the client.
    struct Offers
    {
        bool namedTiles = false;   // 23
        bool clientCopies = false; // CopyRect
        bool updateMarks = false;  // -350
        bool tileLanes = false;    // 29
    };

    // The encoders write to out, framed for the product's own protocol when the session speaks
    // it; they start in the frame format; clock times the work they profile.
    ClientEncodings(IBuffer* out, const EncodingOverrides& overrides, Clock& clock,
                    bool productProtocol = false);
    ~ClientEncodings();

    ClientEncodings(const ClientEncodings&) = delete;
    ClientEncodings& operator=(const ClientEncodings&) = delete;

    // Replaces the list, chooses the encoding and the JPEG quality, and describes the outcome
    // on standard output.
    Offers setEncodings(std::span<const int32_t> encodings);
    // Takes the format when it is usable, or keeps the one in force; describes either.
    void setPixelFormat(PixelFormat format);
    // The format ServerInit announces, taken as it is.
    void resetFormat(const PixelFormat& format);
    // Before the link the encoders write to goes away; encoders() is null from then on.
    void closeEncoders();

    bool hasEncoding(int32_t number) const { return encodingSet.contains(number); }
    // As the client sent it, with JPEG's alias renamed.
    const std::vector<int32_t>& list() const { return encodingList; }
    const PixelFormat& pixelFormat() const { return clientFormat; }
    const EncodingChoice& encodingChoice() const { return choice; }
    EncoderSet* encoders() { return encoderSet.get(); }
    const EncoderSet* encoders() const { return encoderSet.get(); }
    // Any thread: the client listed RichCursor or the cursor with alpha.
    bool takesCursorShapes() const { return cursorShapes.load(); }

private:
    void chooseQuality();
    void report() const;

    const EncodingOverrides overrides;
    PixelFormat clientFormat = kFrameFormat;
    std::vector<int32_t> encodingList;
    std::set<int32_t> encodingSet;
    std::unique_ptr<EncoderSet> encoderSet;
    EncodingChoice choice;
    std::atomic<bool> cursorShapes{false};
    ThreadCheck sessionThread;
};

} // namespace Vonari

#pragma once

#include "base/Rect.h"

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace Vonari {

// The encodings the client asks for; its update reader knows how long their rectangles are.
// A JPEG rectangle has no length in front: it is read up to its stream's end marker.
enum class RfbEncoding : int32_t { Raw = 0, CoRRE = 4, Jpeg = 21 };

// How a client goes away. A plain close sends a FIN, or a reset when bytes it never read are
// still queued, as Linux closes; a zero linger always resets.
enum class Leaving { Close, Reset };

// How far reading an update got.
enum class UpdateRead { Whole, Cut, Failed };

// One RFB 3.8 client on a blocking socket to 127.0.0.1, taken through the protocol a step at a
// time so that any step can be its last, as careless and hostile clients leave. A step is false
// when the server closed, refused or stalled past kWaitMs; stalled() tells the last apart.
// The header names no socket types, so that it can be included beside Winsock's.
class RfbWireClient
{
public:
    static constexpr int kWaitMs = 10000;
    static constexpr int kVersionLength = 12;

    RfbWireClient() = default;
    ~RfbWireClient();
    RfbWireClient(const RfbWireClient&) = delete;
    RfbWireClient& operator=(const RfbWireClient&) = delete;

    bool connectTo(uint16_t port);
    bool readServerVersion();
    // Sends the version up to the given byte, from where the last call stopped.
    bool sendVersion(int upTo = kVersionLength);
    bool chooseNoSecurity();
    bool sendClientInit();
    bool readServerInit();
    // SetEncodings with the one encoding, then a non-incremental request for the whole screen.
    bool requestFullUpdate(RfbEncoding encoding);
    // A request for the whole screen under the encoding already set.
    bool requestUpdate(bool incremental);
    // Reads what answers the request until it has covered the screen, or stops (Cut) once it
    // has read byteBudget bytes.
    UpdateRead readUpdate(int64_t byteBudget);
    // As readUpdate, until whole update messages have covered that many pixels.
    UpdateRead readUpdateCovering(int64_t pixels, int64_t byteBudget);

    // Called with each JPEG rectangle read whole: where it goes, and its stream up to the end
    // marker. The bytes stay valid until the next read.
    using JpegSink = std::function<void(const Rect&, std::span<const uint8_t>)>;
    void setJpegSink(JpegSink sink) { jpegSink_ = std::move(sink); }

    void leave(Leaving how);

    bool isOpen() const { return fd_ >= 0; }
    bool stalled() const { return stalled_; }
    // Whether the server has closed or reset the connection, seen without reading from it.
    bool closedByServer() const;
    // The bytes of one whole screen's pixels, once the server's init has been read.
    int64_t screenBytes() const { return screenPixels() * bytesPerPixel_; }
    int64_t screenPixels() const { return int64_t(width_) * height_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // The connected socket, for the kernel's counters; -1 when closed.
    int descriptor() const { return fd_; }

private:
    bool sendAll(const void* data, int64_t length);
    // Reads the bytes, into the buffer or thrown away when it is null.
    bool receive(void* into, int64_t length);
    // Reads as receive does, charged to the update's budget; false once the budget ran out
    // (marked as a cut), after spending what was left of it.
    bool take(void* into, int64_t length);
    bool takeRectangles(int64_t& coveredPixels);
    // Reads a JPEG stream into jpeg_: marker segments by their lengths, entropy-coded data up
    // to the marker that ends it.
    bool takeJpeg();
    bool takeJpegBytes(int64_t length);
    bool takeJpegMarker(uint8_t& code);
    bool takeEntropyCoded(uint8_t& code);
    // Looks at what has arrived without reading it; the count seen, at least 1 unless it failed.
    int64_t peek(void* into, int64_t length);

    int fd_ = -1;
    int versionSent_ = 0;
    bool stalled_ = false;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t bytesPerPixel_ = 4;
    int64_t budget_ = 0;
    bool cut_ = false;
    std::vector<uint8_t> jpeg_;
    JpegSink jpegSink_;
};

} // namespace Vonari

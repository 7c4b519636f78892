#pragma once

#include <cstdint>

namespace Vonari {

// The encodings the client asks for; its update reader knows how long their rectangles are.
enum class RfbEncoding : int32_t { Raw = 0, CoRRE = 4 };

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
    // Reads what answers the request until it has covered the screen, or stops (Cut) once it
    // has read byteBudget bytes.
    UpdateRead readUpdate(int64_t byteBudget);
    void leave(Leaving how);

    bool isOpen() const { return fd_ >= 0; }
    bool stalled() const { return stalled_; }
    // Whether the server has closed or reset the connection, seen without reading from it.
    bool closedByServer() const;
    // The bytes of one whole screen's pixels, once the server's init has been read.
    int64_t screenBytes() const { return int64_t(width_) * height_ * bytesPerPixel_; }

private:
    bool sendAll(const void* data, int64_t length);
    // Reads the bytes, into the buffer or thrown away when it is null.
    bool receive(void* into, int64_t length);
    // Reads as receive does, charged to the update's budget; false once the budget ran out
    // (marked as a cut), after spending what was left of it.
    bool take(void* into, int64_t length);
    bool takeRectangles(int64_t& coveredPixels);

    int fd_ = -1;
    int versionSent_ = 0;
    bool stalled_ = false;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t bytesPerPixel_ = 4;
    int64_t budget_ = 0;
    bool cut_ = false;
};

} // namespace Vonari

#pragma once

#include "base/Image.h"
#include "base/PixelFormat.h"
#include "base/Rect.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vonari {

class EncoderSet;

// A minimal RFB 3.8 server on 127.0.0.1 and a free port, on a thread of its own, whose
// rectangles the server's encoders write: the far end of a third-party client that checks
// them. It serves one client a framebuffer of a fixed size in the frame format, takes the
// client's pixel format and encodings, and answers an update request with each update a
// test posts. Every wait is bounded; a failure closes the connection, so the client fails
// at once instead of waiting out its time-out.
class RfbFixtureServer
{
public:
    static constexpr int kWaitMs = 10000;

    // Listening before it returns.
    RfbFixtureServer(int32_t encoding, int32_t width, int32_t height);
    // Closes the connection and joins the thread.
    ~RfbFixtureServer();

    RfbFixtureServer(const RfbFixtureServer&) = delete;
    RfbFixtureServer& operator=(const RfbFixtureServer&) = delete;

    // 0 when it could not listen.
    uint16_t port() const { return listeningPort; }

    // The next update: the rectangles of source (a frame-format image of the framebuffer's
    // size), each split and encoded by the encoder set's encoder for the encoding, sent as
    // one FramebufferUpdate once the client has asked for one. The source is copied.
    void postUpdate(const Image& source, const std::vector<Rect>& rects);
    // True once the posted update has been written out whole.
    bool waitUpdateSent(int milliseconds = kWaitMs);

    // What went wrong; empty while nothing has.
    std::string error() const;
    // What the client's last SetPixelFormat and SetEncodings said.
    PixelFormat clientFormat() const;
    std::vector<int32_t> clientEncodings() const;
    // Bytes the last update took on the wire, its headers included.
    int64_t lastUpdateBytes() const;

private:
    class Connection;

    void run();
    bool handshake(Connection& connection);
    // Reads client messages up to and including a FramebufferUpdateRequest.
    bool awaitUpdateRequest(Connection& connection, EncoderSet& set);
    bool sendUpdate(Connection& connection, EncoderSet& set, const Image& source,
                    const std::vector<Rect>& rects);
    bool fail(std::string reason);

    const int32_t encoding;
    const int32_t width;
    const int32_t height;
    uint16_t listeningPort = 0;
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool listening = false;
    bool updatePending = false;
    bool updateSent = false;
    bool failed = false;
    std::string failure;
    Image pendingSource;
    std::vector<Rect> pendingRects;
    PixelFormat lastClientFormat = kFrameFormat;
    std::vector<int32_t> lastClientEncodings;
    int64_t updateBytes = 0;

    std::thread thread;
};

} // namespace Vonari

#pragma once

#include "base/Image.h"
#include "base/PixelFormat.h"
#include "base/Rect.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _rfbClient;

namespace Vonari {

class RfbFixtureServer;

// Checks the server's encoders with a decoder nobody here wrote: libvncclient connects to an
// RfbFixtureServer in the given pixel format, asks for the given encoding, and decodes the
// updates whose rectangles the encoders wrote. For the encodings libvncclient can name: 0, 4,
// 5, 6, 8 and 16.
//
//     DecodingHarness harness(format, CorreEncoder::kEncoding);
//     const Image decoded = harness.roundTrip(source, rects);
//     ASSERT_FALSE(decoded.isEmpty()) << harness.error();
//     EXPECT_EQ(firstPixelMismatch(decoded, source, rects), "");
class DecodingHarness
{
public:
    static constexpr int kWaitMs = 10000;

    DecodingHarness(const PixelFormat& clientFormat, int32_t encoding);
    ~DecodingHarness();

    DecodingHarness(const DecodingHarness&) = delete;
    DecodingHarness& operator=(const DecodingHarness&) = delete;

    // Sends the rectangles of source (a frame-format image) as one update and returns the
    // client's framebuffer once it has decoded it: an image of source's size in the client
    // format, all zero bytes where no update has drawn. The first call connects at source's
    // size; later calls send further updates on the same connection and need that size.
    // An empty image on failure, with error() saying why; the next call connects afresh.
    Image roundTrip(const Image& source, const std::vector<Rect>& rects);

    // Why the last round trip failed; empty after one that worked.
    const std::string& error() const { return failure; }
    // Bytes the last update took on the wire, its headers included.
    int64_t lastUpdateBytes() const { return updateBytes; }

private:
    struct ClientDeleter
    {
        void operator()(_rfbClient* client) const;
    };
    using ClientHandle = std::unique_ptr<_rfbClient, ClientDeleter>;

    bool connect(const Image& source);
    bool receiveUpdate();
    Image framebuffer() const;
    Image fail(const std::string& reason);

    const PixelFormat format;
    const int32_t encoding;
    std::unique_ptr<RfbFixtureServer> server;
    ClientHandle client;
    bool updateFinished = false;
    std::string failure;
    int64_t updateBytes = 0;
};

} // namespace Vonari

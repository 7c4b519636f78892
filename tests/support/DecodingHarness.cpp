/*
 * Sends updates from an RfbFixtureServer through libvncclient and returns what it decoded.
 * roundTrip() connects on first use, or asks for another update on the open connection, then posts
 * the rectangles and handles messages until the library's callback sets updateFinished. It checks
 * the send and the pixel format before copying the framebuffer out. Its failures go through
 * fail(), which drops both ends, so the next call starts from nothing.
 */
#include "support/DecodingHarness.h"

#include "support/RfbFixtureServer.h"

#include "support/VncLog.h"

#include <rfb/rfbclient.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace Vonari {

namespace {

// libvncclient's names for the encodings it decodes.
struct EncodingName
{
    int32_t encoding;
    const char* name;
};

constexpr EncodingName kEncodingNames[] = {
    {0, "raw"}, {4, "corre"}, {5, "hextile"}, {6, "zlib"}, {8, "zlibhex"}, {16, "zrle"},
};

// Null for an encoding the table lacks, which connect() reports before it starts a server.
const char* libraryName(int32_t encoding)
{
    const auto* found = std::find_if(std::begin(kEncodingNames), std::end(kEncodingNames),
                                     [encoding](const EncodingName& e) {
                                         return e.encoding == encoding;
                                     });
    return found != std::end(kEncodingNames) ? found->name : nullptr;
}


// Where the client keeps a pointer to the harness's update flag.
char updateFlagTag;

// A zeroed framebuffer, so that what no update drew reads 0.
rfbBool allocateZeroedFramebuffer(rfbClient* client)
{
    // The library calls this again when the framebuffer's size changes, so the previous buffer
    // goes first.
    std::free(client->frameBuffer);
    // Widened before multiplying, so the product is not formed in int: 200 x 100 at 32 bits gives
    // 80000 bytes.
    const size_t bytes = size_t(client->width) * size_t(client->height)
        * size_t(client->format.bitsPerPixel / 8);
    // At least one byte, since calloc may return null for zero bytes, and null counts as failure
    // below.
    client->frameBuffer = static_cast<uint8_t*>(std::calloc(std::max<size_t>(bytes, 1), 1));
    return client->frameBuffer != nullptr;
}

void noteUpdateFinished(rfbClient* client)
{
    if (auto* finished = static_cast<bool*>(rfbClientGetClientData(client, &updateFlagTag)))
        *finished = true;
}

} // namespace

void DecodingHarness::ClientDeleter::operator()(_rfbClient* client) const
{
    // The library leaves the framebuffer to its owner.
    std::free(client->frameBuffer);
    client->frameBuffer = nullptr;
    rfbClientCleanup(client);
}

DecodingHarness::DecodingHarness(const PixelFormat& clientFormat, int32_t encoding)
    : format(clientFormat)
    , encoding(encoding)
{
}

// The client goes first, so that the server's thread sees the connection close.
DecodingHarness::~DecodingHarness()
{
    client.reset();
    server.reset();
}

Image DecodingHarness::roundTrip(const Image& source, const std::vector<Rect>& rects)
{
    failure.clear();
    updateBytes = 0;
    if (source.isEmpty() || !source.hasFormat(kFrameFormat))
        return fail("the source must be a frame-format image with pixels");
    // A fresh connection needs no request here, because rfbInitClient sends the first one itself.
    // Later rounds must ask again, and the server's framebuffer keeps the size it was created
    // with.
    if (client == nullptr) {
        if (!connect(source))
            return fail(failure);
    } else if (source.width != client->width || source.height != client->height) {
        return fail("the source's size differs from the connection's framebuffer");
    } else if (!SendFramebufferUpdateRequest(client.get(), 0, 0, client->width, client->height,
                                             TRUE)) {
        return fail("libvncclient could not ask for another update");
    }

    server->postUpdate(source, rects);
    if (!receiveUpdate())
        return fail(failure);
    if (!server->waitUpdateSent())
        return fail("the update was not sent whole");
    // framebuffer() labels the client's bytes with format, so the result would be misread if the
    // client had negotiated another one.
    if (server->clientFormat() != format)
        return fail("libvncclient asked for another pixel format than the one set");
    // Read only once waitUpdateSent() has succeeded, so the count belongs to a whole update; after
    // a failure it stays 0.
    updateBytes = server->lastUpdateBytes();
    return framebuffer();
}

bool DecodingHarness::connect(const Image& source)
{
    const char* name = libraryName(encoding);
    if (name == nullptr) {
        failure = "libvncclient has no name for encoding " + std::to_string(encoding);
        return false;
    }
    if (format.bpp != 8 && format.bpp != 16 && format.bpp != 32) {
        failure = "libvncclient decodes 8, 16 and 32 bits per pixel only";
        return false;
    }
    // Created before the client, which needs its port.
    server = std::make_unique<RfbFixtureServer>(encoding, source.width, source.height);
    if (server->port() == 0) {
        failure = "the fixture server is not listening";
        return false;
    }

    silenceVncClientLog();
    // These arguments only give a starting format, overwritten below: one sample width for all
    // channels cannot express a layout such as 5-6-5.
    rfbClient* fresh = rfbGetClient(8, 3, 4);
    if (fresh == nullptr) {
        failure = "libvncclient could not make a client";
        return false;
    }
    fresh->format.bitsPerPixel = format.bpp;
    fresh->format.depth = format.depth;
    fresh->format.bigEndian = format.bigEndian != 0;
    fresh->format.trueColour = format.trueColour != 0;
    fresh->format.redMax = format.redMax;
    fresh->format.greenMax = format.greenMax;
    fresh->format.blueMax = format.blueMax;
    fresh->format.redShift = format.redShift;
    fresh->format.greenShift = format.greenShift;
    fresh->format.blueShift = format.blueShift;
    std::free(fresh->serverHost);
    fresh->serverHost = strdup("127.0.0.1");
    fresh->serverPort = server->port();
    fresh->appData.encodingsString = name;
    // The library counts in seconds: 10000 ms becomes 10.
    fresh->connectTimeout = kWaitMs / 1000;
    fresh->readTimeout = kWaitMs / 1000;
    fresh->MallocFrameBuffer = allocateZeroedFramebuffer;
    fresh->FinishedFrameBufferUpdate = noteUpdateFinished;
    // The library keeps the address of the member, which stays valid because the harness cannot be
    // copied and frees the client before its own members go.
    rfbClientSetClientData(fresh, &updateFlagTag, &updateFinished);
    // On failure the library has freed the client itself.
    if (!rfbInitClient(fresh, nullptr, nullptr)) {
        failure = "libvncclient could not connect";
        return false;
    }
    // Ownership passes only now; taken before rfbInitClient, a failed handshake would free the
    // client twice.
    client.reset(fresh);
    return true;
}

bool DecodingHarness::receiveUpdate()
{
    using Clock = std::chrono::steady_clock;
    // One deadline for the whole update, so a trickle of messages cannot extend the wait beyond
    // kWaitMs.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    // Cleared first, or the true left by the previous round would end the loop before a message is
    // read.
    updateFinished = false;
    while (!updateFinished) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - Clock::now());
        if (left.count() <= 0) {
            failure = "timed out waiting for the update";
            return false;
        }
        // The wait is in microseconds. A result of 0 means nothing came, and the loop goes back to
        // the deadline check.
        const int ready = WaitForMessage(client.get(), unsigned(left.count()));
        if (ready < 0) {
            failure = "libvncclient lost the connection";
            return false;
        }
        if (ready > 0 && !HandleRFBServerMessage(client.get())) {
            failure = "libvncclient could not decode the update";
            return false;
        }
    }
    return true;
}

Image DecodingHarness::framebuffer() const
{
    Image image;
    image.allocate(client->width, client->height, format);
    // A copy, so the returned image stays valid after later updates or the end of the client.
    std::memcpy(image.data(), client->frameBuffer, image.byteCount());
    return image;
}

Image DecodingHarness::fail(const std::string& reason)
{
    // reason may be failure itself, as roundTrip() passes it on; assigning a string to itself
    // leaves it unchanged.
    failure = reason;
    // Asked before the server is reset below, which would take its error text with it.
    if (server != nullptr && !server->error().empty())
        failure += " (server: " + server->error() + ")";
    client.reset();
    server.reset();
    return Image{};
}

} // namespace Vonari

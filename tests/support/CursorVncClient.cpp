/*
 * Drives libvncclient with its remote cursor on and records what its cursor callbacks deliver.
 * connect() makes a client, ties it to this object through a client-data tag and runs the
 * handshake; handleArrived() then feeds it messages, during which keepShape and keepPosition
 * append to shapes and positions. Reconnecting does not clear those two lists.
 */
#include "support/CursorVncClient.h"

#include "support/VncLog.h"

#include <rfb/rfbclient.h>

#include <cstdlib>
#include <cstring>

namespace Vonari {

namespace {

// The key under which the library keeps the wrapper for its callbacks.
char cursorClientTag;

CursorVncClient& owner(rfbClient* client)
{
    return *static_cast<CursorVncClient*>(rfbClientGetClientData(client, &cursorClientTag));
}

void keepShape(rfbClient* client, int hotX, int hotY, int width, int height, int bytesPerPixel)
{
    CursorVncClient::Shape shape{hotX, hotY, width, height, bytesPerPixel, {}, {}};
    // QByteArray copies the bytes, so the record does not depend on the library's buffers. A 16 x
    // 16 shape at 4 bytes a pixel takes 1024 bytes here and 256 for its mask.
    shape.pixels = QByteArray(reinterpret_cast<const char*>(client->rcSource),
                              qsizetype(width) * height * bytesPerPixel);
    shape.mask = QByteArray(reinterpret_cast<const char*>(client->rcMask),
                            qsizetype(width) * height);
    owner(client).shapes.push_back(shape);
}

rfbBool keepPosition(rfbClient* client, int x, int y)
{
    owner(client).positions.push_back({x, y});
    return TRUE;
}

} // namespace

CursorVncClient::CursorVncClient(uint16_t serverPort, VncFormat clientFormat)
    : port(serverPort), format(clientFormat)
{
    silenceVncClientLog();
}

CursorVncClient::~CursorVncClient()
{
    disconnect();
}

bool CursorVncClient::connect()
{
    disconnect();
    rfbClient* fresh =
        rfbGetClient(format.bitsPerSample, format.samplesPerPixel, format.bytesPerPixel);
    if (fresh == nullptr)
        return false;
    // The library allocated this string with malloc and frees it at cleanup, so its replacement
    // must come from malloc too, as strdup's does.
    std::free(fresh->serverHost);
    fresh->serverHost = strdup("127.0.0.1");
    fresh->serverPort = port;
    fresh->appData.encodingsString = "raw";
    fresh->connectTimeout = VncClient::kTimeoutSeconds;
    fresh->readTimeout = VncClient::kTimeoutSeconds;
    // Must be set before rfbInitClient, which sends the list of encodings.
    fresh->appData.useRemoteCursor = TRUE;
    rfbClientSetClientData(fresh, &cursorClientTag, this);
    fresh->GotCursorShape = keepShape;
    fresh->HandleCursorPos = keepPosition;
    // On failure the library has freed the client itself.
    if (!rfbInitClient(fresh, nullptr, nullptr))
        return false;
    // Stored only after success: a failed connect leaves null, on which the other methods return
    // early.
    client = fresh;
    return true;
}

void CursorVncClient::disconnect()
{
    if (client == nullptr)
        return;
    // The library leaves the framebuffer to its owner.
    std::free(client->frameBuffer);
    client->frameBuffer = nullptr;
    rfbClientCleanup(client);
    client = nullptr;
}

bool CursorVncClient::handleArrived()
{
    if (client == nullptr)
        return false;
    for (;;) {
        // The library may have read the next message already; the socket no longer says so.
        const int waiting = client->buffered > 0 ? 1 : WaitForMessage(client, 0);
        if (waiting < 0)
            return false;
        if (waiting == 0)
            return true;
        if (!HandleRFBServerMessage(client))
            return false;
    }
}

bool CursorVncClient::pointer(int x, int y, int buttonMask)
{
    return client != nullptr && SendPointerEvent(client, x, y, buttonMask);
}

} // namespace Vonari

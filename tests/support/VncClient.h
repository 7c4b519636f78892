#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

struct _rfbClient;

namespace Vonari {

// A client pixel format, as libvncclient takes it.
struct VncFormat
{
    int bitsPerSample = 8;
    int samplesPerPixel = 3;
    int bytesPerPixel = 4;
};

// libvncclient, an RFB client nobody here wrote, connected to 127.0.0.1:port: it checks that
// the server speaks RFB as others understand it and decodes what the server sends. Its log is
// quiet, its socket waits are bounded, and the client is freed with this object.
class VncClient
{
public:
    static constexpr unsigned kTimeoutSeconds = 5;

    // encodings: libvncclient's list, such as "raw" or "zrle hextile raw".
    explicit VncClient(uint16_t port, VncFormat format = {}, QByteArray encodings = "raw");
    ~VncClient();

    VncClient(const VncClient&) = delete;
    VncClient& operator=(const VncClient&) = delete;

    // The handshake up to ServerInit, then the client's pixel format, encodings and first
    // update request; false when it failed.
    bool connect();
    bool isConnected() const { return client_ != nullptr; }
    // Closes the socket and frees the client.
    void disconnect();

    // ServerInit's values; 0 or empty while not connected.
    int width() const;
    int height() const;
    QByteArray desktopName() const;

    // Waits at most that long for one server message and handles it; false on a time-out or
    // a failure.
    bool handleMessage(int milliseconds);
    // Asks for the whole framebuffer, or only for what changed in it.
    bool requestUpdate(bool incremental);
    // FramebufferUpdates decoded whole since connect.
    int updates() const { return updates_; }
    // A ClientCutText message with the text.
    bool sendCutText(QByteArray text);
    // The texts of the ServerCutText messages handled since connect, in order.
    const std::vector<QByteArray>& cutTexts() const { return cutTexts_; }
    // The decoded framebuffer, width x height pixels in the client's format.
    const uint8_t* frameBuffer() const;

private:
    _rfbClient* client_ = nullptr;
    uint16_t port_;
    VncFormat format_;
    QByteArray encodings_; // the client points at it
    int updates_ = 0;
    std::vector<QByteArray> cutTexts_;
};

} // namespace Vonari

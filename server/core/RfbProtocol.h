#pragma once

#include "core/IProtocol.h"
#include "encoders/PixelFormat.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <string>

namespace Vonari {

class ILink;
class RfbInput;
class RfbSecurity;
class Server;

// RFB 3.8 with the system's extensions over one link; runs on its session's thread.
class RfbProtocol : public IProtocol
{
    Q_OBJECT

public:
    enum ProtocolState : int32_t {
        Connected = 0,
        VersionRead = 1,
        SecurityOffered = 2,
        SecurityAccepted = 3,
        Running = 4, // ServerInit sent
    };

    static constexpr int kHandshakeTimeoutMs = 30000;
    // A client message this long or longer (8 MiB + 1) drops the link.
    static constexpr int64_t kOversizedMessageBytes = 8 * 1024 * 1024 + 1;
    // messageSize's answers besides a size.
    static constexpr int64_t kUnknownType = -1;
    static constexpr int64_t kSizeNeedsMoreBytes = -2;

    RfbProtocol(ILink* link, Server* server, FramePump* pump, QObject* parent = nullptr);
    ~RfbProtocol() override;

    // The whole connection, from greeting to disconnect.
    void run();
    // Releases the connection's resources on the session thread once run has returned.
    void teardown();

    void sendVideo(std::vector<Rect>& rects) override;

    bool handshake();
    bool waitForBytes(int64_t count, int32_t timeoutMs);
    void sendServerInit();
    void setupLoop();

    // Reads one whole client message, or skips one byte of an unknown type; never waits. False
    // when nothing could be consumed; minBytes then says how many bytes to wait for.
    bool readMessage();
    // The whole size of the message starting with type, from the bytes already received,
    // without consuming any; kSizeNeedsMoreBytes or kUnknownType otherwise.
    int64_t messageSize(uint8_t type, int64_t available);
    // Handles one complete message whose type byte has been consumed.
    void dispatch(uint8_t type);
    void onUpdateRequest(bool incrementalRequest, uint16_t x, uint16_t y, uint16_t width,
                         uint16_t height);
    void onSetPixelFormat(PixelFormat format);
    void onSetEncodings();
    void reportEncodings();
    void onPointerEvent();
    void onClientCutText();
    void onPanelRate();
    void offerLanes();

    // Lets tests stand in for a client that stalls without waiting out the real limit.
    void setHandshakeTimeout(int milliseconds) { handshakeTimeoutMs = milliseconds; }

signals:
    void clientSetupComplete();
    void clientBacklightReceived(int level);
    void clientWarmthReceived(int level);
    void clientOrientationReceived(bool isPortrait);
    void clientPanelRate(int hertz);

public:
    std::atomic<int32_t> protocolState{Connected};
    ILink* link = nullptr;      // null once the session drops the link
    ILink* ownedLink = nullptr; // the same link, released by the teardown
    Server* server = nullptr;
    std::unique_ptr<RfbInput> input;
    QByteArray cutBuffer;
    std::string lastClientText;
    bool pointerPending = false;
    uint16_t pendingX = 0;
    uint16_t pendingY = 0;
    uint16_t sentX = 0;
    uint16_t sentY = 0;
    double inputScale = -1.0;
    int32_t inputDesktop[2] = {0, 0};
    int32_t inputMapping[4] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    std::unique_ptr<RfbSecurity> security;
    int64_t flowWaitUs = 0;
    int64_t idleWaitUs = 0;
    int64_t minBytes = 1;
    bool namedTiles = false;
    bool updateMarks = false;
    uint64_t laneToken = 0;
    uint32_t updateSerial = 0;

private:
    bool linkUsable() const;
    // Gives the transport up for good; the loops end at their next check.
    void dropLink();
    // Makes the server's next cursor poll redraw and resend the cursor.
    void invalidateServerCursor();
    void onLanesOpened();
    void onOrientation();
    // Messages 253 and 254: one level the client reports for its panel.
    void onPanelLevel(const char* label, void (RfbProtocol::*received)(int));

    int handshakeTimeoutMs = kHandshakeTimeoutMs;
};

} // namespace Vonari

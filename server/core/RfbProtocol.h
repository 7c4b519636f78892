#pragma once

#include "core/IProtocol.h"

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
    // True when it consumed one whole client message.
    bool readMessage();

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

    int handshakeTimeoutMs = kHandshakeTimeoutMs;
};

} // namespace Vonari

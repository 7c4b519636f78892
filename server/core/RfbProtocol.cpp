#include "core/RfbProtocol.h"

#include "base/ServerOptions.h"
#include "core/RfbInput.h"
#include "core/RfbSecurity.h"
#include "core/Server.h"
#include "core/SysInput.h"
#include "encoders/EncoderSet.h"
#include "links/ILink.h"
#include "links/LaneServer.h"

#include <cstdio>

namespace Vonari {

namespace {

constexpr char kServerVersion[] = "RFB 003.008\n";
constexpr int kVersionLength = 12;

} // namespace

RfbProtocol::RfbProtocol(ILink* clientLink, Server* owner, FramePump* framePump,
                         FrameClock& timeOutClock, QObject* parent)
    : IProtocol(framePump, parent),
      link(clientLink),
      ownedLink(clientLink),
      server(owner),
      clientClock(timeOutClock),
      flow(wake())
{
    // Client bytes and the connection's end wake the session wherever it sleeps.
    link->setReadyReadHandler([this] { wake().notify(); });
    link->setDisconnectedHandler([this] { wake().notify(); });
    if (options().productProtocol)
        link->setByteOrder(ILink::LittleEndian);
    encoderSet = std::make_unique<EncoderSet>(&link->buffer(), clientFormat);
    if (options().jpegQuality > 0)
        encoderSet->setJpegQuality(options().jpegQuality);
    input = std::make_unique<RfbInput>(server ? server->createInput() : nullptr);
    if (options().clipboardSync)
        clip = std::make_unique<Clip>(&link->buffer());
    security = std::make_unique<RfbSecurity>(link);
}

RfbProtocol::~RfbProtocol()
{
    teardown();
}

void RfbProtocol::run()
{
    std::printf("client connected: %s\n", qPrintable(link->peerAddress()));
    link->tune();
    link->write(kServerVersion, kVersionLength);
    link->buffer().flush();
    if (handshake())
        setupLoop();
    onDisconnected();
}

void RfbProtocol::teardown()
{
    if (laneToken != 0) {
        laneServer->cancelToken(laneToken);
        laneToken = 0;
    }
    lanes.closeAll();
    encoderSet.reset();
    clip.reset();
    security.reset();
    if (ownedLink) {
        ownedLink->clearHandlers();
        delete ownedLink;
        ownedLink = nullptr;
        link = nullptr;
    }
}

bool RfbProtocol::linkUsable() const
{
    return link && link->isConnected() && !hasDisconnected && !stopRequested();
}

void RfbProtocol::dropLink()
{
    link->detach();
    link = nullptr;
}

void RfbProtocol::invalidateServerCursor()
{
    if (server)
        server->cursorScale = -1.0;
}

} // namespace Vonari

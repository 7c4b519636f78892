#include "core/RfbProtocol.h"

#include "core/RfbInput.h"
#include "core/RfbSecurity.h"
#include "core/Server.h"
#include "encoders/EncoderSet.h"
#include "host/ServerOptions.h"
#include "links/ILink.h"

#include <chrono>
#include <cstdio>

namespace Vonari {

namespace {

constexpr char kServerVersion[] = "RFB 003.008\n";
constexpr int kVersionLength = 12;
constexpr int kSetupTimeoutMs = 10000;

} // namespace

RfbProtocol::RfbProtocol(ILink* clientLink, Server* owner, FramePump* framePump, QObject* parent)
    : IProtocol(framePump, parent), link(clientLink), ownedLink(clientLink), server(owner)
{
    if (options().productProtocol)
        link->setByteOrder(ILink::LittleEndian);
    encoderSet = std::make_unique<EncoderSet>(&link->buffer(), clientFormat);
    if (options().jpegQuality > 0)
        encoderSet->setJpegQuality(options().jpegQuality);
    input = std::make_unique<RfbInput>();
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
    encoderSet.reset();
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
    return link && link->isConnected() && !hasDisconnected && !stopRequested.load();
}

void RfbProtocol::setupLoop()
{
    std::puts("entering main loop");
    std::puts("waiting for client setup...");
    const auto start = std::chrono::steady_clock::now();
    while (linkUsable()) {
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kSetupTimeoutMs)) {
            std::fputs("timeout waiting for client setup\n", stderr);
            return;
        }
        runTasks();
        if (!linkUsable())
            break;
        if (link->bytesAvailable() == 0) {
            link->waitForReadyRead(50);
            continue;
        }
        if (!readMessage()) {
            if (!linkUsable())
                break;
            link->waitForReadyRead(10);
        }
    }
    std::fputs("client setup incomplete\n", stderr);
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

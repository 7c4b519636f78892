#include "core/RfbProtocol.h"

#include "base/ServerOptions.h"
#include "core/RfbInput.h"
#include "core/RfbSecurity.h"
#include "core/RfbWire.h"
#include "core/SessionHost.h"
#include "core/SysCapture.h"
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

RfbProtocol::RfbProtocol(std::unique_ptr<ILink> clientLink, SessionHost* owner,
                         FramePump* framePump, FrameClock& timeOutClock, QObject* parent)
    : IProtocol(framePump, parent),
      link(clientLink.get()),
      ownedLink(std::move(clientLink)),
      server(owner),
      clientClock(timeOutClock),
      reader(*link, *this, options().clipboardSync),
      flow(wake()),
      composer(damage, lanes, [this] { dropLink(); })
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
        ownedLink.reset();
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
        server->invalidateCursor();
}

void RfbProtocol::sendCursor(const Image& shape, const std::vector<uint8_t>& mask, int32_t hotX,
                             int32_t hotY, uint64_t serial, bool force)
{
    if (protocolState != Running)
        return;
    if (force)
        cursor.forgetShape();
    if (!cursor.update(shape, mask, hotX, hotY, hasEncoding(RfbEncoding::CursorWithAlpha),
                       hasEncoding(RfbEncoding::RichCursor), serial))
        return;

    // While the capture plugin is being replaced the shape keeps its size.
    double scale = 1.0;
    if (pump) {
        CaptureLock capture = pump->lockCapture();
        if (const SysCapture* plugin = capture.capture())
            scale = plugin->outputScale();
    }
    cursor.rescale(scale);
    cursor.convert(clientFormat);
}

void RfbProtocol::sendPointerPos(int32_t x, int32_t y)
{
    if (protocolState != Running || !hasEncoding(RfbEncoding::PointerPos)
        || !options().cursorPipeline)
        return;
    writer.queuePointer(uint16_t(x), uint16_t(y));
}

bool RfbProtocol::panelLevelsWanted() const
{
    // Only the product's own client protocol has them, and only once the client has its
    // ServerInit.
    return options().productProtocol && protocolState == Running && link;
}

void RfbProtocol::sendBacklight(uint8_t level)
{
    if (panelLevelsWanted())
        writer.writeBacklight(link->buffer(), level);
}

void RfbProtocol::sendWarmth(uint8_t level)
{
    if (panelLevelsWanted())
        writer.writeWarmth(link->buffer(), level);
}

void RfbProtocol::sendResolution(int32_t width, int32_t height)
{
    // No state check: a change posted during the handshake goes out with the first update.
    writer.queueResolution(width, height);
    damage.openRequest();
}

bool RfbProtocol::writeResolutionChange()
{
    if (!writer.writeResolutionChange(link->buffer(),
                                      hasEncoding(RfbEncoding::DesktopConfiguration),
                                      hasEncoding(RfbEncoding::DesktopSize)))
        return false;
    damage.requestFullRefresh(); // the next update repaints the whole new framebuffer
    clearRequest();
    return true;
}

bool RfbProtocol::sendUpdateMarks(IBuffer& out)
{
    return marks.sendUpdateMarks(out, encoderSet ? encoderSet->currentEncoder() : nullptr,
                                 frameView.width, frameView.height);
}

} // namespace Vonari

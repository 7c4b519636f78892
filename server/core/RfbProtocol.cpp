#include "core/RfbProtocol.h"

#include "base/ServerOptions.h"
#include "core/ForcedFormat.h"
#include "core/RfbInput.h"
#include "core/RfbWire.h"
#include "core/SessionHost.h"
#include "core/SysCapture.h"
#include "core/SysInput.h"
#include "encoders/EncoderSet.h"
#include "links/ILink.h"

#include <cstdio>

namespace Vonari {

RfbProtocol::RfbProtocol(std::unique_ptr<ILink> clientLink, SessionHost* owner,
                         FramePump* framePump, FrameClock& timeOutClock, QObject* parent)
    : IProtocol(framePump, parent),
      link(clientLink.get()),
      ownedLink(std::move(clientLink)),
      server(owner),
      clientClock(timeOutClock),
      reader(*link, *this, options().clipboardSync),
      clipboard(server, writer, link->buffer(), options().clipboardSync),
      flow(wake()),
      tileLanes(server, writer, link->buffer()),
      composer(damage, tileLanes.lanes(), [this] { dropLink(); }),
      encodings(&link->buffer()),
      greeting(*link, writer, clientClock, wake(), damage, *this)
{
    // Client bytes and the connection's end wake the session wherever it sleeps.
    link->setReadyReadHandler([this] { wake().notify(); });
    link->setDisconnectedHandler([this] { wake().notify(); });
    if (options().productProtocol)
        link->setByteOrder(ILink::LittleEndian);
    input = std::make_unique<RfbInput>(server ? server->createInput() : nullptr);
}

RfbProtocol::~RfbProtocol()
{
    teardown();
}

void RfbProtocol::run()
{
    std::printf("client connected: %s\n", qPrintable(link->peerAddress()));
    link->tune();
    if (handshake())
        setupLoop();
    onDisconnected();
}

bool RfbProtocol::handshake()
{
    if (!greeting.negotiate())
        return false;
    sendServerInit();
    return true;
}

void RfbProtocol::sendServerInit()
{
    CaptureSize size;
    InputGeometry geometry;
    if (FramePump* pump = framePump()) {
        CaptureLock capture = pump->lockCapture();
        if (SysCapture* plugin = capture.capture()) {
            size = plugin->size();
            geometry = inputGeometry(*plugin);
        }
    }

    std::puts("sending server init...");

    input->setGeometry(geometry);

    // Updates go out in the advertised format until the client sends SetPixelFormat.
    PixelFormat announced = kFrameFormat;
    if (const ForcedFormat* forced = forcedFormat()) {
        std::puts(forced->announcement);
        announced = forced->format;
    }
    encodings.resetFormat(announced);
    greeting.sendServerInit(uint16_t(size.width), uint16_t(size.height), announced);
}

void RfbProtocol::teardown()
{
    tileLanes.close();
    encodings.closeEncoders();
    clipboard.close();
    if (ownedLink) {
        ownedLink->clearHandlers();
        ownedLink.reset();
        link = nullptr;
    }
}

bool RfbProtocol::linkUsable() const
{
    return link && link->isConnected() && !disconnectHandled() && !stopRequested();
}

void RfbProtocol::dropLink()
{
    link->detach();
    link = nullptr;
}

void RfbProtocol::onSetEncodings(std::span<const int32_t> list)
{
    const ClientEncodings::Offers offers = encodings.setEncodings(list);
    // The next cursor shape goes out in the form these encodings call for, even if unchanged.
    cursor.reset();
    composer.setNamedTiles(offers.namedTiles);
    if (composer.holdsNamedTiles())
        std::puts("    client holds named tiles (23)");
    composer.setClientCopies(offers.clientCopies);
    if (composer.clientCopies())
        std::puts("    client can copy within its own screen (1)");
    marks.setEnabled(offers.updateMarks);
    if (marks.isEnabled())
        std::puts("    client reads the update mark (-350)");
    if (offers.tileLanes)
        offerLanes();
    invalidateServerCursor();
}

void RfbProtocol::onSetPixelFormat(PixelFormat format)
{
    // The cursor goes out again in whatever format this request leaves in force.
    invalidateServerCursor();
    encodings.setPixelFormat(format);
}

bool RfbProtocol::fetchFrame()
{
    HeldFrame& frame = heldFrame();
    if (!frame.fetch())
        return false;
    damage.addFrame(frame.handOff(), composer.clientCopies());
    return true;
}

void RfbProtocol::mergeDamage(std::vector<Rect>& update, bool incrementalUpdate)
{
    damage.mergeDamage(update, incrementalUpdate);
}

void RfbProtocol::offerLanes()
{
    tileLanes.offer();
}

void RfbProtocol::onLanesOpened(uint8_t opened)
{
    tileLanes.takeOpened(opened);
}

void RfbProtocol::onClientCutText(const QByteArray& cutText)
{
    clipboard.takeClientText(cutText);
}

void RfbProtocol::sendClip(const QString& text)
{
    if (link)
        clipboard.sendText(text);
}

void RfbProtocol::invalidateServerCursor()
{
    if (server)
        server->invalidateCursor();
}

void RfbProtocol::sendCursor(const Image& shape, const std::vector<uint8_t>& mask, int32_t hotX,
                             int32_t hotY, uint64_t serial, bool force)
{
    if (protocolStateNow() != Running)
        return;
    if (force)
        cursor.forgetShape();
    if (!cursor.update(shape, mask, hotX, hotY, hasEncoding(RfbEncoding::CursorWithAlpha),
                       hasEncoding(RfbEncoding::RichCursor), serial))
        return;

    // While the capture plugin is being replaced the shape keeps its size.
    double scale = 1.0;
    if (FramePump* pump = framePump()) {
        CaptureLock capture = pump->lockCapture();
        if (const SysCapture* plugin = capture.capture())
            scale = plugin->outputScale();
    }
    cursor.rescale(scale);
    cursor.convert(encodings.pixelFormat());
}

void RfbProtocol::sendPointerPos(int32_t x, int32_t y)
{
    if (protocolStateNow() != Running || !hasEncoding(RfbEncoding::PointerPos)
        || !options().cursorPipeline)
        return;
    writer.queuePointer(uint16_t(x), uint16_t(y));
}

bool RfbProtocol::panelLevelsWanted() const
{
    // Only the product's own client protocol has them, and only once the client has its
    // ServerInit.
    return options().productProtocol && protocolStateNow() == Running && link;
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
    EncoderSet* encoderSet = encodings.encoders();
    return marks.sendUpdateMarks(out, encoderSet ? encoderSet->currentEncoder() : nullptr,
                                 heldFrame().view().width, heldFrame().view().height);
}

} // namespace Vonari

#include "core/Server.h"

#include "base/Log.h"
#include "base/MutexLock.h"
#include "core/CaptureLock.h"
#include "core/RfbProtocol.h"
#include "core/Session.h"
#include "core/SysCapture.h"
#include "core/SysClip.h"
#include "core/SysInput.h"
#include "links/ILink.h"
#include "links/ILinkListener.h"
#include "links/LaneServer.h"
#include "links/WaitingRoomSize.h"

#include <QPointer>

namespace Vonari {

namespace {

// U+26A1 U+FE0F and a blank, in UTF-8.
constexpr char kBannerMark[] = "\xE2\x9A\xA1\xEF\xB8\x8F ";

} // namespace

Server::Server(ServerPlatform platformServices, const ServerSettings& serverSettings,
               LaneServer& lanes, uint16_t listenPort, Clock& serverClock,
               QObject* parent)
    : QObject(parent),
      platform(std::move(platformServices)),
      settings(serverSettings),
      port(listenPort),
      laneListener(lanes),
      framePump(Clock::steady(), platform.requestTimerResolution),
      sessions(platform.holdTimerResolution, platform.releaseFreedMemory),
      room([this](std::unique_ptr<ILink> link,
                  bool legacy) { openSession(std::move(link), legacy); },
           serverClock, waitingRoomSize(), settings.session.productProtocol),
      outputSize(settings.outputSize),
      capture(framePump, platform.createCapture, outputSize,
              [this](int32_t width, int32_t height) { sendResolution(width, height); },
              serverClock),
      cursor(framePump, sessions, outputSize,
             {.cursorPipeline = settings.session.cursorPipeline,
              .virtualCursor = settings.virtualCursor}),
      displays(platform.createDisplay, sessions, capture, [this] { emit displayStateChanged(); },
               settings.display)
{
    connect(&updateTimer, &QTimer::timeout, this, &Server::onUpdate);
    connect(&cursorTimer, &QTimer::timeout, this, &Server::onUpdateCursor);
}

Server::~Server()
{
    stop();
}

LaneServer& Server::laneServer() const
{
    return laneListener;
}

CaptureSize Server::forcedOutputSize() const
{
    return outputSize.current();
}

uint16_t Server::startLaneServer() const
{
    // Next to the RFB port where there is room, else wherever the system puts it.
    const bool nextFree = port >= 1 && port <= 65534;
    return laneServer().start(nextFree ? uint16_t(port + 1) : uint16_t(0));
}

void Server::addListener(ILinkListener* listener)
{
    if (!listener)
        return;
    listener->setParent(this);
    connect(listener, &ILinkListener::newConnection, this, &Server::onConnection);
    listeners.push_back(listener);
}

bool Server::start()
{
    portWasRefused = false;
    if (listeners.empty()) {
        logError("no listeners added to server");
        return false;
    }
    // A second start would rebuild the clipboard monitor under the running sessions.
    if (running) {
        logError("[Server] already started: stop the server before starting it again");
        portWasRefused = true;
        return false;
    }

    if (!capture.startCapture())
        return false;
    running = true;

    if (settings.session.clipboardSync)
        activateClipboard();

    for (ILinkListener* listener : listeners) {
        if (!listener->listen(listener->usesPort() ? uint16_t(port) : 0)) {
            logError("cannot start listener: %s", qPrintable(listener->errorString()));
            portWasRefused = listener->usesPort();
            // Left running, the capture and the listeners before this one would make every
            // retry "already started".
            halt();
            return false;
        }
    }

    const QString address = platform.localAddress ? platform.localAddress() : QString();
    logOutput("%sstarted server %s:%d", kBannerMark,
              address.isEmpty() ? "localhost" : qPrintable(address), int(port));

    if (settings.display.standalone && displays.ensureBackend())
        logOutput("started display backend (standalone)");

    updateTimer.start(updateIntervalMs);
    cursorTimer.start(kCursorIntervalMs);
    capture.startWatching();
    return true;
}

void Server::activateClipboard()
{
    MutexLock lock(clipMutex);
    clip = platform.createClip ? platform.createClip() : nullptr;
    if (!clip || !clip->start()) {
        logError("cannot activate clipboard!");
        clip.reset();
        return;
    }
    // The monitor's thread only hands the text over; the sessions are reached from here.
    clip->setListener([this](const std::string& text) {
        QMetaObject::invokeMethod(
            this, [this, copied = QString::fromStdString(text)] { sendClip(copied); },
            Qt::QueuedConnection);
    });
    logOutput("activated clipboard");
}

std::unique_ptr<SysInput> Server::createInput() const
{
    return platform.createInput ? platform.createInput() : nullptr;
}

void Server::stop()
{
    halt();
    logOutput("stopped server");
}

void Server::halt()
{
    updateTimer.stop();
    cursorTimer.stop();
    capture.stopWatching();
    {
        MutexLock lock(clipMutex);
        if (clip)
            clip->stop();
    }

    for (ILinkListener* listener : listeners)
        if (listener->isListening())
            listener->close();

    room.closeAll();
    sessions.closeAll();

    framePump.setCapture(nullptr);
    running = false;

    displays.release();
}

void Server::onConnection()
{
    auto* listener = qobject_cast<ILinkListener*>(sender());
    if (!listener)
        return;
    if (ILink* link = listener->nextPendingConnection())
        room.admit(std::unique_ptr<ILink>(link));
}

void Server::openSession(std::unique_ptr<ILink> link, bool legacy)
{
    const SessionRegistry::Connection& opened =
        sessions.open(std::move(link), *this, framePump, settings.session);
    opened.protocol->greeted(legacy);
    IProtocol* client = opened.protocol.get();
    Session* thread = opened.session.get();
    if (sessions.count() == 1)
        displays.onFirstClient();

    // A finish still queued when stop deleted the session finds the guard empty.
    connect(thread, &QThread::finished, this, [this, guard = QPointer<Session>(thread)] {
        if (guard)
            onSessionFinished(guard.data());
    });
    connect(client, &IProtocol::clientBacklightReceived, this,
            &Server::clientBacklightReceived);
    connect(client, &IProtocol::clientWarmthReceived, this, &Server::clientWarmthReceived);
    connect(client, &IProtocol::clientOrientationReceived, this, &Server::onOrientation);
    connect(client, &IProtocol::clientSetupComplete, this, &Server::onClientSetupComplete);
    connect(client, &IProtocol::clientPanelRate, this, &Server::whenPanelRate);
    // Once for the server's lifetime: every session emits the server's own signal, so a
    // second connection would set each copied text on the clipboard twice.
    if (settings.session.clipboardSync && !clipboardHandlerConnected) {
        connect(this, &Server::clientCopied, this, &Server::onClientCopied,
                Qt::DirectConnection);
        clipboardHandlerConnected = true;
    }

    cursor.onClientConnected();

    logOutput("[Server] emit connected(), connectionCount=%d", sessions.count());
    emit connected();
    thread->start();
}

void Server::onSessionFinished(Session* session)
{
    SessionRegistry::Connection finished = sessions.take(session);
    if (!finished.session)
        return;
    cursor.onClientGone();
    if (sessions.empty())
        displays.onLastClientGone();
    sessions.close(finished);
    emit disconnected();
}

void Server::forEachSession(const std::function<void(IProtocol*)>& action)
{
    sessions.forEachSession(action);
}

void Server::onClientCopied(const QString& text)
{
    const std::string utf8 = text.toStdString();
    MutexLock lock(clipMutex);
    if (clip)
        clip->setText(utf8);
}

void Server::invalidateCursor()
{
    cursor.invalidate();
}

void Server::clientCopiedText(const QString& text)
{
    emit clientCopied(text);
}

void Server::clientSentDebugBeam(const QString& content)
{
    emit clientDebugBeamReceived(content);
}

void Server::setCaptureResize(int32_t width, int32_t height)
{
    // Kept even while there is no plugin: the next one built takes it.
    outputSize.force({width, height});
    {
        CaptureLock locked(framePump);
        SysCapture* plugin = locked.capture();
        if (!plugin) {
            logError("setCaptureResize: no capture instance");
            return;
        }
        logOutput("setCaptureResize: %dx%d", int(width), int(height));
        plugin->setResize(width, height);
    }
    sendResolution(width, height);
}

void Server::sendBacklight(uint8_t level)
{
    if (!settings.session.productProtocol)
        return;
    forEachSession([level](IProtocol* protocol) { protocol->sendBacklight(level); });
}

void Server::sendWarmth(uint8_t level)
{
    if (!settings.session.productProtocol)
        return;
    forEachSession([level](IProtocol* protocol) { protocol->sendWarmth(level); });
}

void Server::sendResolution(int32_t width, int32_t height)
{
    forEachSession(
        [width, height](IProtocol* protocol) { protocol->sendResolution(width, height); });
}

void Server::sendClip(const QString& text)
{
    if (!settings.session.clipboardSync)
        return;
    forEachSession([text](IProtocol* protocol) { protocol->sendClip(text); });
}

void Server::broadcastCursor(uint64_t serial, bool geometryChanged)
{
    cursor.broadcastCursor(serial, geometryChanged);
}

void Server::broadcastPointerPos(int32_t x, int32_t y)
{
    cursor.broadcastPointerPos(x, y);
}

void Server::whenPanelRate(int hz)
{
    if (hz <= 0)
        return;
    const int ms = 1000 / hz;
    if (ms == cursorTimer.interval())
        return;
    cursorTimer.start(ms);
    logOutput("pointer clock: %dHz (%dms)", hz, ms);
}

void Server::onUpdateCursor()
{
    cursor.poll();
}

void Server::onUpdate()
{
    displays.poll();
    capture.checkCaptureSize();
}

void Server::onCheckRestart()
{
    capture.onCheckRestart();
}

bool Server::applyDisplayIntent(const DisplayRequest& request)
{
    return displays.apply(request);
}

void Server::traceDisplay(const char* stage, const QString& detail,
                          const DisplayRequest& request)
{
    DisplayIntent::trace(stage, detail, request);
}

bool Server::ensureDisplayBackend()
{
    return displays.ensureBackend();
}

void Server::releaseDisplay()
{
    displays.release();
}

void Server::switchCapture()
{
    displays.switchCapture();
}

void Server::restartCapture()
{
    capture.restartCapture();
}

void Server::onOrientation(bool isPortrait)
{
    displays.onOrientation();
    emit clientOrientationReceived(isPortrait);
}

void Server::onClientSetupComplete()
{
    displays.onClientSetupComplete();
}

} // namespace Vonari

/*
 * Ties the listeners, sessions, capture, clipboard, cursor and displays together. Listeners and
 * the waiting room run on roomThread, where an admitted link becomes a session; the server's own
 * thread then hears of it through a queued signal and tells the cursor and displays. start()
 * brings up the capture, then the clipboard, then the listeners, and starts the timers last;
 * halt() takes everything down again. roomMutex guards what the two threads tell each other about
 * listening and opened sessions, while clipMutex and copiesMutex guard the clipboard and its
 * queued texts.
 */
#include "core/Server.h"

#include "base/Log.h"
#include "base/MutexLock.h"
#include "base/ThreadCheck.h"
#include "core/AskCapture.h"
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

#include <utility>

namespace Vonari {

namespace {

// U+26A1 U+FE0F and a blank, in UTF-8.
constexpr char kBannerMark[] = "\xE2\x9A\xA1\xEF\xB8\x8F ";

} // namespace

// Only wires the parts together: the capture, the room thread and both timers stay idle until
// start().
Server::Server(ServerPlatform platformServices, const ServerSettings& serverSettings,
               LaneServer& lanes, uint16_t listenPort, Clock& serverClock,
               QObject* parent)
    : QObject(parent),
      platform(std::move(platformServices)),
      settings(serverSettings),
      port(listenPort),
      laneListener(lanes),
      framePump(serverClock, platform.requestTimerResolution),
      sessions(platform.holdTimerResolution, platform.releaseFreedMemory),
      room([this](std::unique_ptr<ILink> link,
                  bool legacy) { openSession(std::move(link), legacy); },
           serverClock, waitingRoomSize(), settings.session.productProtocol),
      outputSize(settings.outputSize),
      capture(framePump, platform.createCapture, sharedTarget, outputSize,
              [this](int32_t width, int32_t height) { sendResolution(width, height); },
              serverClock),
      cursor(framePump, sessions, outputSize,
             {.cursorPipeline = settings.session.cursorPipeline,
              .virtualCursor = settings.virtualCursor}),
      displays(platform.createDisplay, sessions, capture, [this] { emit displayStateChanged(); },
               settings.display, serverClock),
      updateTimer(serverClock.createTimer(this, Timer::Shots::Repeat, [this] { onUpdate(); })),
      cursorTimer(
          serverClock.createTimer(this, Timer::Shots::Repeat, [this] { onUpdateCursor(); }))
{
    room.moveToThread(&roomThread);
    // QThread emits started from the new thread itself, so the direct connection makes
    // startListening run there. A queued one would run it on the server's thread, which openRoom
    // keeps blocked until listening has been tried.
    connect(&roomThread, &QThread::started, this, [this] { startListening(); },
            Qt::DirectConnection);
    connect(&roomThread, &QThread::finished, this, [this] { stopListening(); },
            Qt::DirectConnection);
    // Emitted from the room thread, and from the clipboard monitor's thread for pcCopied; queueing
    // brings both handlers to the server's thread.
    connect(this, &Server::sessionOpened, this, &Server::onSessionOpened, Qt::QueuedConnection);
    connect(this, &Server::pcCopied, this, &Server::onPcCopied, Qt::QueuedConnection);
    // Every session emits the server's own signal, so one handler for the server's lifetime
    // sets each copied text on the clipboard once.
    if (settings.session.clipboardSync)
        connect(this, &Server::clientCopied, this, &Server::onClientCopied,
                Qt::DirectConnection);
}

Server::~Server()
{
    if (!stopped)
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
    // Port 5900 asks for 5901. Port 65535 has no next one and port 0 is no fixed port, so both ask
    // for 0.
    return laneServer().start(nextFree ? uint16_t(port + 1) : uint16_t(0));
}

// startListening walks the list on the room thread without a lock, so listeners have to be added
// before start().
void Server::addListener(ILinkListener* listener)
{
    if (!listener)
        return;
    // Qt refuses to move an object that has a parent, and a parent and child must live in the same
    // thread. So the old parent goes first, and the room, already on that thread, takes over last.
    listener->setParent(nullptr);
    listener->moveToThread(&roomThread);
    listener->setParent(&room);
    connect(listener, &ILinkListener::newConnection, &room,
            [this, listener] { onConnection(*listener); });
    listeners.push_back(listener);
}

// Returns false with nothing left running when the capture or a listener refuses. portWasRefused
// separates a taken port, or a server already started, from other failures. A clipboard that
// cannot start does not stop the server.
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
    // Set before the room opens, since the first link may arrive as soon as a listener is up.
    // halt() clears it again if a listener refuses.
    running = true;
    stopped = false;

    if (settings.session.clipboardSync)
        activateClipboard();

    if (!openRoom()) {
        // Left running, the capture and the listeners before the refusing one would make every
        // retry "already started".
        halt();
        return false;
    }

    const QString address = platform.localAddress ? platform.localAddress() : QString();
    logOutput("%sstarted server %s:%d", kBannerMark,
              address.isEmpty() ? "localhost" : qPrintable(address), int(port));

    if (settings.display.standalone && displays.ensureBackend())
        logOutput("started display backend (standalone)");

    updateTimer->start(kUpdateInterval);
    cursorTimer->start(kCursorInterval);
    capture.startWatching();
    return true;
}

// On failure clip is left empty, which the other users of clip check for, and the server runs on
// without the PC clipboard.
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
        {
            MutexLock copies(copiesMutex);
            pcCopies.push_back(QString::fromStdString(text));
        }
        emit pcCopied(QPrivateSignal());
    });
    logOutput("activated clipboard");
}

// Takes one text per signal, oldest first, so that copies made in quick succession are each sent
// in order. The text is moved out under the lock and sent after it is released, so the monitor's
// thread never waits for the sessions.
void Server::onPcCopied()
{
    QString text;
    {
        MutexLock lock(copiesMutex);
        if (pcCopies.empty())
            return;
        text = std::move(pcCopies.front());
        pcCopies.pop_front();
    }
    sendClip(text);
}

std::unique_ptr<SysInput> Server::createInput() const
{
    return platform.createInput ? platform.createInput() : nullptr;
}

void Server::stop()
{
    halt();
    stopped = true;
    logOutput("stopped server");
}

// Shared by stop() and a failed start(). It leaves stopped alone, so after a failed start the
// destructor still runs stop().
void Server::halt()
{
    updateTimer->stop();
    cursorTimer->stop();
    capture.stopWatching();
    {
        MutexLock lock(clipMutex);
        if (clip)
            clip->stop();
    }

    // The room closes before the sessions do: once its thread has ended, no new session can be
    // added behind closeAll().
    closeRoom();
    sessions.closeAll();
    {
        // Zeroing the count makes onSessionOpened ignore signals still queued for sessions that
        // were just closed.
        MutexLock lock(roomMutex);
        openedUnheard = 0;
        openedFirst = false;
    }

    framePump.setCapture(nullptr);
    running = false;

    displays.release();
}

// Starts the room thread and waits until it has tried the listeners, so that start() can report a
// refusal itself. The flags are reset before the thread runs, or an earlier start's result could
// end the wait at once.
bool Server::openRoom()
{
    {
        MutexLock lock(roomMutex);
        listenersTried = false;
        refusedBy = nullptr;
    }
    roomThread.start();
    // The thread may be done before this lock is taken. The wait checks listenersTried first, so a
    // notification sent early is not missed.
    MutexLock lock(roomMutex);
    // No time limit: each listen returns at once.
    roomStarted.wait(lock.native(), [this] {
        roomMutex.assertHeld();
        return listenersTried;
    });
    if (!refusedBy)
        return true;
    logError("cannot start listener: %s", qPrintable(refusal));
    // Only a listener that uses the port can blame it; another kind's refusal leaves this false.
    portWasRefused = refusedBy->usesPort();
    return false;
}

// Runs on the room thread and stops at the first refusal. Listeners before that one stay open
// until halt() ends the thread, which runs stopListening.
void Server::startListening()
{
    ILinkListener* refused = nullptr;
    QString reason;
    for (ILinkListener* listener : listeners) {
        if (!listener->listen(listener->usesPort() ? uint16_t(port) : 0)) {
            refused = listener;
            reason = listener->errorString();
            break;
        }
    }
    {
        MutexLock lock(roomMutex);
        listenersTried = true;
        refusedBy = refused;
        refusal = reason;
    }
    // Notified after the mutex is released, so the woken thread does not have to wait for it.
    roomStarted.notify_all();
}

void Server::stopListening()
{
    for (ILinkListener* listener : listeners)
        if (listener->isListening())
            listener->close();
    // Nothing is greeted after the thread was asked to end.
    room.closeAll();
    // Nothing is changed under this lock. closeRoom takes the same mutex after its wait, which
    // orders this thread's work before whatever the caller touches next.
    MutexLock lock(roomMutex);
}

void Server::closeRoom()
{
    if (!roomThread.isRunning())
        return;
    roomThread.quit();
    roomThread.wait();
    MutexLock lock(roomMutex);
}

// A null link means nothing was pending. Otherwise the room becomes the link's owner.
void Server::onConnection(ILinkListener& listener)
{
    if (ILink* link = listener.nextPendingConnection())
        room.admit(std::unique_ptr<ILink>(link));
}

// Called by the room once it has settled what kind of client the link carries. It builds the
// protocol and its session thread, connects their signals to the server, registers them, and only
// then starts the thread.
void Server::openSession(std::unique_ptr<ILink> link, bool legacy)
{
    SessionRegistry::Connection connection;
    {
        // Built here for the session thread, which owns its pieces once it runs.
        ThreadCheck::HandOver handOver;
        connection = SessionRegistry::prepare(std::move(link), *this, framePump, settings.session,
                                              framePump.frameClock());
        connection.protocol->greeted(legacy);
    }
    // Plain pointers are taken here because the connection that owns both objects is moved into
    // the registry below.
    IProtocol* client = connection.protocol.get();
    Session* thread = connection.session.get();
    // Deleted there, after the thread has finished.
    client->moveToThread(this->thread());
    thread->moveToThread(this->thread());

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

    // Registered and announced last: the main thread takes roomMutex before it touches what
    // was made here. Announced before the thread starts, so that the main thread hears of the
    // session's start before its end.
    const bool first = sessions.add(std::move(connection)) == 1;
    {
        MutexLock lock(roomMutex);
        ++openedUnheard;
        // Sticky on purpose: if a second session opens before the server's thread hears of the
        // first, the flag still reaches onSessionOpened.
        openedFirst = openedFirst || first;
    }
    emit sessionOpened(QPrivateSignal());
    thread->start();
}

// Handles one opening per signal. The first-client flag is taken and cleared in one step, so the
// displays hear of a first client once even when several openings are waiting.
void Server::onSessionOpened()
{
    bool first = false;
    {
        MutexLock lock(roomMutex);
        if (openedUnheard == 0)
            return;
        --openedUnheard;
        first = std::exchange(openedFirst, false);
    }
    const int count = sessions.count();
    if (first)
        displays.onFirstClient();
    cursor.onClientConnected();
    logOutput("[Server] emit connected(), connectionCount=%d", count);
    emit connected();
}

// The registry gives the session up at most once; an empty result means it is already gone. It is
// taken out before the emptiness check, so the last client's end is noticed, and closed after the
// cursor and displays have been told.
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

// Connected directly, so it runs on whichever thread emits clientCopied. That is why clip is
// reached under clipMutex, with the conversion to UTF-8 done before the lock.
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

// The size is forced only if the capture takes it or there is no capture yet. Clients are told at
// once only in the first case, so they are not promised a size that no frame has.
void Server::setCaptureResize(int32_t width, int32_t height)
{
    enum class Resize { NoCapture, Refused, Taken };
    const Resize outcome = askCapture(framePump, Resize::NoCapture, [&](SysCapture& plugin) {
        logOutput("setCaptureResize: %dx%d", int(width), int(height));
        if (!plugin.setResize(width, height))
            return Resize::Refused;
        outputSize.force({width, height});
        return Resize::Taken;
    });
    // Clients are told out here, after askCapture has returned, rather than inside the callback
    // that is using the capture.
    switch (outcome) {
    case Resize::NoCapture:
        // Kept for the next plugin built, whose size is announced once it runs.
        outputSize.force({width, height});
        logError("setCaptureResize: no capture instance");
        return;
    case Resize::Refused:
        // The clients keep the size of the frames they go on being sent.
        logError("setCaptureResize: the capture keeps its own size");
        return;
    case Resize::Taken:
        sendResolution(width, height);
        return;
    }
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

// The lambda holds its own copy of the text, so each session is given the same content.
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

// Sets the cursor timer to the client's panel rate. Zero and negative rates are ignored, which
// also keeps the division below valid.
void Server::whenPanelRate(int hz)
{
    if (hz <= 0)
        return;
    // Whole milliseconds, rounded down: 60 Hz gives 16 ms and 144 Hz gives 6 ms. Rates that round
    // to the current interval leave the timer running undisturbed.
    const int ms = 1000 / hz;
    if (std::chrono::milliseconds(ms) == cursorTimer->interval())
        return;
    cursorTimer->start(std::chrono::milliseconds(ms));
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

// The displays are told first, so whoever receives the signal finds them already informed.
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

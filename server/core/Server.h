#pragma once

#include "base/Clock.h"
#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"
#include "core/CaptureWatchdog.h"
#include "core/CursorBroadcaster.h"
#include "core/DisplayIntent.h"
#include "core/DisplayRequest.h"
#include "core/DisplayState.h"
#include "core/ForcedOutputSize.h"
#include "core/FramePump.h"
#include "core/HandshakeRoom.h"
#include "core/ServerPlatform.h"
#include "core/ServerSettings.h"
#include "core/SessionHost.h"
#include "core/SessionRegistry.h"
#include "core/SharedCaptureTarget.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace Vonari {

class ILinkListener;
class LaneServer;
class RfbProtocol;
class Session;
class SysClip;
class SysInput;

// The threads a running server has started:
//
//   thread                  owner, who joins it                may touch
//   main (Qt event loop)    the program                        the server and all it owns but
//                                                              what the waiting room's
//                                                              thread has
//   waiting room (Qt event  the server: started by start,      the listeners, the connections
//   loop)                   joined by stop                     in their handshake; opens
//                                                              sessions in the registry
//   session, one a client   SessionRegistry: close when it     its own protocol and link, the
//                           finished, closeAll on stop         pump's frames, the server only
//                                                              through SessionHost
//   socket writer, one a    the session's link or lane set,    its byte queue and socket
//   TCP link and lane       in the session's teardown
//   socket poller, one      SocketPoller: when the last        the readiness of the links'
//   while links are watched socket watched goes                sockets, told to their owners
//   capture                 FramePump: each plugin swap and    the plugin under the capture
//                           stopThread                         lock, the published frames
//   clipboard monitor       SysClip: its stop                  hands copied text to the main
//                                                              thread, nothing else
//   lane listener           the LaneServer handed in: its      the lane sets sessions
//                           own stop                           registered, under their locks
//   display policy          SysDisplay: its stop               its own published state
//   USB worker              the USB listener's host: its       the bus, the tablet's switch,
//                           stop, from the listener's close    a new pipe handed on unstarted
//   USB arrival poller      the host's arrival watcher: its    wakes the USB worker, nothing
//                           stop, in the host's stop           else
//   USB events              the host's libusb context: its     transfer completions, the
//                           exit, in the host's stop           cable's sessions and their
//                                                              links, the listener's pending
//                                                              links under its lock
//
// The timers (update, pointer clock, capture watchdog, orientation fallback) fire on the main
// thread, the waiting room's on its own; all run on the server's clock.

// The streaming program's centre, on the main thread: it owns the link listeners, the session
// registry, the frame pump with its capture watchdog, the cursor broadcaster, the clipboard
// monitor and the display intent. Whatever it asks of a session is posted to that session's
// task queue, so only the session's own thread ever touches its protocol. New clients are
// accepted and greeted on a thread of their own, so that they get in while the main thread
// waits for a display apply or a capture restart.
class Server : public QObject, public SessionHost
{
    Q_OBJECT

public:
    static constexpr uint16_t kDefaultPort = 5901;
    static constexpr std::chrono::milliseconds kUpdateInterval{16};
    static constexpr std::chrono::milliseconds kCursorInterval{16};

    // Sessions offer tile lanes on lanes, which must outlive every session. clock is the one
    // the server and its sessions time, wait and run their timers on.
    Server(ServerPlatform platform, const ServerSettings& settings, LaneServer& lanes,
           uint16_t port, Clock& clock, QObject* parent = nullptr);
    ~Server() override;

    // Takes the listener over, onto the waiting room's thread, where start and stop make it
    // listen and close it; a null one is ignored.
    void addListener(ILinkListener* listener);
    // Capture, clipboard, listeners and timers; false, with one line on standard error, when
    // the server cannot serve, and then nothing of it runs: a later start may try again.
    // Refused while the server runs: stop it first.
    bool start();
    // Whether the last start failed for want of the port: a listener could not take it, or this
    // server already holds it. Any other failed start is no conflict over the port.
    bool portRefused() const { return portWasRefused; }
    void stop();

    // The tray's output size: forced and told to every client when the capture takes it; a
    // capture that keeps its own size changes nothing but a line on standard error.
    void setCaptureResize(int32_t width, int32_t height);
    void sendBacklight(uint8_t level);
    void sendWarmth(uint8_t level);
    void sendResolution(int32_t width, int32_t height);
    void sendClip(const QString& text);
    // Runs action on each session's own thread, at the start of its next turn.
    void forEachSession(const std::function<void(IProtocol*)>& action);
    void broadcastCursor(uint64_t serial, bool geometryChanged);
    void broadcastPointerPos(int32_t x, int32_t y);

    // The tray's display intent: stored while no client is connected (unless the display is
    // standalone), else handed to the display policy; false when it could not be applied.
    bool applyDisplayIntent(const DisplayRequest& request);
    // One "DISPLAY_TRACE:" line for the tray's debug window.
    void traceDisplay(const char* stage, const QString& detail, const DisplayRequest& request);
    bool ensureDisplayBackend();
    void releaseDisplay();
    // Moves the capture to the display it should follow, rebuilding the plugin if that changed.
    void switchCapture();
    // Rebuilds the capture plugin for the current capture target; on failure the capture
    // watchdog retries.
    void restartCapture();
    // The display the capture follows; the tray's switch sets it too.
    SharedCaptureTarget& captureTarget() { return sharedTarget; }

    // What the server host reports to the tray.
    int sessionCount() const { return sessions.count(); }
    // Between a start that worked and the stop; main thread.
    bool isRunning() const { return running; }
    const DisplayState& publishedDisplayState() const { return displays.state(); }
    const DisplayRequest& displayIntent() const { return displays.intent(); }
    FramePump& pump() { return framePump; }

    // SessionHost, on the session threads.
    std::unique_ptr<SysInput> createInput() const override;
    // Next to the RFB port where there is room.
    uint16_t startLaneServer() const override;
    LaneServer& laneServer() const override;
    CaptureSize forcedOutputSize() const override;
    void invalidateCursor() override;
    // Emit clientCopied and clientDebugBeamReceived on the calling session's thread.
    void clientCopiedText(const QString& text) override;
    void clientSentDebugBeam(const QString& content) override;

signals:
    void connected();
    void disconnected();
    // Emitted on the session thread that received the text.
    void clientCopied(QString text);
    void clientBacklightReceived(int level);
    void clientWarmthReceived(int level);
    void clientOrientationReceived(bool isPortrait);
    // Emitted on the session thread that received the beam.
    void clientDebugBeamReceived(QString content);
    void displayStateChanged();
    // Room thread: a session has been registered and is starting. Without arguments, whose
    // hand-over the thread sanitizer could not see: what goes with it is under roomMutex.
    void sessionOpened(QPrivateSignal);
    // Clipboard monitor thread: the PC's clipboard has new text, queued in pcCopies.
    void pcCopied(QPrivateSignal);

public slots:
    void onUpdate();
    void onUpdateCursor();
    void onCheckRestart();
    void whenPanelRate(int hz);

private:
    // Ends all that start began, as stop does, without its line.
    void halt() EXCLUDES(clipMutex);

    // Starts the waiting room's thread, whose first work is to make the listeners listen, and
    // waits for that; false, with one line on standard error, when one cannot.
    bool openRoom() EXCLUDES(roomMutex);
    // Ends the room's thread, whose last work closes the listeners and the waiting connections,
    // and joins it.
    void closeRoom() EXCLUDES(roomMutex);
    // Room thread, its first and its last work.
    void startListening() EXCLUDES(roomMutex);
    void stopListening() EXCLUDES(roomMutex);
    // Room thread: the listener's next connection goes into the waiting room.
    void onConnection(ILinkListener& listener);
    // Room thread: a connection the waiting room took through ClientInit gets its session
    // thread, started at once; the main thread hears of it in order before the session's end.
    void openSession(std::unique_ptr<ILink> link, bool legacy) EXCLUDES(roomMutex);
    // The main thread's part of a new connection.
    void onSessionOpened() EXCLUDES(roomMutex);
    void onSessionFinished(Session* session);
    void onOrientation(bool isPortrait);
    void onClientSetupComplete();
    // Session thread: the text a client copied goes straight onto the PC's clipboard.
    void onClientCopied(const QString& text) EXCLUDES(clipMutex);
    void activateClipboard() EXCLUDES(clipMutex);
    // The texts the clipboard monitor queued go to the clients, oldest first.
    void onPcCopied() EXCLUDES(copiesMutex);

    const ServerPlatform platform;
    const ServerSettings settings;
    // Declared before the frame pump, so that it outlives the capture plug-ins that read it.
    SharedCaptureTarget sharedTarget;
    std::vector<ILinkListener*> listeners;
    int32_t port;
    LaneServer& laneListener;
    FramePump framePump;
    // Written only on the main thread while no session runs; read by sessions that hand the
    // client's text over, under clipMutex. Declared before displays, so that the display
    // policy goes before the clipboard monitor.
    Mutex clipMutex;
    std::unique_ptr<SysClip> clip GUARDED_BY(clipMutex);
    // The PC's clipboard texts on their way from the monitor's thread to this one, each
    // announced by pcCopied.
    Mutex copiesMutex;
    std::deque<QString> pcCopies GUARDED_BY(copiesMutex);
    SessionRegistry sessions;
    // Runs while the server does; the room and the listeners live on it.
    QThread roomThread;
    HandshakeRoom room;
    // Hands the listening outcome and the opened sessions over from the room's thread, and
    // orders the main thread after the room thread's last work: Qt's own hand-overs are
    // invisible to the thread sanitizer.
    Mutex roomMutex;
    std::condition_variable roomStarted;
    bool listenersTried GUARDED_BY(roomMutex) = false;
    // The first listener that could not listen, and why.
    ILinkListener* refusedBy GUARDED_BY(roomMutex) = nullptr;
    QString refusal GUARDED_BY(roomMutex);
    // Sessions opened since the last stop that the main thread has not yet heard of: a
    // sessionOpened still queued when the stop ended its session finds none and says nothing.
    int openedUnheard GUARDED_BY(roomMutex) = 0;
    // One of those was opened with no other client connected.
    bool openedFirst GUARDED_BY(roomMutex) = false;
    // The command line's until the tray resizes; the watchdog, the cursor and the sessions read
    // it, only the main thread changes it.
    ForcedOutputSize outputSize;
    CaptureWatchdog capture;
    CursorBroadcaster cursor;
    DisplayIntent displays;
    const std::unique_ptr<Timer> updateTimer;
    const std::unique_ptr<Timer> cursorTimer;
    // start got past its capture step and stop has not run since.
    bool running = false;
    // stop has run and nothing has been started since: the destructor has nothing to stop.
    bool stopped = false;
    bool portWasRefused = false;
};

} // namespace Vonari

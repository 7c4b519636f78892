#pragma once

#include "base/Image.h"
#include "base/Mutex.h"
#include "base/PixelFormat.h"
#include "base/Rect.h"
#include "core/FramePump.h"
#include "core/HeldFrame.h"
#include "core/SessionWake.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace Vonari {

// What any remote-framebuffer protocol keeps per client, and the queue through which other
// threads hand work to the session thread.
class IProtocol : public QObject
{
    Q_OBJECT

public:
    static constexpr uint64_t kDefaultFrameIntervalUs = 16667;

    IProtocol(FramePump* pump, QObject* parent = nullptr);
    ~IProtocol() override;

    // Writes one update for the given rectangles; may replace them by the full screen.
    virtual void sendVideo(std::vector<Rect>& rects) = 0;

    // Any thread. Tasks run on the session thread at the start of its next turn; a session
    // that sleeps wakes for them.
    void postTask(std::function<void()> task) EXCLUDES(taskMutex);
    // Session thread only.
    void runTasks() EXCLUDES(taskMutex);

    // Any thread: the session ends at its next look, and a sleeping one wakes for it.
    void requestStop();
    bool stopRequested() const { return stopFlag.load(); }
    // Session thread: onDisconnected has run.
    bool disconnectHandled() const { return hasDisconnected; }
    void setFrameInterval(int64_t microseconds);
    // Whether the client listed the encoding in its last SetEncodings.
    virtual bool hasEncoding(int32_t number) const = 0;
    // Any thread: the client listed a cursor-shape encoding, so the server's cursor poll runs
    // for it.
    virtual bool takesCursorShapes() const = 0;

    // What the server sends every client, posted through postTask; those that need a finished
    // handshake do nothing before it. force makes the shape count as new even when it is not.
    virtual void sendCursor(const Image& shape, const std::vector<uint8_t>& mask, int32_t hotX,
                            int32_t hotY, uint64_t serial, bool force) = 0;
    virtual void sendPointerPos(int32_t x, int32_t y) = 0;
    virtual void sendBacklight(uint8_t level) = 0;
    virtual void sendWarmth(uint8_t level) = 0;
    // The change goes out with the next update.
    virtual void sendResolution(int32_t width, int32_t height) = 0;
    // The PC's clipboard text, unless this client sent it.
    virtual void sendClip(const QString& text) = 0;

signals:
    void disconnected();
    // What the client tells the server, emitted on the session thread.
    void clientSetupComplete();
    void clientBacklightReceived(int level);
    void clientWarmthReceived(int level);
    void clientOrientationReceived(bool isPortrait);
    void clientPanelRate(int hertz);

public slots:
    void onDisconnected();

protected:
    // What the session thread sleeps on; the link, the pump and other threads wake it.
    SessionWake& wake() { return sessionWake; }
    // Null for a session without frames.
    FramePump* framePump() const { return pump; }
    // The frame shown to the client, and the session's registration at the pump.
    HeldFrame& heldFrame() { return held; }

private:
    FramePump* const pump;
    bool hasDisconnected = false; // onDisconnected has run
    SessionWake sessionWake;
    std::atomic<bool> stopFlag{false};
    Mutex taskMutex;
    std::vector<std::function<void()>> tasks GUARDED_BY(taskMutex);
    HeldFrame held; // after sessionWake, which the pump wakes until held unsubscribes
};

} // namespace Vonari

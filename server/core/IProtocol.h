#pragma once

#include "base/Image.h"
#include "base/PixelFormat.h"
#include "base/PooledImage.h"
#include "base/Rect.h"
#include "core/FramePump.h"
#include "core/SessionWake.h"
#include "encoders/EncodingChoice.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace Vonari {

class EncoderSet;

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
    void postTask(std::function<void()> task);
    // Session thread only.
    void runTasks();

    // Any thread: the session ends at its next look, and a sleeping one wakes for it.
    void requestStop();
    bool stopRequested() const { return stopFlag.load(); }

    void setFrameInterval(int64_t microseconds);
    bool hasEncoding(int32_t number) const { return encodingSet.contains(number); }

signals:
    void disconnected();

public slots:
    void onDisconnected();

public:
    FramePump* pump = nullptr;
    PixelFormat clientFormat = kFrameFormat;
    std::vector<int32_t> encodingList;
    std::set<int32_t> encodingSet;
    std::unique_ptr<EncoderSet> encoderSet; // made by the concrete protocol
    EncodingChoice choice;
    Image frameView;
    FrameSubscription subscription;
    PooledImage* frameRef = nullptr; // holds one reference while set
    bool hasDisconnected = false;    // onDisconnected has run
    std::atomic<bool> cursorShapes{false};

protected:
    // What the session thread sleeps on; the link, the pump and other threads wake it.
    SessionWake& wake() { return sessionWake; }

private:
    SessionWake sessionWake;
    std::atomic<bool> stopFlag{false};
    std::mutex taskMutex;
    std::vector<std::function<void()>> tasks;
};

} // namespace Vonari

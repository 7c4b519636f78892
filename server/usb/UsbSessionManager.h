#pragma once

#include "base/Clock.h"
#include "base/Mutex.h"
#include "links/ByteQueue.h"
#include "usb/IUsbPipe.h"
#include "usb/UsbFrame.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Vonari {

class UsbLink;
class UsbLinkTie;

// The server's end of the cable's framing on one pipe: it parses what arrives in place, answers
// pings, makes a UsbLink for every client session and ends it again, sends the links' blocks as
// Data frames, and ends a session after 30 seconds of silence.
//
// Threads: the pipe's event thread parses and starts and ends sessions; the listener's thread
// starts, stops, ticks and destroys the manager, and opens a session whose HelloAck waited for
// room; client session threads send through their links, and end their session when a Data
// frame finds no room in time. Locks, in order: the input lock, a link's tie, the session lock,
// then the send lock, then the link's receive lock or the pipe's own. Every frame goes to the
// pipe in one write under the send lock, and only once the pipe's queue has room, so no write
// waits while a lock is held.
class UsbSessionManager
{
public:
    // What the manager tells its listener, each on the USB thread where it happened; all three
    // must be set.
    struct Reports
    {
        // A client session opened; the link is the receiver's from now on.
        std::function<void(UsbLink*)> linkCreated;
        // The manager ended the link's session. Only the link's identity: its client session
        // may delete it at any time after the cut. A session ended from its own link (a Data
        // frame that found no room) reports under that link's tie: the receiver frees no link
        // while it holds a lock this takes.
        std::function<void(UsbLink*)> linkClosed;
        std::function<void()> pipeClosed;
    };

    static constexpr int64_t kSilenceLimitNs = 30'001'000'000;
    static constexpr int64_t kPingIntervalNs = 5'001'000'000;
    static constexpr int64_t kThroughputIntervalNs = 1'000'000'000;
    static constexpr size_t kReceiveReserveBytes = 131072;
    // sendData's answer when the pipe's send queue is full: nothing was written.
    static constexpr int64_t kNoRoom = -2;

    UsbSessionManager(std::shared_ptr<IUsbPipe> pipe, Reports reports, Clock& clock);
    // As stop, then lets go of the pipe.
    ~UsbSessionManager();
    UsbSessionManager(const UsbSessionManager&) = delete;
    UsbSessionManager& operator=(const UsbSessionManager&) = delete;

    bool start() EXCLUDES(callsMutex_, mutex_);
    // Ends an open session with a Goodbye (reason shutdown) while the pipe is open, and waits
    // for the pipe's handler calls under way. Never from inside one of the pipe's handlers.
    void stop() EXCLUDES(callsMutex_, mutex_);
    // The watchdog step, every second: another try for a HelloAck that waits for room, the
    // throughput line, the end of a silent session, and pings for a client that asked for them.
    void tick() EXCLUDES(inputMutex_, mutex_, sendMutex_);

    // One Data frame from the session's current link: its length when the pipe took it, 0 for
    // no bytes, kNoRoom when the pipe's send queue is full, -1 when the pipe refused it or
    // the link is not the current one.
    int64_t sendData(const UsbLink& from, const char* data, int64_t length)
        EXCLUDES(sendMutex_);
    // Null only when the manager was made without one.
    const std::shared_ptr<IUsbPipe>& pipe() const { return pipe_; }
    // What a link's wait for room in the pipe's queue is timed by.
    Clock& clock() const { return clock_; }

private:
    friend class UsbLinkTie;

    enum class Action { None, StartSession, EndSession, RestartSession, Desynchronised };

    struct Release
    {
        UsbLink* link = nullptr;
        std::shared_ptr<UsbLinkTie> tie;
    };

    // The pipe's handlers, counted so that stop can wait for the calls under way.
    template <typename... Args, typename Body>
    auto pipeCall(Body body);
    void detachFromPipe() EXCLUDES(callsMutex_);

    void onReadable() EXCLUDES(mutex_);
    void onPipeClosed() EXCLUDES(inputMutex_);
    void processInput() EXCLUDES(inputMutex_, mutex_);
    // False on a bad header.
    bool parseFrames() REQUIRES(mutex_);
    void handleFrame(UsbFrameType type, const char* payload, uint32_t length) REQUIRES(mutex_)
        EXCLUDES(sendMutex_);

    // False while the Hello waits for room for its HelloAck: the Hello stays the pending
    // action, and the frames behind it wait with it. A HelloAck that finds no room within the
    // silence limit of the Hello opens no session.
    bool startSession() EXCLUDES(mutex_, sendMutex_);
    // With a Goodbye of that reason when one is given and the pipe is open.
    void endSession(std::optional<UsbGoodbyeReason> goodbye) EXCLUDES(mutex_);
    // The current link stops being current, after the Goodbye as in endSession. The caller
    // cuts the tie once it has unlocked.
    Release releaseLink(std::optional<UsbGoodbyeReason> goodbye) REQUIRES(mutex_)
        EXCLUDES(sendMutex_);
    // The link's side of the tie, while the link may still be current: it stops being current,
    // after a Goodbye of that reason as in endSession. False when it was not current.
    bool dropLink(UsbLink& link, UsbGoodbyeReason goodbye) EXCLUDES(mutex_);
    // The link's side of the tie: one of its Data frames found no room in time. When the link
    // is still current its session ends with a Goodbye and an error line; the tie cuts itself.
    void endStalledSession(UsbLink& link) EXCLUDES(mutex_);
    void finishRelease(Release release);
    void clearInput() EXCLUDES(mutex_);

    void logThroughput(int64_t now) REQUIRES(mutex_);
    // Whether a write now would find room, and so not wait: the pipe waits only while its
    // queue holds its capacity, and every write goes through sendMutex_.
    bool hasRoom() const REQUIRES(sendMutex_);
    // Dropped when the pipe's queue is full.
    void writeControl(UsbFrameType type, const char* payload, uint32_t length)
        REQUIRES(sendMutex_);

    std::shared_ptr<IUsbPipe> pipe_;
    const Reports reports_;
    Clock& clock_;

    Mutex callsMutex_;
    std::condition_variable callsDone_;
    bool acceptingCalls_ GUARDED_BY(callsMutex_) = false;
    int runningCalls_ GUARDED_BY(callsMutex_) = 0;

    // Held while the input is processed or the pipe's end is taken in, so that both are acted
    // on one after another also when the listener's thread opens a session that waited.
    Mutex inputMutex_;

    Mutex mutex_;
    // Changed under mutex_ and sendMutex_ both; read under either, which the annotations
    // cannot say.
    UsbLink* link_ = nullptr;
    std::shared_ptr<UsbLinkTie> linkTie_ GUARDED_BY(mutex_);
    bool synced_ GUARDED_BY(mutex_) = false;
    Action pending_ GUARDED_BY(mutex_) = Action::None;
    ByteQueue received_ GUARDED_BY(mutex_);
    int64_t lastReceivedNs_ GUARDED_BY(mutex_) = 0;
    int64_t lastPingNs_ GUARDED_BY(mutex_) = 0;
    int64_t lastThroughputNs_ GUARDED_BY(mutex_) = 0;
    int64_t helloNs_ GUARDED_BY(mutex_) = 0; // when the latest Hello was taken
    uint32_t clientCapabilities_ GUARDED_BY(mutex_) = 0;
    std::vector<char> readScratch_; // the event thread's only; only grows

    Mutex sendMutex_;
    // The Data frame being written: header, then payload.
    std::vector<char> frame_ GUARDED_BY(sendMutex_);
    std::atomic<uint64_t> bytesSent_{0};
    std::atomic<uint64_t> framesSent_{0};
};

} // namespace Vonari

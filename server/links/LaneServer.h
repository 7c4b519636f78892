#pragma once

#include "base/Clock.h"
#include "base/Mutex.h"
#include "links/UniqueSocket.h"
#include "links/WaitingRoomSize.h"

#include <winsock2.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace Vonari {

// The bytes a lane connection opens with, gathered as they arrive: the token of the offer it
// answers and the client's number for the lane, little-endian.
class LaneHello
{
public:
    static constexpr size_t kBytes = 9;

    // Where the next bytes received go, and how many may go there.
    char* rest() { return reinterpret_cast<char*>(bytes_.data()) + have_; }
    size_t missing() const { return kBytes - have_; }
    void received(size_t count) { have_ += count < missing() ? count : missing(); }
    bool complete() const { return have_ == kBytes; }

    uint64_t token() const;
    uint8_t lane() const { return bytes_[8]; }

private:
    std::array<uint8_t, kBytes> bytes_{};
    size_t have_ = 0;
};

// The process-wide listener for tile lanes. A session registers the token it offered with a
// function that adopts its lanes; a connection that quotes the token in its hello is handed to
// that function, on this server's thread and under its lock.
//
// One thread accepts connections and reads their hellos, many at once, so that a host that
// opens connections and says nothing holds up no other lane.
class LaneServer
{
public:
    using Adopt = std::function<void(SOCKET socket, uint8_t lane)>;

    static constexpr int kBacklog = 16;
    // A connection that has not sent its whole hello by then is closed.
    static constexpr std::chrono::milliseconds kHelloPatience{2000};
    // How long the destructor lets a shutdown of the listener end the thread before it closes
    // the listener under it.
    static constexpr std::chrono::milliseconds kShutdownWake{100};
    // How long the thread pauses after a wait or an accept failed, before it tries again: a
    // failure that stays costs a try now and then, not a busy loop.
    static constexpr std::chrono::milliseconds kRetryPause{100};

    // clock times the hellos' patience; roomSize: connections awaiting their hello at most;
    // one more pushes out the one that has gone longest without a byte.
    explicit LaneServer(Clock& clock, size_t roomSize = waitingRoomSize());
    // Stops the thread and closes the listener and every connection still awaiting its hello.
    ~LaneServer();

    LaneServer(const LaneServer&) = delete;
    LaneServer& operator=(const LaneServer&) = delete;

    // Listens on the port asked for (0: any) or, when that is taken, on any free one; from then
    // on every call answers that port. 0 when it cannot listen.
    uint16_t start(uint16_t requestedPort) EXCLUDES(mutex_);
    // Replaces any function the token had.
    void registerToken(uint64_t token, Adopt adopt) EXCLUDES(mutex_);
    // Once this returns, the token's function runs no more.
    void cancelToken(uint64_t token) EXCLUDES(mutex_);
    // How many connections have been handed to a token's function so far: a client can tell
    // by it when its lanes have joined, which nothing on the wire says.
    size_t lanesHandedOver() const EXCLUDES(mutex_);

private:
    struct PendingHello
    {
        UniqueSocket socket; // empty once handed over or closed
        int64_t deadlineNs;
        int64_t heardNs; // its last byte, or its arrival
        LaneHello hello;
    };

    enum class Reading
    {
        Waiting,
        Complete,
        Failed,
    };

    void run();
    // Both false when the thread must end.
    bool acceptOne();
    // Reads what the connections awaiting their hello sent, closes those out of time, and
    // accepts the next connection when one is waiting.
    bool waitForHellos();
    // After a failed call: one line for a run of its failures, then kRetryPause, or less when
    // the server stops meanwhile.
    void pauseAfterFailure(const char* call, int error, bool& failing);
    static Reading readHello(PendingHello& pending, int64_t nowNs);
    // Closes the connection that has gone longest without a byte, with one line for each run
    // of such pushes.
    void makeRoom();
    // Hands the socket to its token's function, or closes it.
    void dispatch(UniqueSocket socket, const LaneHello& hello) EXCLUDES(mutex_);
    void dropSilent(PendingHello& pending);
    // One line for the first refusal of its kind since a lane was last handed over.
    static void reportRefusal(const char* line, bool& refusing);

    Clock& clock_;
    mutable Mutex mutex_;
    std::map<uint64_t, Adopt> tokens_ GUARDED_BY(mutex_);
    size_t handedOver_ GUARDED_BY(mutex_) = 0;
    // Set once under mutex_ before the thread starts, and read without it from then on. A plain
    // descriptor, closed by hand: the destructor may have to close it while the thread still
    // reads this member.
    SOCKET listener_ = INVALID_SOCKET;
    uint16_t port_ GUARDED_BY(mutex_) = 0;
    // Set under endMutex_, so that a pause sees it.
    std::atomic<bool> stopping_{false};
    Mutex endMutex_;
    // The thread has returned; the destructor waits on it.
    std::condition_variable ended_;
    bool finished_ GUARDED_BY(endMutex_) = false;
    // Ends the thread's pause after a failure.
    std::condition_variable stopRequested_;
    const size_t roomSize_;
    // The thread's own.
    std::vector<PendingHello> pending_;
    // Connections have been pushed out since one last came in without that.
    bool crowded_ = false;
    // The last wait, or accept, failed.
    bool pollFailing_ = false;
    bool acceptFailing_ = false;
    // Connections of that kind have been closed since a lane was last handed over.
    bool silentRefused_ = false;
    bool unknownRefused_ = false;
    std::vector<WSAPOLLFD> polls_;
    std::thread thread_;
};

} // namespace Vonari

#pragma once

#include "base/Clock.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace Vonari {

// The accessory's bulk endpoints, as the host finds them on the claimed interface.
struct AccessoryEndpoints
{
    // What a packet size of 0 stands for.
    static constexpr uint16_t kDefaultPacketSize = 512;

    uint8_t inEndpoint = 0;     // bit 7 set
    uint8_t outEndpoint = 0;
    int32_t interfaceNumber = -1; // -1 when none was claimed
    uint16_t maxPacketSize = 0; // of the IN endpoint; 0 counts as kDefaultPacketSize
};

// A full-duplex byte stream over an accessory's two bulk endpoints: what the cable's session
// framing and the bench run on.
class IUsbPipe
{
public:
    // How long a write into a full send queue waits for room before it is refused.
    static constexpr std::chrono::milliseconds kRoomWait{5000};

    virtual ~IUsbPipe() = default;

    // True once receiving has begun (at once when already running).
    virtual bool start() = 0;
    // Idempotent; calls neither the closed nor the error handler.
    virtual void stop() = 0;
    virtual bool isOpen() const = 0;
    // Bytes accepted (all of them), 0 for nothing to write, -1 when not running or the queue
    // stayed full.
    virtual int64_t write(const void* data, int64_t length) = 0;
    virtual int64_t bytesAvailable() = 0;
    // Never blocks: copies what has arrived, up to maximum.
    virtual int64_t read(void* destination, int64_t maximum) = 0;
    // Queued bytes not yet handed to a transfer.
    virtual int64_t bytesToWrite() = 0;
    virtual int64_t sendQueueCapacity() const = 0;
    // True when the send queue is empty or the pipe has stopped running.
    virtual bool waitForBytesWritten(int milliseconds) = 0;
    // True when fewer than budgetBytes are queued, after waiting at most that long for it;
    // returns early once the pipe has stopped running. 0 ms or less means no waiting.
    virtual bool waitUntilQueuedBelow(int64_t budgetBytes, int milliseconds) = 0;
    // True when the send queue has room for a write, after waiting on clock until deadlineNs at
    // most; returns early once the pipe has stopped running, and at once on the thread whose
    // completions make the room.
    virtual bool waitForRoom(Clock& clock, int64_t deadlineNs) = 0;

    // Handlers are called without any of the pipe's locks held.
    virtual void setOnReadable(std::function<void()> handler) = 0;
    virtual void setOnClosed(std::function<void()> handler) = 0;
    virtual void setOnError(std::function<void(int)> handler) = 0;
};

} // namespace Vonari

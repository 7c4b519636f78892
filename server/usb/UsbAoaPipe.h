#pragma once

#include "base/Clock.h"
#include "usb/IUsbPipe.h"

#include <libusb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace Vonari {

// How long the pipe waits for the event thread: a writer for room in a full send queue, stop for
// the cancelled transfers to come back.
struct UsbPipeWaits
{
    std::chrono::milliseconds forRoom{IUsbPipe::kRoomWait};
    std::chrono::milliseconds forCancellation{2000};
};

// libusb's RAW_IO calls, which older libusb builds lack (Debian 12's among them): they are looked
// up at run time, so that one build runs on either. RAW_IO needs all three.
struct UsbRawIoCalls
{
    using Query = int(LIBUSB_CALL*)(libusb_device_handle* handle, uint8_t endpoint);
    using Switch = int(LIBUSB_CALL*)(libusb_device_handle* handle, uint8_t endpoint, int enable);

    Query supports = nullptr;
    Switch enable = nullptr;
    Query maxTransferSize = nullptr;

    bool present() const { return supports && enable && maxTransferSize; }

    // Those of the library that holds that address.
    static UsbRawIoCalls inLibraryHolding(const void* address);
    // Those of the libusb the program runs on, looked up once.
    static const UsbRawIoCalls& ofLibusb();
};

// The accessory pipe over libusb's asynchronous bulk transfers: eight reads always queued on
// the IN endpoint, and a send queue of about 4 MiB drained by up to eight 64 KiB writes. Every
// completion runs on the event thread of the handle's context, and so do the handlers.
//
// Failures reach the owner only on that thread, after the completion handling that saw them,
// with no pipe lock held: a write never calls a handler, so an owner may write under the lock
// its handlers take. A write made on the event thread itself (from a handler) that meets a full
// queue is refused at once instead of waiting for completions that only that thread can deliver.
//
// The state that transfers point into lives apart from this object and stays alive while any
// transfer is in flight, so a completion that comes back after stop gave up waiting finds it.
class UsbAoaPipe final : public IUsbPipe
{
public:
    static constexpr int64_t kSendQueueCapacity = 4'194'304;

    // Takes the handle over, interface claimed, when it makes a pipe; empty, the handle still
    // the caller's, for no handle or a missing endpoint. Not started. clock times the waits.
    static std::shared_ptr<UsbAoaPipe> create(
        libusb_device_handle* handle, const AccessoryEndpoints& endpoints, Clock& clock,
        UsbPipeWaits waits = {}, const UsbRawIoCalls& rawIo = UsbRawIoCalls::ofLibusb());
    // Stops first.
    ~UsbAoaPipe() override;

    UsbAoaPipe(const UsbAoaPipe&) = delete;
    UsbAoaPipe& operator=(const UsbAoaPipe&) = delete;

    // False once stopped or failed: a pipe runs once.
    bool start() override;
    // Cancels every transfer and waits for them within its limit (not at all on the event
    // thread), then releases the interface and closes the handle. Never calls a handler.
    void stop() override;
    bool isOpen() const override;
    int64_t write(const void* data, int64_t length) override;
    int64_t bytesAvailable() override;
    int64_t read(void* destination, int64_t maximum) override;
    int64_t bytesToWrite() override;
    int64_t sendQueueCapacity() const override { return kSendQueueCapacity; }
    // None waits on the event thread.
    bool waitForBytesWritten(int milliseconds) override;
    bool waitUntilQueuedBelow(int64_t budgetBytes, int milliseconds) override;
    bool waitForRoom(Clock& clock, int64_t deadlineNs) override;

    void setOnReadable(std::function<void()> handler) override;
    void setOnClosed(std::function<void()> handler) override;
    void setOnError(std::function<void(int)> handler) override;

private:
    struct State;

    explicit UsbAoaPipe(std::shared_ptr<State> state);

    const std::shared_ptr<State> state_;
};

} // namespace Vonari

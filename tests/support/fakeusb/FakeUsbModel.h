#pragma once

// The fake bus's inside, shared by the test-facing classes and the libusb functions. Everything
// here is guarded by Bus::mutex.

#include "support/fakeusb/FakeUsbBus.h"

#include <libusb.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vonari::fakeusb {

using Clock = std::chrono::steady_clock;

struct Device;
struct TransferHeader;

// Transfers in flight wait in queues linked through their own headers, so that submitting,
// completing and delivering allocate nothing.
struct TransferQueue
{
    TransferHeader* head = nullptr;
    TransferHeader* tail = nullptr;
    int size = 0;

    void push(TransferHeader* transfer);
    TransferHeader* pop();
    void remove(TransferHeader* transfer);
};

// What the fake keeps of a transfer; it sits in front of the libusb_transfer in one block.
struct TransferHeader
{
    TransferHeader* next = nullptr;
    TransferHeader* previous = nullptr;
    TransferQueue* queue = nullptr; // set from submission until the callback is called
    libusb_context* context = nullptr;
    Device* device = nullptr;
    Clock::time_point deadline = Clock::time_point::max();
    // Completed by the test (finishPending, unplug) rather than by the bus itself.
    bool scripted = false;
};

// The header is padded to the transfer's alignment, so the two sit back to back.
inline constexpr size_t kTransferHeaderSpace =
    (sizeof(TransferHeader) + alignof(libusb_transfer) - 1) / alignof(libusb_transfer)
    * alignof(libusb_transfer);

inline libusb_transfer* transferOf(TransferHeader* header)
{
    return reinterpret_cast<libusb_transfer*>(reinterpret_cast<char*>(header)
                                              + kTransferHeaderSpace);
}

inline TransferHeader* headerOf(libusb_transfer* transfer)
{
    return reinterpret_cast<TransferHeader*>(reinterpret_cast<char*>(transfer)
                                             - kTransferHeaderSpace);
}

// A failure the test asked for: `remaining` more calls fail with `code` (-1: all of them).
struct Refusal
{
    int code = 0;
    int remaining = 0;

    // The code to fail with, or 0.
    int take();
};

using EndpointLayout = FakeEndpointLayout;
using InterfaceLayout = FakeInterfaceLayout;

struct Tablet;

// One enumeration of a tablet, which libusb sees as one device. Kept until the bus goes, so
// that a device libusb handed out never points at freed memory.
struct Device
{
    Tablet* tablet = nullptr;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    FakePortPath port;
    bool accessoryMode = false;
    bool present = true;
    std::vector<InterfaceLayout> interfaces;
    TransferQueue pendingIn;
    TransferQueue pendingOut;
    std::map<int, int> claims; // interface number to the handles claiming it
    std::vector<uint8_t> rawIoEndpoints;

    const InterfaceLayout* findInterface(int number) const;
};

struct Tablet
{
    FakeTabletSetup setup;
    Device* device = nullptr; // the current enumeration; null while off the bus
    std::map<int, std::string> identity;
    int starts = 0;
    std::vector<FakeControlRequest> controls;
    Refusal openRefusal;
    Refusal claimRefusal;
    Refusal submitRefusal[2]; // by FakeEndpoint
    int rawIoSupport = LIBUSB_ERROR_NOT_SUPPORTED;
    int maxRawIoTransferSize = 0;
    Refusal rawIoRefusal;
    std::deque<std::vector<uint8_t>> toHost; // the tablet's writes not yet read
    size_t toHostOffset = 0;                 // into the first of them
    std::vector<uint8_t> fromHost;
    bool holdWrites = false;
};

struct Bus
{
    mutable std::mutex mutex;
    // Signalled on every change: what event handling and the test's waits sleep on.
    mutable std::condition_variable changed;
    std::vector<std::unique_ptr<Tablet>> tablets;
    std::vector<std::unique_ptr<Device>> devices;
    int initRefusal = 0;
    int listRefusal = 0;
    int allocationsLeft = -1; // below 0: no limit
    int initCalls = 0;
    int liveContexts = 0;
    int openHandles = 0;
    int unfreed = 0;
    int scriptedHandled = 0; // scripted completions whose callbacks have returned

    // The bus that libusb calls reach; null when no test made one.
    static Bus* current();

    void enumerate(Tablet& tablet, bool accessoryMode, const FakePortPath& port);
    // The tablet's device leaves the bus; what it had pending completes with NO_DEVICE.
    void leave(Tablet& tablet);
    // Moves a transfer to its context's completions, for the next round of event handling.
    void complete(TransferHeader* header, libusb_transfer_status status, int actualLength,
                  bool scripted = false);
    // Hands the tablet's waiting bytes to the host's pending reads.
    void feedReads(Tablet& tablet);
    // Completes the context's transfers whose timeout has passed; returns the next deadline.
    Clock::time_point expire(libusb_context* context, Clock::time_point now);
    // Takes the transfers of a context that is going away out of every queue.
    void forget(libusb_context* context);
};

} // namespace Vonari::fakeusb

struct libusb_context
{
    Vonari::fakeusb::Bus* bus = nullptr;
    Vonari::fakeusb::TransferQueue completions;
    bool interruptPending = false;
    int eventHandlers = 0;
    std::map<Vonari::fakeusb::Device*, std::unique_ptr<libusb_device>> devices;
};

struct libusb_device
{
    libusb_context* context = nullptr;
    Vonari::fakeusb::Device* model = nullptr;
    int references = 0;
};

struct libusb_device_handle
{
    libusb_device* device = nullptr;
    std::vector<int> claimed;
};

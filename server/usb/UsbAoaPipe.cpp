#include "usb/UsbAoaPipe.h"

#include "base/Clock.h"
#include "base/MutexLock.h"
#include "base/SystemModule.h"
#include "links/ByteQueue.h"
#include "usb/UsbFormat.h"
#include "usb/UsbLog.h"
#include "usb/UsbTransferSlots.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <string>
#include <utility>
#include <vector>

namespace Vonari {

namespace {

// The send transfers' length, and the receive length before it is cut to whole packets.
constexpr int kTransferBytes = 65536;
constexpr unsigned int kReceiveTimeoutMs = 2000;
constexpr unsigned int kSendTimeoutMs = 5000;

// Above 0 while a transfer completion runs on this thread, which is then the libusb event
// thread: anything waiting here for a completion would wait for itself.
thread_local int completionDepth = 0;

bool onEventThread()
{
    return completionDepth > 0;
}

class CompletionScope
{
public:
    CompletionScope() { ++completionDepth; }
    ~CompletionScope() { --completionDepth; }
    CompletionScope(const CompletionScope&) = delete;
    CompletionScope& operator=(const CompletionScope&) = delete;
};

// The longest run of whole packets within the limit, and never less than one packet.
int wholePackets(int limit, int packetBytes)
{
    return std::max(packetBytes, limit - limit % packetBytes);
}

struct SendFailure
{
    int status;
    int code;
};

// The code a failed send ends the pipe with; every status not listed is an I/O error.
constexpr SendFailure kSendFailures[] = {
    {LIBUSB_TRANSFER_NO_DEVICE, LIBUSB_ERROR_NO_DEVICE},
    {LIBUSB_TRANSFER_TIMED_OUT, LIBUSB_ERROR_TIMEOUT},
};

int sendFailureCode(int status)
{
    const auto found = std::ranges::find(kSendFailures, status, &SendFailure::status);
    return found != std::end(kSendFailures) ? found->code : LIBUSB_ERROR_IO;
}

// Handlers are shared rather than copied, so that calling one allocates nothing and a handler
// replaced meanwhile stays alive until its call returns.
using Handler = std::shared_ptr<const std::function<void()>>;
using ErrorHandler = std::shared_ptr<const std::function<void(int)>>;

} // namespace

struct UsbAoaPipe::State : std::enable_shared_from_this<State>
{
    State(libusb_device_handle* deviceHandle, const AccessoryEndpoints& accessory,
          UsbPipeWaits limits, const UsbRawIoCalls& rawIoCalls, Clock& waitClock);

    bool start() EXCLUDES(txMutex);
    void stop() EXCLUDES(txMutex, flightMutex, rxMutex);
    int64_t write(const void* data, int64_t length) EXCLUDES(txMutex);
    bool waitUntilQueuedBelow(int64_t budgetBytes, int milliseconds) EXCLUDES(txMutex);
    bool waitForRoom(Clock& waitClock, int64_t deadlineNs) EXCLUDES(txMutex);
    bool full() REQUIRES(txMutex);
    // Until the queue has room, the pipe stops running or the deadline passes.
    void awaitRoom(MutexLock& lock, Clock& waitClock, int64_t deadlineNs) REQUIRES(txMutex);

    static void LIBUSB_CALL transferDone(libusb_transfer* transfer);

    void enableRawIo() REQUIRES(txMutex);
    void pumpLocked() REQUIRES(txMutex);
    void onReceiveDone(UsbTransferSlot& slot);
    void onSendDone(UsbTransferSlot& slot);
    void resubmit(UsbTransferSlot& slot) EXCLUDES(txMutex);

    void enterFlight(bool receive) EXCLUDES(flightMutex);
    // Counts a transfer out; lostCode is a failed resubmission's code. Returns the code to fail
    // with when this leaves nothing in flight and no read alive after such a failure, else 0.
    int leaveFlight(bool receive, int lostCode) EXCLUDES(flightMutex);
    // Event thread only: leaveFlight, and the failure it may call for.
    void settle(bool receive, int lostCode);
    // True for the first failure only; the pipe stops running at once.
    bool markFailed(int code);
    // Event thread, no pipe lock held.
    void fail(int code) EXCLUDES(txMutex);
    // What the owner hears of a failure, once, at the end of a completion's handling.
    void deliverFailure() EXCLUDES(handlerMutex);
    void callReadable() EXCLUDES(handlerMutex);

    // The handler it replaces is dropped after the lock. The handler is named by its member,
    // so that it is reached only under handlerMutex.
    template <typename Function>
    void replaceHandler(std::shared_ptr<const Function> State::*handler, Function replacement)
        EXCLUDES(handlerMutex)
    {
        std::shared_ptr<const Function> shared =
            replacement ? std::make_shared<const Function>(std::move(replacement)) : nullptr;
        MutexLock lock(handlerMutex);
        std::swap(this->*handler, shared);
    }

    const AccessoryEndpoints endpoints;
    const UsbPipeWaits waits;
    Clock& clock;
    const UsbRawIoCalls rawIo;
    const int packetBytes;
    int rxTransferSize GUARDED_BY(txMutex);

    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};
    // The first failure's libusb code, 0 before it; the handlers hear of it once.
    std::atomic<int> failure{0};
    std::atomic<bool> failureDelivered{false};

    // Every submission and cancellation happens under it, so that stop's cancellation misses
    // no transfer. flightMutex may be taken inside it, never the other way round.
    Mutex txMutex;
    // Writers waiting for room and waiters for an empty queue share it: always notify all.
    std::condition_variable txCond;
    libusb_device_handle* handle GUARDED_BY(txMutex);
    UsbTransferSlots transfers GUARDED_BY(txMutex);
    ByteQueue txQueue GUARDED_BY(txMutex);
    std::vector<int> freeSendSlots GUARDED_BY(txMutex);

    Mutex flightMutex;
    std::condition_variable flightCond;
    int inFlight GUARDED_BY(flightMutex) = 0;
    int liveReceives GUARDED_BY(flightMutex) = 0;
    int receiveLost GUARDED_BY(flightMutex) = 0;
    // Set while anything is in flight: a completion that comes back after the pipe was let go
    // still finds the state and the buffers it points into.
    std::shared_ptr<State> self GUARDED_BY(flightMutex);

    Mutex rxMutex;
    ByteQueue rxQueue GUARDED_BY(rxMutex);

    Mutex handlerMutex;
    Handler onReadable GUARDED_BY(handlerMutex);
    Handler onClosed GUARDED_BY(handlerMutex);
    ErrorHandler onError GUARDED_BY(handlerMutex);
};

UsbAoaPipe::State::State(libusb_device_handle* deviceHandle, const AccessoryEndpoints& accessory,
                         UsbPipeWaits limits, const UsbRawIoCalls& rawIoCalls,
                         Clock& waitClock)
    : endpoints(accessory)
    , waits(limits)
    , clock(waitClock)
    , rawIo(rawIoCalls)
    , packetBytes(accessory.maxPacketSize == 0 ? AccessoryEndpoints::kDefaultPacketSize
                                              : accessory.maxPacketSize)
    , rxTransferSize(wholePackets(kTransferBytes, packetBytes))
    , handle(deviceHandle)
{
    freeSendSlots.reserve(UsbTransferSlots::kPerDirection);
}

bool UsbAoaPipe::State::start()
{
    MutexLock lock(txMutex);
    if (running)
        return true;
    if (handle == nullptr || stopping || failure != 0)
        return false;
    if (!transfers.allocated()) {
        enableRawIo();
        if (!transfers.allocate(rxTransferSize, kTransferBytes, this)) {
            usbLogError("could not allocate USB transfers");
            return false;
        }
        freeSendSlots.clear();
        for (int i = 0; i < UsbTransferSlots::kPerDirection; ++i)
            freeSendSlots.push_back(i);
    }
    running = true;
    int queued = 0;
    for (UsbTransferSlot& slot : transfers.receiveSlots()) {
        libusb_fill_bulk_transfer(slot.transfer, handle, endpoints.inEndpoint, slot.buffer.data(),
                                  rxTransferSize, &transferDone, &slot, kReceiveTimeoutMs);
        enterFlight(true);
        const int result = libusb_submit_transfer(slot.transfer);
        if (result == LIBUSB_SUCCESS) {
            ++queued;
            continue;
        }
        leaveFlight(true, 0);
        usbLogDebug(std::string("receive submit failed: ") + libusb_error_name(result));
    }
    if (queued == 0) {
        usbLogError("no USB reads could be started");
        running = false;
        return false;
    }
    usbLogInfo("pipe up: in=0x" + formatHexByte(endpoints.inEndpoint) + " out=0x"
               + formatHexByte(endpoints.outEndpoint) + " queued=" + std::to_string(queued)
               + " size=" + std::to_string(rxTransferSize));
    return true;
}

void UsbAoaPipe::State::enableRawIo()
{
    // Only an answer of LIBUSB_SUCCESS means the driver has RAW_IO; anything else, or a libusb
    // without the calls, leaves the reads as they are without a word.
    const uint8_t in = endpoints.inEndpoint;
    if (!rawIo.present() || rawIo.supports(handle, in) != LIBUSB_SUCCESS)
        return;
    const int result = rawIo.enable(handle, in, 1);
    if (result != LIBUSB_SUCCESS) {
        usbLogDebug(std::string("RAW_IO refused: ") + libusb_error_name(result));
        return;
    }
    const int maximum = rawIo.maxTransferSize(handle, in);
    if (maximum > 0 && maximum < rxTransferSize)
        rxTransferSize = wholePackets(maximum, packetBytes);
    usbLogDebug("RAW_IO on endpoint 0x" + formatHexByte(in) + ", transfer size "
                + std::to_string(rxTransferSize));
}

void UsbAoaPipe::State::stop()
{
    if (stopping.exchange(true))
        return;
    running = false;
    {
        MutexLock lock(txMutex);
        transfers.cancelAll();
    }
    txCond.notify_all();
    int left = 0;
    {
        // On the event thread the cancellations cannot come back while this waits.
        const std::chrono::milliseconds limit =
            onEventThread() ? std::chrono::milliseconds(0) : waits.forCancellation;
        MutexLock lock(flightMutex);
        clock.waitUntil(lock, flightCond, deadlineIn(clock, limit), [this] {
            flightMutex.assertHeld();
            return inFlight == 0;
        });
        left = inFlight;
    }
    {
        MutexLock lock(txMutex);
        // What is still in flight stays with the state, which frees it once the last
        // completion is in.
        if (left == 0)
            transfers.free();
        else
            usbLogWarning("USB transfers did not finish cancelling; leaking " + std::to_string(left)
                          + " of them");
        if (endpoints.interfaceNumber >= 0)
            libusb_release_interface(handle, endpoints.interfaceNumber);
        libusb_close(handle);
        handle = nullptr;
        txQueue.clear();
    }
    MutexLock lock(rxMutex);
    rxQueue.clear();
}

int64_t UsbAoaPipe::State::write(const void* data, int64_t length)
{
    if (data == nullptr || length < 1)
        return 0;
    if (!running)
        return -1;
    MutexLock lock(txMutex);
    if (full()) {
        if (onEventThread()) {
            usbLogWarning("USB send queue full on the libusb event thread; dropping write");
            return -1;
        }
        usbLogDebug("send queue full (" + std::to_string(txQueue.unreadBytes())
                    + " bytes), waiting");
        awaitRoom(lock, clock, deadlineIn(clock, waits.forRoom));
        if (running && full()) {
            usbLogWarning("USB send queue stayed full; dropping write");
            return -1;
        }
    }
    if (!running)
        return -1;
    txQueue.append(static_cast<const char*>(data), size_t(length));
    pumpLocked();
    return length;
}

bool UsbAoaPipe::State::waitUntilQueuedBelow(int64_t budgetBytes, int milliseconds)
{
    MutexLock lock(txMutex);
    const auto below = [&] {
        txMutex.assertHeld();
        return int64_t(txQueue.unreadBytes()) < budgetBytes;
    };
    if (milliseconds > 0 && !onEventThread())
        clock.waitUntil(lock, txCond, deadlineIn(clock, std::chrono::milliseconds(milliseconds)),
                        [&] { return below() || !running; });
    return below();
}

bool UsbAoaPipe::State::waitForRoom(Clock& waitClock, int64_t deadlineNs)
{
    MutexLock lock(txMutex);
    if (!onEventThread())
        awaitRoom(lock, waitClock, deadlineNs);
    return !full();
}

void UsbAoaPipe::State::awaitRoom(MutexLock& lock, Clock& waitClock, int64_t deadlineNs)
{
    waitClock.waitUntil(lock, txCond, deadlineNs, [this] {
        txMutex.assertHeld();
        return !full() || !running;
    });
}

bool UsbAoaPipe::State::full()
{
    return txQueue.unreadBytes() >= size_t(kSendQueueCapacity);
}

void UsbAoaPipe::State::pumpLocked()
{
    const size_t queuedBefore = txQueue.unreadBytes();
    while (running && !stopping && !txQueue.isEmpty() && !freeSendSlots.empty()) {
        const int index = freeSendSlots.back();
        freeSendSlots.pop_back();
        UsbTransferSlot& slot = transfers.sendSlot(index);
        const size_t length =
            txQueue.take(reinterpret_cast<char*>(slot.buffer.data()), slot.buffer.size());
        libusb_fill_bulk_transfer(slot.transfer, handle, endpoints.outEndpoint, slot.buffer.data(),
                                  int(length), &transferDone, &slot, kSendTimeoutMs);
        enterFlight(false);
        const int result = libusb_submit_transfer(slot.transfer);
        if (result == LIBUSB_SUCCESS)
            continue;
        leaveFlight(false, 0);
        freeSendSlots.push_back(index);
        usbLogDebug(std::string("send submit failed: ") + libusb_error_name(result));
        // The owner hears of it on the event thread, never inside a write; cancelling what is
        // in flight brings the completions that carry it there at once.
        if (markFailed(result) && !onEventThread())
            transfers.cancelAll();
        break;
    }
    if (txQueue.unreadBytes() != queuedBefore || !running)
        txCond.notify_all();
}

void LIBUSB_CALL UsbAoaPipe::State::transferDone(libusb_transfer* transfer)
{
    UsbTransferSlot& slot = *static_cast<UsbTransferSlot*>(transfer->user_data);
    // The transfer still counts as in flight, so the state is alive; this reference keeps it so
    // until the end, even when this was the last transfer of a pipe already let go.
    const std::shared_ptr<State> state = static_cast<State*>(slot.userData)->shared_from_this();
    const CompletionScope scope;
    if (slot.receive)
        state->onReceiveDone(slot);
    else
        state->onSendDone(slot);
    state->deliverFailure();
}

void UsbAoaPipe::State::onReceiveDone(UsbTransferSlot& slot)
{
    const int status = slot.transfer->status;
    const int received = slot.transfer->actual_length;
    // After stop nobody wants the bytes or the handler calls any more.
    if (stopping) {
        settle(true, 0);
        return;
    }
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
    case LIBUSB_TRANSFER_TIMED_OUT:
        if (received > 0) {
            {
                MutexLock lock(rxMutex);
                rxQueue.append(reinterpret_cast<const char*>(slot.buffer.data()), size_t(received));
            }
            callReadable();
        }
        resubmit(slot);
        return;
    case LIBUSB_TRANSFER_CANCELLED:
        settle(true, 0);
        return;
    case LIBUSB_TRANSFER_NO_DEVICE:
        settle(true, 0);
        fail(LIBUSB_ERROR_NO_DEVICE);
        return;
    default:
        usbLogDebug("receive transfer status " + std::to_string(status));
        resubmit(slot);
    }
}

void UsbAoaPipe::State::resubmit(UsbTransferSlot& slot)
{
    int result = LIBUSB_SUCCESS;
    {
        MutexLock lock(txMutex);
        if (running && !stopping) {
            result = libusb_submit_transfer(slot.transfer);
            if (result == LIBUSB_SUCCESS)
                return;
        }
    }
    settle(true, result);
}

void UsbAoaPipe::State::onSendDone(UsbTransferSlot& slot)
{
    const int status = slot.transfer->status;
    const int sent = slot.transfer->actual_length;
    const int submitted = slot.transfer->length;
    // Once counted out, the transfer is stop's to free: nothing below touches it.
    const int lost = leaveFlight(false, 0);
    if (stopping || status == LIBUSB_TRANSFER_CANCELLED)
        return;
    if (status != LIBUSB_TRANSFER_COMPLETED) {
        usbLogDebug("send transfer status " + std::to_string(status));
        fail(sendFailureCode(status));
    } else if (sent < submitted) {
        usbLogWarning("short USB write: " + std::to_string(sent) + " of "
                      + std::to_string(submitted));
        fail(LIBUSB_ERROR_IO);
    } else {
        MutexLock lock(txMutex);
        freeSendSlots.push_back(slot.index);
        pumpLocked();
    }
    if (lost != 0)
        fail(lost);
}

void UsbAoaPipe::State::enterFlight(bool receive)
{
    MutexLock lock(flightMutex);
    if (receive)
        ++liveReceives;
    if (inFlight++ == 0)
        self = shared_from_this();
}

int UsbAoaPipe::State::leaveFlight(bool receive, int lostCode)
{
    // Dropped after the lock; every caller holds a reference of its own.
    std::shared_ptr<State> last;
    int failWith = 0;
    {
        MutexLock lock(flightMutex);
        if (receive) {
            --liveReceives;
            if (lostCode != 0)
                receiveLost = lostCode;
        }
        if (--inFlight == 0) {
            last = std::move(self);
            if (liveReceives == 0)
                failWith = receiveLost;
        }
    }
    flightCond.notify_all();
    return failWith;
}

void UsbAoaPipe::State::settle(bool receive, int lostCode)
{
    if (const int code = leaveFlight(receive, lostCode))
        fail(code);
}

bool UsbAoaPipe::State::markFailed(int code)
{
    int none = 0;
    if (!failure.compare_exchange_strong(none, code))
        return false;
    running = false;
    return true;
}

void UsbAoaPipe::State::fail(int code)
{
    if (!markFailed(code))
        return;
    // Taken once so that a writer between its test of running and its wait sees the change.
    {
        MutexLock lock(txMutex);
    }
    txCond.notify_all();
}

void UsbAoaPipe::State::deliverFailure()
{
    const int code = failure.load();
    if (code == 0 || stopping || failureDelivered.exchange(true))
        return;
    Handler closed;
    ErrorHandler error;
    {
        MutexLock lock(handlerMutex);
        closed = onClosed;
        error = onError;
    }
    if (code == LIBUSB_ERROR_NO_DEVICE) {
        usbLogInfo("device went away");
    } else {
        usbLogWarning(std::string("pipe failed: ") + libusb_error_name(code));
        if (error)
            (*error)(code);
    }
    if (closed)
        (*closed)();
}

void UsbAoaPipe::State::callReadable()
{
    Handler readable;
    {
        MutexLock lock(handlerMutex);
        readable = onReadable;
    }
    if (readable)
        (*readable)();
}

UsbRawIoCalls UsbRawIoCalls::inLibraryHolding(const void* address)
{
    const HMODULE library = moduleHolding(address);
    return {moduleFunction<Query>(library, "libusb_endpoint_supports_raw_io"),
            moduleFunction<Switch>(library, "libusb_endpoint_set_raw_io"),
            moduleFunction<Query>(library, "libusb_get_max_raw_io_transfer_size")};
}

const UsbRawIoCalls& UsbRawIoCalls::ofLibusb()
{
    // libusb's version record lies in libusb itself, wherever the program calls it from.
    static const UsbRawIoCalls calls = inLibraryHolding(libusb_get_version());
    return calls;
}

std::shared_ptr<UsbAoaPipe> UsbAoaPipe::create(libusb_device_handle* handle,
                                               const AccessoryEndpoints& endpoints,
                                               Clock& clock, UsbPipeWaits waits,
                                               const UsbRawIoCalls& rawIo)
{
    if (handle == nullptr || endpoints.inEndpoint == 0 || endpoints.outEndpoint == 0)
        return {};
    return std::shared_ptr<UsbAoaPipe>(
        new UsbAoaPipe(std::make_shared<State>(handle, endpoints, waits, rawIo, clock)));
}

UsbAoaPipe::UsbAoaPipe(std::shared_ptr<State> state)
    : state_(std::move(state))
{
}

UsbAoaPipe::~UsbAoaPipe()
{
    state_->stop();
}

bool UsbAoaPipe::start()
{
    return state_->start();
}

void UsbAoaPipe::stop()
{
    state_->stop();
}

bool UsbAoaPipe::isOpen() const
{
    return state_->running;
}

int64_t UsbAoaPipe::write(const void* data, int64_t length)
{
    return state_->write(data, length);
}

int64_t UsbAoaPipe::bytesAvailable()
{
    MutexLock lock(state_->rxMutex);
    return int64_t(state_->rxQueue.unreadBytes());
}

int64_t UsbAoaPipe::read(void* destination, int64_t maximum)
{
    if (destination == nullptr || maximum < 1)
        return 0;
    MutexLock lock(state_->rxMutex);
    return int64_t(state_->rxQueue.take(static_cast<char*>(destination), size_t(maximum)));
}

int64_t UsbAoaPipe::bytesToWrite()
{
    MutexLock lock(state_->txMutex);
    return int64_t(state_->txQueue.unreadBytes());
}

bool UsbAoaPipe::waitForBytesWritten(int milliseconds)
{
    return state_->waitUntilQueuedBelow(1, milliseconds) || !state_->running;
}

bool UsbAoaPipe::waitUntilQueuedBelow(int64_t budgetBytes, int milliseconds)
{
    return state_->waitUntilQueuedBelow(budgetBytes, milliseconds);
}

bool UsbAoaPipe::waitForRoom(Clock& clock, int64_t deadlineNs)
{
    return state_->waitForRoom(clock, deadlineNs);
}

void UsbAoaPipe::setOnReadable(std::function<void()> handler)
{
    state_->replaceHandler(&State::onReadable, std::move(handler));
}

void UsbAoaPipe::setOnClosed(std::function<void()> handler)
{
    state_->replaceHandler(&State::onClosed, std::move(handler));
}

void UsbAoaPipe::setOnError(std::function<void(int)> handler)
{
    state_->replaceHandler(&State::onError, std::move(handler));
}

} // namespace Vonari

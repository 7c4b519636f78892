/*
 * Simulates a USB bus in memory, so that a test can plug in tablets, script their failures and
 * watch what the host side does. The state sits in one fakeusb::Bus: the FakeTablet and FakeUsbBus
 * methods lock its mutex, while the Bus methods, the queues and the refusals take no lock and rely
 * on their caller for it. A pending transfer waits in a queue of its device until data, a
 * deadline, a script or an unplug ends it, and then moves to the completions of its context.
 * Changes that a waiting test may look for are announced through the bus's condition variable.
 */
#include "support/fakeusb/FakeUsbBus.h"

#include "support/fakeusb/FakeUsbModel.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace Vonari {

namespace fakeusb {

namespace {

// Set by the FakeUsbBus constructor and cleared by its destructor. It is atomic because the bus
// mutex lives inside the object it points to and so can't guard the pointer itself.
std::atomic<Bus*> currentBus{nullptr};

constexpr uint16_t kGoogleVendor = 0x18D1;

// The debug interface that Android devices show beside their others.
InterfaceLayout debugInterface(uint8_t number, uint8_t in, uint8_t out)
{
    return {number, 0xFF, 0x42, 0x01, {{in, 512}, {out, 512}}};
}

// The setup's own interface list counts only outside accessory mode; in accessory mode the layout
// follows from accessoryInterface and the product id.
std::vector<InterfaceLayout> layoutOf(const FakeTabletSetup& setup, bool accessoryMode)
{
    if (!accessoryMode && !setup.interfaces.empty())
        return setup.interfaces;
    if (!accessoryMode) // the media transfer interface, then the debug one
        return {{0, 0x06, 0x01, 0x01, {{0x81, 512}, {0x01, 512}}}, debugInterface(1, 0x82, 0x02)};
    // The debug interface takes the next free number: 1 behind the accessory interface, or 0 when
    // the setup leaves that one out. Its endpoints are the same in both cases.
    std::vector<InterfaceLayout> interfaces;
    if (setup.accessoryInterface) {
        interfaces.push_back({0, 0xFF, 0xFF, 0x00,
                              {{0x81, setup.maxPacketSize}, {0x01, setup.maxPacketSize}}});
    }
    // The odd accessory products carry the debug interface too.
    if (setup.accessoryProductId & 1)
        interfaces.push_back(debugInterface(uint8_t(interfaces.size()), 0x82, 0x02));
    return interfaces;
}

} // namespace

// Appends at the tail, so the head is the oldest transfer. The links live in the transfer itself
// and are overwritten here, so it must not be in another queue at the time.
void TransferQueue::push(TransferHeader* transfer)
{
    transfer->next = nullptr;
    transfer->previous = tail;
    // This back pointer lets Bus::complete() unlink a transfer without being told which queue
    // holds it.
    transfer->queue = this;
    (tail != nullptr ? tail->next : head) = transfer;
    tail = transfer;
    ++size;
}

TransferHeader* TransferQueue::pop()
{
    TransferHeader* first = head;
    if (first != nullptr)
        remove(first);
    return first;
}

// Unlinks from any position without a search. A missing neighbour means the transfer was at that
// end, so head or tail moves instead. The transfer must be in this queue, or the links and the
// size go wrong.
void TransferQueue::remove(TransferHeader* transfer)
{
    (transfer->previous != nullptr ? transfer->previous->next : head) = transfer->next;
    (transfer->next != nullptr ? transfer->next->previous : tail) = transfer->previous;
    transfer->next = transfer->previous = nullptr;
    transfer->queue = nullptr;
    --size;
}

// Returns the code to fail with, or 0 to let the call through. A positive count is used up: code
// -3 with 2 remaining gives -3, -3, then 0. A negative count is not decremented, so it refuses
// until the setting is replaced.
int Refusal::take()
{
    if (code == 0 || remaining == 0)
        return 0;
    if (remaining > 0)
        --remaining;
    return code;
}

// The result points into the interfaces vector and is null for an unknown number.
const InterfaceLayout* Device::findInterface(int number) const
{
    const auto found = std::ranges::find(interfaces, number, &InterfaceLayout::number);
    return found != interfaces.end() ? &*found : nullptr;
}

Bus* Bus::current()
{
    return currentBus.load();
}

// Each arrival gets a new Device, while earlier ones stay in the list marked as not present, so
// pointers to them remain valid. The tablet must have no current device, since its pointer is
// simply replaced.
void Bus::enumerate(Tablet& tablet, bool accessoryMode, const FakePortPath& port)
{
    auto device = std::make_unique<Device>();
    device->tablet = &tablet;
    device->vendorId = accessoryMode ? kGoogleVendor : tablet.setup.vendorId;
    device->productId = accessoryMode ? tablet.setup.accessoryProductId : tablet.setup.productId;
    device->port = port;
    device->accessoryMode = accessoryMode;
    device->interfaces = layoutOf(tablet.setup, accessoryMode);
    // Must come before the move below, which leaves the local pointer null.
    tablet.device = device.get();
    devices.push_back(std::move(device));
    changed.notify_all();
}

// A second call finds no device and does nothing. Bytes already received from the host are kept,
// so a test can still read them after the unplug.
void Bus::leave(Tablet& tablet)
{
    Device* device = std::exchange(tablet.device, nullptr);
    if (device == nullptr)
        return;
    device->present = false;
    // complete() unlinks the head each time, which is what ends the inner loop.
    for (TransferQueue* queue : {&device->pendingIn, &device->pendingOut}) {
        while (TransferHeader* header = queue->head)
            complete(header, LIBUSB_TRANSFER_NO_DEVICE, 0, true);
    }
    // Unread bytes and the offset into them go together, so the next device of this tablet starts
    // with nothing to deliver.
    tablet.toHost.clear();
    tablet.toHostOffset = 0;
    changed.notify_all();
}

// Moves a pending transfer to the completions of its context, without running a callback here. The
// header must be in a queue.
void Bus::complete(TransferHeader* header, libusb_transfer_status status, int actualLength,
                   bool scripted)
{
    libusb_transfer* transfer = transferOf(header);
    // Has to precede the push below, which overwrites the links and the queue pointer that this
    // removal needs.
    header->queue->remove(header);
    header->scripted = scripted;
    transfer->status = status;
    transfer->actual_length = actualLength;
    header->context->completions.push(header);
    changed.notify_all();
}

// Pairs the oldest reads with the oldest writes. A read takes bytes from one write only: with a
// write of 1000 bytes and reads of 600, the first gets 600 and the second 400, even if another
// write is waiting.
void Bus::feedReads(Tablet& tablet)
{
    Device* device = tablet.device;
    while (device != nullptr && device->pendingIn.head != nullptr && !tablet.toHost.empty()) {
        TransferHeader* header = device->pendingIn.head;
        libusb_transfer* transfer = transferOf(header);
        const std::vector<uint8_t>& write = tablet.toHost.front();
        // A negative length counts as 0; such a read completes with no bytes and uses up nothing.
        const size_t taken =
            std::min(write.size() - tablet.toHostOffset, size_t(std::max(transfer->length, 0)));
        std::memcpy(transfer->buffer, write.data() + tablet.toHostOffset, taken);
        tablet.toHostOffset += taken;
        // Popping ends the life of the vector that write refers to, so only the byte count is used
        // after this.
        if (tablet.toHostOffset == write.size()) {
            tablet.toHost.pop_front();
            tablet.toHostOffset = 0;
        }
        complete(header, LIBUSB_TRANSFER_COMPLETED, int(taken));
    }
}

// Times out this context's transfers that are due and returns the earliest deadline still ahead,
// or the maximum time point if there is none.
Clock::time_point Bus::expire(libusb_context* context, Clock::time_point now)
{
    Clock::time_point next = Clock::time_point::max();
    for (const std::unique_ptr<Device>& device : devices) {
        for (TransferQueue* queue : {&device->pendingIn, &device->pendingOut}) {
            for (TransferHeader* header = queue->head; header != nullptr;) {
                // Saved first, because complete() moves the header to another queue and changes
                // its next pointer.
                TransferHeader* following = header->next;
                if (header->context == context) {
                    if (header->deadline <= now)
                        complete(header, LIBUSB_TRANSFER_TIMED_OUT, 0);
                    else
                        next = std::min(next, header->deadline);
                }
                header = following;
            }
        }
    }
    return next;
}

// Drops the context's transfers, both pending and completed, without reporting or freeing them.
// Devices that have left are searched too.
void Bus::forget(libusb_context* context)
{
    for (const std::unique_ptr<Device>& device : devices) {
        for (TransferQueue* queue : {&device->pendingIn, &device->pendingOut}) {
            for (TransferHeader* header = queue->head; header != nullptr;) {
                TransferHeader* following = header->next;
                if (header->context == context)
                    queue->remove(header);
                header = following;
            }
        }
    }
    while (context->completions.pop() != nullptr) {
    }
}

} // namespace fakeusb

// Keeps references only, so the bus and the tablet must outlive this object.
FakeTablet::FakeTablet(fakeusb::Bus& bus, fakeusb::Tablet& tablet)
    : bus_(bus)
    , tablet_(tablet)
{
}

bool FakeTablet::present() const
{
    std::lock_guard lock(bus_.mutex);
    return tablet_.device != nullptr;
}

bool FakeTablet::inAccessoryMode() const
{
    std::lock_guard lock(bus_.mutex);
    return tablet_.device != nullptr && tablet_.device->accessoryMode;
}

uint16_t FakeTablet::vendorId() const
{
    std::lock_guard lock(bus_.mutex);
    return tablet_.device != nullptr ? tablet_.device->vendorId : 0;
}

uint16_t FakeTablet::productId() const
{
    std::lock_guard lock(bus_.mutex);
    return tablet_.device != nullptr ? tablet_.device->productId : 0;
}

// Returns a copy, which stays usable after the lock is released and the device is gone.
std::vector<FakeInterfaceLayout> FakeTablet::interfaces() const
{
    std::lock_guard lock(bus_.mutex);
    return tablet_.device != nullptr ? tablet_.device->interfaces
                                     : std::vector<FakeInterfaceLayout>{};
}

// Read from the tablet and not from its device, so an unplug doesn't clear it.
std::map<int, std::string> FakeTablet::identity() const
{
    std::lock_guard lock(bus_.mutex);
    return tablet_.identity;
}

int FakeTablet::startRequests() const
{
    std::lock_guard lock(bus_.mutex);
    return tablet_.starts;
}

std::vector<FakeControlRequest> FakeTablet::controlRequests() const
{
    std::lock_guard lock(bus_.mutex);
    return tablet_.controls;
}

bool FakeTablet::interfaceClaimed(int interfaceNumber) const
{
    std::lock_guard lock(bus_.mutex);
    if (tablet_.device == nullptr)
        return false;
    // An entry whose count has dropped to 0 is still found but counts as not claimed.
    const auto found = tablet_.device->claims.find(interfaceNumber);
    return found != tablet_.device->claims.end() && found->second > 0;
}

// Replaces the earlier setting. A negative times refuses without end and a code of 0 lifts the
// refusal. It belongs to the tablet, so it carries over to the next device.
void FakeTablet::refuseOpens(int code, int times)
{
    std::lock_guard lock(bus_.mutex);
    tablet_.openRefusal = {code, times};
}

void FakeTablet::refuseClaims(int code, int times)
{
    std::lock_guard lock(bus_.mutex);
    tablet_.claimRefusal = {code, times};
}

void FakeTablet::refuseSubmits(FakeEndpoint endpoint, int code, int times)
{
    std::lock_guard lock(bus_.mutex);
    tablet_.submitRefusal[int(endpoint)] = {code, times};
}

void FakeTablet::offerRawIo(int support, int maxTransferSize)
{
    std::lock_guard lock(bus_.mutex);
    tablet_.rawIoSupport = support;
    tablet_.maxRawIoTransferSize = maxTransferSize;
}

void FakeTablet::refuseRawIo(int code, int times)
{
    std::lock_guard lock(bus_.mutex);
    tablet_.rawIoRefusal = {code, times};
}

std::vector<uint8_t> FakeTablet::rawIoEndpoints() const
{
    std::lock_guard lock(bus_.mutex);
    return tablet_.device != nullptr ? tablet_.device->rawIoEndpoints : std::vector<uint8_t>{};
}

// Acts only once the tablet has left; while it is present the call does nothing.
void FakeTablet::returnInAccessoryMode()
{
    std::lock_guard lock(bus_.mutex);
    if (tablet_.device != nullptr)
        return;
    const FakeTabletSetup& setup = tablet_.setup;
    bus_.enumerate(tablet_, true, setup.returnsElsewhere ? setup.returnPort : setup.port);
}

void FakeTablet::unplug()
{
    std::lock_guard lock(bus_.mutex);
    bus_.leave(tablet_);
}

// Comes back outside accessory mode, even if the setup had the tablet start in it.
void FakeTablet::plugIn()
{
    std::lock_guard lock(bus_.mutex);
    if (tablet_.device == nullptr)
        bus_.enumerate(tablet_, false, tablet_.setup.port);
}

// Each call is one write, whose end also ends a read. Without pending reads the bytes wait. An
// empty write is dropped here, as it would otherwise complete a read with 0 bytes.
void FakeTablet::sendToHost(std::span<const uint8_t> bytes)
{
    std::lock_guard lock(bus_.mutex);
    if (tablet_.device == nullptr || bytes.empty())
        return;
    tablet_.toHost.emplace_back(bytes.begin(), bytes.end());
    bus_.feedReads(tablet_);
}

// Empties the buffer, so a later waitFromHost() counts only bytes that arrive after this.
std::vector<uint8_t> FakeTablet::takeFromHost()
{
    std::lock_guard lock(bus_.mutex);
    return std::exchange(tablet_.fromHost, {});
}

bool FakeTablet::waitFromHost(size_t count, int milliseconds) const
{
    std::unique_lock lock(bus_.mutex);
    return bus_.changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                 [&] { return tablet_.fromHost.size() >= count; });
}

// Leaves writes that are already pending as they are; finishPending() can end them one by one.
void FakeTablet::holdHostWrites(bool held)
{
    std::lock_guard lock(bus_.mutex);
    tablet_.holdWrites = held;
}

namespace {

fakeusb::TransferQueue* pendingQueue(fakeusb::Tablet& tablet, FakeEndpoint endpoint)
{
    if (tablet.device == nullptr)
        return nullptr;
    return endpoint == FakeEndpoint::In ? &tablet.device->pendingIn : &tablet.device->pendingOut;
}

} // namespace

int FakeTablet::pendingTransfers(FakeEndpoint endpoint) const
{
    std::lock_guard lock(bus_.mutex);
    const fakeusb::TransferQueue* queue = pendingQueue(tablet_, endpoint);
    return queue != nullptr ? queue->size : 0;
}

bool FakeTablet::waitPending(FakeEndpoint endpoint, int count, int milliseconds) const
{
    std::unique_lock lock(bus_.mutex);
    // The queue is looked up on every check, because the tablet may leave or return with a new
    // device while the lock is released.
    return bus_.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
        const fakeusb::TransferQueue* queue = pendingQueue(tablet_, endpoint);
        return queue != nullptr && queue->size >= count;
    });
}

// Ends the oldest pending transfer and returns false if there is none. A negative length means the
// full length for a completed write and 0 otherwise; a larger one is cut to the transfer's own, so
// 2000 on a 512-byte transfer reports 512. No data is copied in either direction.
bool FakeTablet::finishPending(FakeEndpoint endpoint, libusb_transfer_status status,
                               int actualLength)
{
    std::lock_guard lock(bus_.mutex);
    fakeusb::TransferQueue* queue = pendingQueue(tablet_, endpoint);
    if (queue == nullptr || queue->head == nullptr)
        return false;
    fakeusb::TransferHeader* header = queue->head;
    const libusb_transfer* transfer = fakeusb::transferOf(header);
    const bool fullWrite = endpoint == FakeEndpoint::Out && status == LIBUSB_TRANSFER_COMPLETED;
    if (actualLength < 0)
        actualLength = fullWrite ? transfer->length : 0;
    bus_.complete(header, status, std::min(actualLength, transfer->length), true);
    return true;
}

FakeUsbBus::FakeUsbBus()
    : bus_(std::make_unique<fakeusb::Bus>())
{
    fakeusb::Bus* expected = nullptr;
    // Installs the bus only if none is set, in one atomic step, so two constructors racing can't
    // both succeed.
    if (!fakeusb::currentBus.compare_exchange_strong(expected, bus_.get())) {
        std::fputs("fakeusb: a second bus while one exists\n", stderr);
        std::abort();
    }
}

FakeUsbBus::~FakeUsbBus()
{
    // Runs before the members are destroyed, so current() stops handing out this bus first.
    fakeusb::currentBus.store(nullptr);
}

// Tablets are allocated one by one, so the returned reference stays valid when more are plugged
// in.
FakeTablet& FakeUsbBus::plug(const FakeTabletSetup& setup)
{
    std::lock_guard lock(bus_->mutex);
    fakeusb::Tablet& tablet = *bus_->tablets.emplace_back(std::make_unique<fakeusb::Tablet>());
    // Needed before enumerate(), which reads the ids and the layout from it.
    tablet.setup = setup;
    bus_->enumerate(tablet, setup.inAccessoryMode, setup.port);
    return *tablets_.emplace_back(new FakeTablet(*bus_, tablet));
}

void FakeUsbBus::refuseInit(int code)
{
    std::lock_guard lock(bus_->mutex);
    bus_->initRefusal = code;
}

void FakeUsbBus::refuseListing(int code)
{
    std::lock_guard lock(bus_->mutex);
    bus_->listRefusal = code;
}

void FakeUsbBus::limitTransferAllocations(int count)
{
    std::lock_guard lock(bus_->mutex);
    bus_->allocationsLeft = count;
}

int FakeUsbBus::scriptedCompletionsHandled() const
{
    std::lock_guard lock(bus_->mutex);
    return bus_->scriptedHandled;
}

// The count is compared with the running total, not with completions since this call.
bool FakeUsbBus::waitScriptedCompletionsHandled(int count, int milliseconds) const
{
    std::unique_lock lock(bus_->mutex);
    return bus_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [&] { return bus_->scriptedHandled >= count; });
}

int FakeUsbBus::initCalls() const
{
    std::lock_guard lock(bus_->mutex);
    return bus_->initCalls;
}

int FakeUsbBus::liveContexts() const
{
    std::lock_guard lock(bus_->mutex);
    return bus_->liveContexts;
}

int FakeUsbBus::openHandles() const
{
    std::lock_guard lock(bus_->mutex);
    return bus_->openHandles;
}

int FakeUsbBus::unfreedAllocations() const
{
    std::lock_guard lock(bus_->mutex);
    return bus_->unfreed;
}

} // namespace Vonari

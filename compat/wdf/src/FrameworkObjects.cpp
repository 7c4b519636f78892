/*
 * Implements the objects behind the framework's handles: a base with the typed context and the
 * one-time cleanup callback, and on it the device, queues, requests, adapter and open files. The
 * device owns its adapter, queues and monitors under one lock, which it lets go before it runs
 * driver callbacks or finishes requests. A request enters a queue through forward and leaves it by
 * retrieve, cancel or purge; complete then wakes those who wait for it and fills in an overlapped
 * caller's record. Removal marks the device gone first, so that no file can join late, and then
 * cleans up files, adapter, device and queues in that order.
 */
#include "FrameworkObjects.h"
#include "MonitorObject.h"

#include <synchapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace compat {

FrameworkObject::FrameworkObject(const WDF_OBJECT_ATTRIBUTES* attributes)
{
    if (attributes == nullptr)
        return;
    cleanupCallback = attributes->EvtCleanupCallback;
    contextType = attributes->ContextTypeInfo;
    if (contextType == nullptr)
        return;
    // Rounded up to whole max_align_t units to keep the context aligned: with 16-byte units, 20
    // bytes make (20 + 15) / 16 = 2 units. The storage starts zeroed, and at least one unit is
    // made so that a context of size zero still has an address.
    const size_t bytes = std::max(attributes->ContextSizeOverride, contextType->ContextSize);
    const size_t units = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    contextStorage = std::make_unique<std::max_align_t[]>(std::max<size_t>(units, 1));
}

void* FrameworkObject::context(PCWDF_OBJECT_CONTEXT_TYPE_INFO type)
{
    // Types are told apart by the address of their info structure, not by its contents.
    return type != nullptr && type == contextType ? contextStorage.get() : nullptr;
}

void FrameworkObject::cleanup()
{
    if (cleanedUp)
        return;
    // Set before the callback runs, so that a callback leading back here does not run it again.
    cleanedUp = true;
    if (cleanupCallback != nullptr)
        cleanupCallback(handle());
}

namespace {

// Each device's adapter has an LUID of its own for the life of the process, as the system
// gives one to every adapter it starts.
LUID nextAdapterLuid()
{
    static std::atomic<DWORD> last{0x5000};
    // The atomic increment gives devices made at the same time different values; the first one
    // gets 0x5001.
    return LUID{++last, 0};
}

} // namespace

Device::Device(const WDFDEVICE_INIT& init, const WDF_OBJECT_ATTRIBUTES* attributes)
    : FrameworkObject(attributes)
    , id(init.instanceId)
    , files(init.fileConfig)
    , power(init.powerCallbacks)
    , extension(init.classExtension)
    , luid(nextAdapterLuid())
{
}

Device::~Device() = default;

void Device::setInterfacePath(std::u16string interfacePath)
{
    std::lock_guard guard(lock);
    path = std::move(interfacePath);
}

std::u16string Device::interfacePath() const
{
    std::lock_guard guard(lock);
    return path;
}

IDDCX_ADAPTER Device::makeAdapter(const WDF_OBJECT_ATTRIBUTES* attributes, sim::AdapterCaps made)
{
    auto object = std::make_unique<AdapterObject>(attributes, *this);
    const IDDCX_ADAPTER handle = handleOf<IDDCX_ADAPTER>(object.get());
    // The old adapter is taken out under the lock but cleaned up after it, because its callback
    // may call back into the device and the mutex is not recursive. It is destroyed on return, so
    // its handle is invalid from then on.
    std::unique_ptr<AdapterObject> replaced;
    {
        std::lock_guard guard(lock);
        replaced = std::exchange(adapter, std::move(object));
        caps = std::move(made);
        ++adapterCount;
    }
    if (replaced != nullptr)
        replaced->cleanup();
    return handle;
}

sim::AdapterCaps Device::lastCaps() const
{
    std::lock_guard guard(lock);
    return caps;
}

unsigned Device::adaptersMade() const
{
    std::lock_guard guard(lock);
    return adapterCount;
}

IDDCX_ADAPTER Device::currentAdapter() const
{
    std::lock_guard guard(lock);
    return adapter != nullptr ? handleOf<IDDCX_ADAPTER>(adapter.get()) : nullptr;
}

MonitorObject* Device::makeMonitor(const WDF_OBJECT_ATTRIBUTES* attributes)
{
    auto monitor = std::make_unique<MonitorObject>(attributes, *this);
    // Taken before the move empties `monitor`. The address stays good when the vector grows, since
    // the vector holds pointers and not the objects.
    MonitorObject* made = monitor.get();
    std::lock_guard guard(lock);
    madeMonitors.push_back(std::move(monitor));
    return made;
}

std::vector<MonitorObject*> Device::monitors() const
{
    std::lock_guard guard(lock);
    // The pointers do not own: a caller has to keep the device alive while it uses them.
    std::vector<MonitorObject*> all;
    for (const auto& monitor : madeMonitors)
        all.push_back(monitor.get());
    return all;
}

bool Device::attach(const std::shared_ptr<InterfaceFile>& file)
{
    // `gone` and the list share one lock, so a file is either refused here or found by remove().
    // Expired entries are dropped on the way, which keeps the list from growing with each open.
    std::lock_guard guard(lock);
    if (gone)
        return false;
    std::erase_if(openFiles, [](const std::weak_ptr<InterfaceFile>& f) { return f.expired(); });
    openFiles.push_back(file);
    return true;
}

void Device::remove()
{
    // Hides the member of the same name, which is the file configuration.
    std::vector<std::weak_ptr<InterfaceFile>> files;
    std::unique_ptr<AdapterObject> oldAdapter;
    {
        std::lock_guard guard(lock);
        gone = true;
        files.swap(openFiles);
        oldAdapter = std::move(adapter);
    }
    // lock() gives null for a file whose last reference is gone; that file's destructor does the
    // cleanup instead.
    for (const std::weak_ptr<InterfaceFile>& weak : files)
        if (const std::shared_ptr<InterfaceFile> file = weak.lock())
            file->cleanUp();
    // Children before their parent; the queues outlive the device's cleanup, which may purge
    // them.
    if (oldAdapter != nullptr)
        oldAdapter->cleanup();
    cleanup();
    // Destroyed on return, outside the lock; each queue's destructor then cancels the requests
    // still waiting in it.
    std::vector<std::unique_ptr<QueueObject>> oldQueues;
    {
        std::lock_guard guard(lock);
        oldQueues.swap(queues);
    }
}

QueueObject* Device::makeQueue(const WDF_OBJECT_ATTRIBUTES* attributes)
{
    auto queue = std::make_unique<QueueObject>(attributes);
    QueueObject* made = queue.get();
    std::lock_guard guard(lock);
    queues.push_back(std::move(queue));
    return made;
}

bool Device::cancelQueued(WDFFILEOBJECT file, const OVERLAPPED* overlapped)
{
    std::vector<QueueObject*> all;
    {
        std::lock_guard guard(lock);
        for (const auto& queue : queues)
            all.push_back(queue.get());
    }
    bool cancelled = false;
    // The call stands before the `||`, so a hit in one queue does not skip the queues after it.
    for (QueueObject* queue : all)
        cancelled = queue->cancel(file, overlapped) || cancelled;
    return cancelled;
}

bool Device::removed() const
{
    std::lock_guard guard(lock);
    return gone;
}

// Input and output share one buffer: 8 bytes in and 32 out make 32 bytes, the input first and
// zeros after it. Writing the output therefore overwrites the input.
RequestObject::RequestObject(WDFFILEOBJECT file, std::span<const std::byte> input,
                             size_t outputLength)
    : FrameworkObject(nullptr)
    , fileObject(file)
    , buffer(std::max(input.size(), outputLength))
    , inputLength(input.size())
    , outputLength(outputLength)
{
    std::ranges::copy(input, buffer.begin());
}

// `*found` is null after a failure, while `*foundLength` is left as it was. A length of zero is
// too small even for a minimum of zero.
NTSTATUS RequestObject::retrieve(size_t length, size_t minimum, PVOID* found, size_t* foundLength)
{
    if (found == nullptr)
        return STATUS_INVALID_PARAMETER;
    *found = nullptr;
    if (length == 0 || length < minimum)
        return STATUS_BUFFER_TOO_SMALL;
    *found = buffer.data();
    if (foundLength != nullptr)
        *foundLength = length;
    return STATUS_SUCCESS;
}

NTSTATUS RequestObject::retrieveInput(size_t minimum, PVOID* found, size_t* length)
{
    return retrieve(inputLength, minimum, found, length);
}

NTSTATUS RequestObject::retrieveOutput(size_t minimum, PVOID* found, size_t* length)
{
    return retrieve(outputLength, minimum, found, length);
}

// complete() reads these fields without the lock, so they have to be set before another thread can
// complete the request.
void RequestObject::setOverlapped(void* output, OVERLAPPED* record, DWORD ioControlCode)
{
    callerOutput = output;
    overlappedRecord = record;
    overlappedCode = ioControlCode;
}

void RequestObject::complete(NTSTATUS status, ULONG_PTR information)
{
    {
        std::lock_guard guard(lock);
        isCompleted = true;
        finalStatus = status;
        finalInformation = information;
    }
    if (overlappedRecord != nullptr) {
        // Errors carry no bytes back; successes and warnings do.
        const bool isError = (ULONG(status) >> 30) == 3;
        // The top two bits are the severity: STATUS_CANCELLED, 0xC0000120, gives 3 and copies
        // nothing, while the warning STATUS_BUFFER_OVERFLOW, 0x80000005, gives 2 and keeps its
        // bytes. An information of 100 with room for 64 copies 64.
        const size_t copied = isError ? 0 : std::min<size_t>(information, outputLength);
        if (copied > 0)
            std::memcpy(callerOutput, buffer.data(), copied);
        // The hook gets the caller's own buffer, writable, before the status is stored, so a
        // change made there reaches the caller.
        showReply(overlappedCode, {static_cast<std::byte*>(callerOutput), copied});
        overlappedRecord->InternalHigh = copied;
        // The caller reads the status first: it is stored last.
        std::atomic_ref(overlappedRecord->Internal).store(ULONG_PTR(ULONG(status)),
                                                          std::memory_order_release);
        if (overlappedRecord->hEvent != nullptr)
            SetEvent(overlappedRecord->hEvent);
    }
    done.notify_all();
}

void RequestObject::waitCompleted()
{
    std::unique_lock guard(lock);
    // The flag is tested before sleeping, so a request completed earlier returns at once.
    done.wait(guard, [this] { return isCompleted; });
}

bool RequestObject::completed() const
{
    std::lock_guard guard(lock);
    return isCompleted;
}

NTSTATUS RequestObject::status() const
{
    // Reads 0, the same as STATUS_SUCCESS, until the request is completed; ask completed() first.
    std::lock_guard guard(lock);
    return finalStatus;
}

ULONG_PTR RequestObject::information() const
{
    std::lock_guard guard(lock);
    return finalInformation;
}

QueueObject::QueueObject(const WDF_OBJECT_ATTRIBUTES* attributes)
    : FrameworkObject(attributes)
{
}

QueueObject::~QueueObject()
{
    purge();
}

// The queue keeps a bare pointer, so the request has to live until it is retrieved or finished. A
// refused request is not completed here; that stays with the caller.
NTSTATUS QueueObject::forward(RequestObject& request)
{
    std::lock_guard guard(lock);
    if (!accepting)
        return STATUS_INVALID_DEVICE_STATE;
    waiting.push_back(&request);
    return STATUS_SUCCESS;
}

RequestObject* QueueObject::retrieve()
{
    std::lock_guard guard(lock);
    if (waiting.empty())
        return nullptr;
    // Once taken out, the request is out of reach of cancel and purge, and whoever took it has to
    // finish it.
    RequestObject* oldest = waiting.front();
    waiting.pop_front();
    return oldest;
}

void QueueObject::purge()
{
    // Refusing and emptying happen under one lock, so no request slips in between. The requests
    // are finished after it, so that their completion may use the queue again.
    std::deque<RequestObject*> cancelled;
    {
        std::lock_guard guard(lock);
        accepting = false;
        cancelled.swap(waiting);
    }
    for (RequestObject* request : cancelled)
        finishRequest(*request, STATUS_CANCELLED, 0);
}

void QueueObject::start()
{
    std::lock_guard guard(lock);
    accepting = true;
}

bool QueueObject::cancel(WDFFILEOBJECT file, const OVERLAPPED* record)
{
    // Matches leave the queue under the lock, so a retrieve on another thread cannot hand out a
    // request that is being cancelled here. A null record matches all the file's requests.
    std::vector<RequestObject*> cancelled;
    {
        std::lock_guard guard(lock);
        const auto matches = [&](const RequestObject* r) {
            return r->file() == file && (record == nullptr || r->overlapped() == record);
        };
        std::ranges::copy_if(waiting, std::back_inserter(cancelled), matches);
        std::erase_if(waiting, matches);
    }
    for (RequestObject* request : cancelled)
        finishRequest(*request, STATUS_CANCELLED, 0);
    return !cancelled.empty();
}

AdapterObject::AdapterObject(const WDF_OBJECT_ATTRIBUTES* attributes, Device& device)
    : FrameworkObject(attributes)
    , owner(device)
{
}

// Sharing ownership keeps the device alive while a file on it exists, even after the device's
// removal.
FileObject::FileObject(std::shared_ptr<Device> device)
    : FrameworkObject(nullptr)
    , owner(std::move(device))
{
}

InterfaceFile::InterfaceFile(std::shared_ptr<Device> device)
    : object(std::move(device))
{
}

InterfaceFile::~InterfaceFile()
{
    cleanUp();
}

void InterfaceFile::cleanUp()
{
    // The destructor and Device::remove may both come here, on different threads; the exchange
    // lets the first one through.
    if (cleanedUp.exchange(true))
        return;
    if (const PFN_WDF_FILE_CLEANUP callback = device().fileConfig().EvtFileCleanup)
        callback(fileObject());
}

} // namespace compat

#pragma once

// The framework's objects behind its handles. A handle is the address of the object's
// FrameworkObject part.

#include "HandleTable.h"

#include <iddcx.h>
#include <ntstatus.h>
#include <sim/DriverHost.h>
#include <wdf.h>

#include <atomic>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace compat {

class FrameworkObject
{
public:
    explicit FrameworkObject(const WDF_OBJECT_ATTRIBUTES* attributes);
    virtual ~FrameworkObject() = default;
    FrameworkObject(const FrameworkObject&) = delete;
    FrameworkObject& operator=(const FrameworkObject&) = delete;

    // Null unless the object was made with a context of this type.
    void* context(PCWDF_OBJECT_CONTEXT_TYPE_INFO type);
    // Runs the cleanup callback the attributes named, once.
    void cleanup();

    WDFOBJECT handle() { return this; }
    static FrameworkObject* of(WDFOBJECT handle) { return static_cast<FrameworkObject*>(handle); }

private:
    PCWDF_OBJECT_CONTEXT_TYPE_INFO contextType = nullptr;
    std::unique_ptr<std::max_align_t[]> contextStorage;
    PFN_WDF_OBJECT_CONTEXT_CLEANUP cleanupCallback = nullptr;
    bool cleanedUp = false;
};

// Typed handles to and from their objects.
template <typename Handle>
Handle handleOf(FrameworkObject* object)
{
    return reinterpret_cast<Handle>(object->handle());
}

template <typename Object, typename Handle>
Object* objectOf(Handle handle)
{
    return static_cast<Object*>(FrameworkObject::of(reinterpret_cast<WDFOBJECT>(handle)));
}

class Device;
class QueueObject;
class MonitorObject;
class AdapterObject;

} // namespace compat

// What the driver sets on a device before it creates it.
struct WDFDEVICE_INIT
{
    std::u16string instanceId;
    WDF_FILEOBJECT_CONFIG fileConfig{};
    WDF_PNPPOWER_EVENT_CALLBACKS powerCallbacks{};
    IDD_CX_CLIENT_CONFIG classExtension{};
    // Made by WdfDeviceCreate; the host takes it once the device add returns.
    std::shared_ptr<compat::Device> created;
};

namespace compat {

class Device final : public FrameworkObject, public std::enable_shared_from_this<Device>
{
public:
    Device(const WDFDEVICE_INIT& init, const WDF_OBJECT_ATTRIBUTES* attributes);
    ~Device() override;

    const std::u16string& instanceId() const { return id; }
    const WDF_FILEOBJECT_CONFIG& fileConfig() const { return files; }
    const WDF_PNPPOWER_EVENT_CALLBACKS& powerCallbacks() const { return power; }
    const IDD_CX_CLIENT_CONFIG& classExtension() const { return extension; }

    void setInterfacePath(std::u16string path);
    std::u16string interfacePath() const;

    // A new adapter replaces the one before.
    IDDCX_ADAPTER makeAdapter(const WDF_OBJECT_ATTRIBUTES* attributes, sim::AdapterCaps caps);
    sim::AdapterCaps lastCaps() const;
    unsigned adaptersMade() const;
    // The adapter made last, null before the first; the system reports it by its LUID.
    IDDCX_ADAPTER currentAdapter() const;
    LUID adapterLuid() const { return luid; }

    // A monitor of the device's; it lives until the device goes, departed or not.
    MonitorObject* makeMonitor(const WDF_OBJECT_ATTRIBUTES* attributes);
    // Oldest first.
    std::vector<MonitorObject*> monitors() const;

    // Every file cleaned up, then the adapter and the device itself.
    void remove();
    bool removed() const;

    // Fails when the device is gone already; its removal cleans the file up.
    bool attach(const std::shared_ptr<class InterfaceFile>& file);

    // A queue of the device's; it lives until the device is removed.
    QueueObject* makeQueue(const WDF_OBJECT_ATTRIBUTES* attributes);
    // Cancels the file's waiting requests (only the one of that record, when given) in every
    // queue of the device; false when none waited.
    bool cancelQueued(WDFFILEOBJECT file, const OVERLAPPED* overlapped);

private:
    const std::u16string id;
    const WDF_FILEOBJECT_CONFIG files;
    const WDF_PNPPOWER_EVENT_CALLBACKS power;
    const IDD_CX_CLIENT_CONFIG extension;
    mutable std::mutex lock;
    std::u16string path;
    std::unique_ptr<AdapterObject> adapter;
    unsigned adapterCount = 0;
    sim::AdapterCaps caps{};
    std::vector<std::weak_ptr<InterfaceFile>> openFiles;
    std::vector<std::unique_ptr<QueueObject>> queues;
    std::vector<std::unique_ptr<MonitorObject>> madeMonitors;
    const LUID luid;
    bool gone = false;
};

// The adapter, which leads to its device.
class AdapterObject final : public FrameworkObject
{
public:
    AdapterObject(const WDF_OBJECT_ATTRIBUTES* attributes, Device& device);
    Device& device() const { return owner; }

private:
    Device& owner;
};

// The started device of that instance id; null for any other (DriverHost.cpp).
std::shared_ptr<Device> startedDevice(std::u16string_view instanceId);
// The class extension finishes the adapter's initialisation with the status
// sim::setAdapterInitStatus picked: on the system's thread, as soon as the adapter is made, so
// that the driver meets the finish before IddCxAdapterInitAsync has returned the adapter to it,
// as Windows may make it (DriverHost.cpp).
void finishAdapterInit(Device& device, IDDCX_ADAPTER adapter);

// One request on the device: a system buffer of the larger length, holding the input and
// taking the output, and its completion.
class RequestObject final : public FrameworkObject
{
public:
    RequestObject(WDFFILEOBJECT file, std::span<const std::byte> input, size_t outputLength);

    WDFFILEOBJECT file() const { return fileObject; }
    NTSTATUS retrieve(size_t length, size_t minimum, PVOID* buffer, size_t* bufferLength);
    NTSTATUS retrieveInput(size_t minimum, PVOID* buffer, size_t* length);
    NTSTATUS retrieveOutput(size_t minimum, PVOID* buffer, size_t* length);
    std::span<const std::byte> systemBuffer() const { return buffer; }

    // An overlapped caller's side: at completion the reply is copied to `output`, shown to the
    // reply hook, and the record's status, bytes and event are set.
    void setOverlapped(void* output, OVERLAPPED* record, DWORD ioControlCode);
    const OVERLAPPED* overlapped() const { return overlappedRecord; }

    void complete(NTSTATUS status, ULONG_PTR information);
    void waitCompleted();
    bool completed() const;
    NTSTATUS status() const;
    ULONG_PTR information() const;

private:
    const WDFFILEOBJECT fileObject;
    std::vector<std::byte> buffer;
    const size_t inputLength;
    const size_t outputLength;
    void* callerOutput = nullptr;
    OVERLAPPED* overlappedRecord = nullptr;
    DWORD overlappedCode = 0;
    mutable std::mutex lock;
    std::condition_variable done;
    bool isCompleted = false;
    NTSTATUS finalStatus = 0;
    ULONG_PTR finalInformation = 0;
};

// Hands what a DeviceIoControl gives back to the reply hook, if a test set one
// (sim::setIoControlReplyHook, DriverHost.cpp).
void showReply(DWORD ioControlCode, std::span<std::byte> reply);
// Completes the request and lets go of an overlapped one (see keepUntilCompleted).
void finishRequest(RequestObject& request, NTSTATUS status, ULONG_PTR information);
// An overlapped request lives until it is finished, past the call that sent it.
void keepUntilCompleted(std::shared_ptr<RequestObject> request);

// A manual queue: requests wait in it, oldest first, until retrieved, cancelled or purged.
class QueueObject final : public FrameworkObject
{
public:
    explicit QueueObject(const WDF_OBJECT_ATTRIBUTES* attributes);
    // Purges what still waits.
    ~QueueObject() override;

    NTSTATUS forward(RequestObject& request);
    // Null when none waits.
    RequestObject* retrieve();
    // Cancels every waiting request and refuses new ones until start.
    void purge();
    void start();
    bool cancel(WDFFILEOBJECT file, const OVERLAPPED* record);

private:
    std::mutex lock;
    std::deque<RequestObject*> waiting;
    bool accepting = true;
};

// The framework's file object of one handle, tied to its device.
class FileObject final : public FrameworkObject
{
public:
    explicit FileObject(std::shared_ptr<Device> device);
    Device& device() const { return *owner; }

private:
    const std::shared_ptr<Device> owner;
};

// A handle's object: CreateFileW on a device's interface path opens one. The driver's file
// cleanup runs once, when the last handle closes or the device goes first.
class InterfaceFile final : public KernelObject
{
public:
    explicit InterfaceFile(std::shared_ptr<Device> device);
    ~InterfaceFile() override;

    std::string_view kind() const override { return "device file"; }
    WDFFILEOBJECT fileObject() { return handleOf<WDFFILEOBJECT>(&object); }
    Device& device() const { return object.device(); }
    void cleanUp();

private:
    FileObject object;
    std::atomic<bool> cleanedUp{false};
};

} // namespace compat

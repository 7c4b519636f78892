// libusb's functions, answered by the fake bus. Results, statuses and the thread that runs the
// completions are libusb's; misuse that libusb leaves undefined (freeing a transfer in flight,
// dropping a device reference twice) stops the test program with a line on standard error.

#include "support/fakeusb/FakeUsbModel.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

using namespace Vonari::fakeusb;
using Vonari::FakeEndpoint;
using Vonari::FakeTabletSetup;

namespace {

// Does not return, and callers count on that: the code after a call goes on as if the state were
// valid.
[[noreturn]] void misuse(const char* what)
{
    std::fprintf(stderr, "fakeusb: %s\n", what);
    std::abort();
}

// A configuration descriptor and everything it points at, in one block that
// libusb_free_config_descriptor frees.
struct ConfigBlock
{
    // Capacities of the block's arrays. The fill functions cut a longer layout to fit and report
    // the reduced counts, so a reader that follows the counts stays inside the block.
    static constexpr size_t kInterfaces = 4;
    static constexpr size_t kSettings = 8;
    static constexpr size_t kEndpoints = 4;

    // Must stay the first member: callers are given its address, and libusb_free_config_descriptor
    // casts that address back to the block.
    libusb_config_descriptor config;
    libusb_interface interfaces[kInterfaces];
    libusb_interface_descriptor settings[kSettings];
    libusb_endpoint_descriptor endpoints[kSettings][kEndpoints];
};

// Writes one setting's endpoint array and links it in. The setting must have been cleared
// beforehand, since only its two endpoint fields are set here.
void fillEndpoints(libusb_interface_descriptor& setting, libusb_endpoint_descriptor* endpoints,
                   const InterfaceLayout& layout)
{
    const size_t count = std::min(layout.endpoints.size(), ConfigBlock::kEndpoints);
    setting.bNumEndpoints = uint8_t(count);
    setting.endpoint = endpoints;
    for (size_t e = 0; e < count; ++e) {
        libusb_endpoint_descriptor& endpoint = endpoints[e];
        endpoint = {};
        endpoint.bLength = LIBUSB_DT_ENDPOINT_SIZE;
        endpoint.bDescriptorType = LIBUSB_DT_ENDPOINT;
        endpoint.bEndpointAddress = layout.endpoints[e].address;
        endpoint.bmAttributes = layout.endpoints[e].attributes;
        endpoint.wMaxPacketSize = layout.endpoints[e].maxPacketSize;
    }
}

// Settings of one interface number that follow each other become its alternates.
void fillConfig(ConfigBlock& block, const Device& device)
{
    // The block comes uninitialised from new, so each part is cleared before it is filled. Parts
    // beyond the counts stay unset.
    block.config = {};
    block.config.bLength = LIBUSB_DT_CONFIG_SIZE;
    block.config.bDescriptorType = LIBUSB_DT_CONFIG;
    block.config.bConfigurationValue = 1;
    block.config.bmAttributes = 0x80;
    block.config.MaxPower = 250;
    block.config.interface = block.interfaces;
    const size_t settings = std::min(device.interfaces.size(), ConfigBlock::kSettings);
    size_t interfaces = 0;
    for (size_t i = 0; i < settings; ++i) {
        const InterfaceLayout& layout = device.interfaces[i];
        // Alternates must lie side by side because an interface is a pointer to its first setting
        // plus a count. Numbers 0, 0, 1 give two interfaces, the first with num_altsetting 2.
        const bool alternate = i > 0 && device.interfaces[i - 1].number == layout.number;
        if (!alternate) {
            // A further interface finds no room, so it and the settings after it are left out.
            if (interfaces == ConfigBlock::kInterfaces)
                break;
            block.interfaces[interfaces++] = {&block.settings[i], 0};
        }
        // The count starts at 0 for a new interface, so this line counts its first setting as well
        // as the alternates.
        ++block.interfaces[interfaces - 1].num_altsetting;
        libusb_interface_descriptor& setting = block.settings[i];
        setting = {};
        setting.bLength = LIBUSB_DT_INTERFACE_SIZE;
        setting.bDescriptorType = LIBUSB_DT_INTERFACE;
        setting.bInterfaceNumber = layout.number;
        setting.bAlternateSetting = layout.alternate;
        setting.bInterfaceClass = layout.interfaceClass;
        setting.bInterfaceSubClass = layout.subclass;
        setting.bInterfaceProtocol = layout.protocol;
        fillEndpoints(setting, block.endpoints[i], layout);
    }
    block.config.bNumInterfaces = uint8_t(interfaces);
}

// String descriptor indices of every fake device.
constexpr uint8_t kManufacturerString = 1;
constexpr uint8_t kProductString = 2;
constexpr uint8_t kSerialString = 3;

// The handle's claimed interface that has the endpoint, or null.
const InterfaceLayout* claimedInterfaceWith(const libusb_device_handle* handle, uint8_t address)
{
    const Device& device = *handle->device->model;
    // The whole address is compared, direction bit included, so 0x81 and 0x01 are different
    // endpoints. Callers hold the bus mutex, as `claimed` changes under it.
    for (int number : handle->claimed) {
        const InterfaceLayout* layout = device.findInterface(number);
        if (layout != nullptr
            && std::ranges::find(layout->endpoints, address, &EndpointLayout::address)
                   != layout->endpoints.end())
            return layout;
    }
    return nullptr;
}

// What a RAW_IO call meets before the driver answers it: the device gone, or an endpoint of no
// claimed interface. 0 when neither.
int rawIoObstacle(const libusb_device_handle* handle, uint8_t endpoint)
{
    // Presence comes first, so a device that has left gives LIBUSB_ERROR_NO_DEVICE even when the
    // endpoint was not claimed either.
    if (!handle->device->model->present)
        return LIBUSB_ERROR_NO_DEVICE;
    return claimedInterfaceWith(handle, endpoint) == nullptr ? LIBUSB_ERROR_NOT_FOUND : 0;
}

// The accessory requests: ACCESSORY_GET_PROTOCOL, ACCESSORY_SEND_STRING, ACCESSORY_START.
constexpr uint8_t kVendorIn = uint8_t(LIBUSB_ENDPOINT_IN) | uint8_t(LIBUSB_REQUEST_TYPE_VENDOR);
constexpr uint8_t kVendorOut = uint8_t(LIBUSB_ENDPOINT_OUT) | uint8_t(LIBUSB_REQUEST_TYPE_VENDOR);
constexpr uint8_t kGetProtocol = 51;
constexpr uint8_t kSendString = 52;
constexpr uint8_t kStart = 53;

// Answers one control request as the tablet would, with the caller holding the bus mutex. Like
// libusb, it returns the number of bytes moved or an error; a request the tablet does not know is
// a LIBUSB_ERROR_PIPE.
int accessoryRequest(Bus& bus, Tablet& tablet, uint8_t requestType, uint8_t request,
                     uint16_t index, unsigned char* data, uint16_t length)
{
    const FakeTabletSetup& setup = tablet.setup;
    // A negative version stands for a tablet that knows none of the accessory requests.
    if (setup.aoaVersion < 0)
        return LIBUSB_ERROR_PIPE;
    if (requestType == kVendorIn && request == kGetProtocol) {
        // The version goes out low byte first: 2 becomes 02 00. A caller with room for one byte
        // gets one, and the return value says so.
        const uint8_t version[2] = {uint8_t(setup.aoaVersion), uint8_t(setup.aoaVersion >> 8)};
        const uint16_t copied = std::min<uint16_t>(length, 2);
        std::memcpy(data, version, copied);
        return copied;
    }
    if (requestType == kVendorOut && request == kSendString) {
        if (index == setup.rejectString || data == nullptr)
            return LIBUSB_ERROR_PIPE;
        const char* text = reinterpret_cast<const char*>(data);
        // The text ends at its first NUL or at `length`, whichever comes first, so data without a
        // terminator is not read past its end. The return value still counts the full length, as a
        // transfer does.
        tablet.identity[index] = std::string(text, strnlen(text, length));
        return length;
    }
    if (requestType == kVendorOut && request == kStart) {
        if (setup.rejectStart)
            return LIBUSB_ERROR_PIPE;
        // The tablet leaves the bus before it can be enumerated again. Without returnsAtOnce
        // nothing here brings it back, so the caller sees a successful request and then no tablet
        // until something else enumerates it.
        ++tablet.starts;
        bus.leave(tablet);
        if (setup.returnsAtOnce)
            bus.enumerate(tablet, true, setup.returnsElsewhere ? setup.returnPort : setup.port);
        return 0;
    }
    return LIBUSB_ERROR_PIPE;
}

// One row of the table behind libusb_error_name and libusb_strerror. The strings are literals, so
// the pointers those calls hand out stay valid.
struct ErrorText
{
    int code;
    const char* name;
    const char* text;
};

constexpr ErrorText kErrors[] = {
    {LIBUSB_SUCCESS, "LIBUSB_SUCCESS", "Success"},
    {LIBUSB_ERROR_IO, "LIBUSB_ERROR_IO", "Input/Output Error"},
    {LIBUSB_ERROR_INVALID_PARAM, "LIBUSB_ERROR_INVALID_PARAM", "Invalid parameter"},
    {LIBUSB_ERROR_ACCESS, "LIBUSB_ERROR_ACCESS", "Access denied (insufficient permissions)"},
    {LIBUSB_ERROR_NO_DEVICE, "LIBUSB_ERROR_NO_DEVICE",
     "No such device (it may have been disconnected)"},
    {LIBUSB_ERROR_NOT_FOUND, "LIBUSB_ERROR_NOT_FOUND", "Entity not found"},
    {LIBUSB_ERROR_BUSY, "LIBUSB_ERROR_BUSY", "Resource busy"},
    {LIBUSB_ERROR_TIMEOUT, "LIBUSB_ERROR_TIMEOUT", "Operation timed out"},
    {LIBUSB_ERROR_OVERFLOW, "LIBUSB_ERROR_OVERFLOW", "Overflow"},
    {LIBUSB_ERROR_PIPE, "LIBUSB_ERROR_PIPE", "Pipe error"},
    {LIBUSB_ERROR_INTERRUPTED, "LIBUSB_ERROR_INTERRUPTED",
     "System call interrupted (perhaps due to signal)"},
    {LIBUSB_ERROR_NO_MEM, "LIBUSB_ERROR_NO_MEM", "Insufficient memory"},
    {LIBUSB_ERROR_NOT_SUPPORTED, "LIBUSB_ERROR_NOT_SUPPORTED",
     "Operation not supported or unimplemented on this platform"},
    {LIBUSB_ERROR_OTHER, "LIBUSB_ERROR_OTHER", "Other error"},
};

// Transfer statuses are named by the same call.
constexpr const char* kStatusNames[] = {
    "LIBUSB_TRANSFER_COMPLETED", "LIBUSB_TRANSFER_ERROR",     "LIBUSB_TRANSFER_TIMED_OUT",
    "LIBUSB_TRANSFER_CANCELLED", "LIBUSB_TRANSFER_STALL",     "LIBUSB_TRANSFER_NO_DEVICE",
    "LIBUSB_TRANSFER_OVERFLOW",
};

// Null for a code that is not in the table, which includes the positive transfer statuses.
const ErrorText* findError(int code)
{
    const auto found = std::ranges::find(kErrors, code, &ErrorText::code);
    return found != std::end(kErrors) ? found : nullptr;
}

} // namespace

int LIBUSB_CALL libusb_init(libusb_context** context)
{
    Bus* bus = Bus::current();
    // Without a current bus there is nothing to attach to. A null context, which asks libusb for
    // its default one, is refused as well.
    if (bus == nullptr || context == nullptr)
        return LIBUSB_ERROR_OTHER;
    std::lock_guard lock(bus->mutex);
    // Counted before the refusal is looked at, so refused attempts are counted too. A refusal
    // leaves *context untouched.
    ++bus->initCalls;
    if (bus->initRefusal != 0)
        return bus->initRefusal;
    *context = new libusb_context;
    (*context)->bus = bus;
    ++bus->liveContexts;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_exit(libusb_context* context)
{
    if (context == nullptr)
        return;
    Bus& bus = *context->bus;
    {
        std::lock_guard lock(bus.mutex);
        // A thread in libusb_handle_events_timeout_completed goes on using the context when its
        // wait or callback ends, so deleting it now would leave that thread a dangling pointer.
        if (context->eventHandlers > 0)
            misuse("libusb_exit while a thread handles events");
        bus.forget(context);
        --bus.liveContexts;
    }
    delete context;
}

int LIBUSB_CALL libusb_set_option(libusb_context*, enum libusb_option option, ...)
{
    // Accepts the log level without reading the variable argument, so the level given has no
    // effect.
    return option == LIBUSB_OPTION_LOG_LEVEL ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_SUPPORTED;
}

// The fake writes no log lines of its own.
void LIBUSB_CALL libusb_set_log_cb(libusb_context*, libusb_log_cb, int) {}

const struct libusb_version* LIBUSB_CALL libusb_get_version(void)
{
    static const libusb_version version{1, 0, 26, 0, "", "fakeusb"};
    return &version;
}

const char* LIBUSB_CALL libusb_error_name(int code)
{
    if (const ErrorText* error = findError(code))
        return error->name;
    // Status 0 never gets here, because findError has already named it LIBUSB_SUCCESS; 2 gives
    // LIBUSB_TRANSFER_TIMED_OUT.
    if (code > 0 && size_t(code) < std::size(kStatusNames))
        return kStatusNames[code];
    return "**UNKNOWN**";
}

const char* LIBUSB_CALL libusb_strerror(int code)
{
    const ErrorText* error = findError(code);
    return error != nullptr ? error->text : "Unknown error";
}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context* context, libusb_device*** list)
{
    Bus& bus = *context->bus;
    std::lock_guard lock(bus.mutex);
    if (bus.listRefusal != 0)
        return bus.listRefusal;
    std::vector<libusb_device*> present;
    for (const std::unique_ptr<Device>& device : bus.devices) {
        if (!device->present)
            continue;
        // Each context keeps one libusb_device per model device, so listing twice gives the same
        // pointer and one shared reference count.
        std::unique_ptr<libusb_device>& known = context->devices[device.get()];
        if (!known)
            known.reset(new libusb_device{context, device.get(), 0});
        // A new device starts at 0 references, so this one belongs to the list;
        // libusb_free_device_list drops it if asked to unreference.
        ++known->references;
        present.push_back(known.get());
    }
    *list = new libusb_device*[present.size() + 1];
    std::ranges::copy(present, *list);
    (*list)[present.size()] = nullptr;
    // One counter serves lists, configuration descriptors and transfers alike: each goes up when
    // handed out and down when freed.
    ++bus.unfreed;
    return ssize_t(present.size());
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int unreference)
{
    if (list == nullptr)
        return;
    // libusb_unref_device locks the bus mutex itself, so this loop runs before the mutex is taken
    // here.
    if (unreference) {
        for (libusb_device** device = list; *device != nullptr; ++device)
            libusb_unref_device(*device);
    }
    // The first device leads to the bus, and it can still be read after the loop because dropping
    // a reference deletes nothing. An empty list has no device to ask, so the current bus is used,
    // if there is one.
    if (list[0] != nullptr) {
        Bus& bus = *list[0]->context->bus;
        std::lock_guard lock(bus.mutex);
        --bus.unfreed;
    } else if (Bus* bus = Bus::current()) {
        std::lock_guard lock(bus->mutex);
        --bus->unfreed;
    }
    delete[] list;
}

libusb_device* LIBUSB_CALL libusb_ref_device(libusb_device* device)
{
    std::lock_guard lock(device->context->bus->mutex);
    ++device->references;
    return device;
}

void LIBUSB_CALL libusb_unref_device(libusb_device* device)
{
    if (device == nullptr)
        return;
    std::lock_guard lock(device->context->bus->mutex);
    // Reaching 0 is fine and frees nothing: the context's map owns the device. That is what lets
    // one drop too many be noticed here instead of touching freed memory.
    if (--device->references < 0)
        misuse("a device reference dropped twice");
}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* device,
                                             struct libusb_device_descriptor* descriptor)
{
    std::lock_guard lock(device->context->bus->mutex);
    const Device& model = *device->model;
    const FakeTabletSetup& setup = model.tablet->setup;
    // Presence is not checked: as with libusb's cached descriptor, a device that has left can
    // still be described.
    if (setup.descriptorError != 0)
        return setup.descriptorError;
    *descriptor = {};
    descriptor->bLength = LIBUSB_DT_DEVICE_SIZE;
    descriptor->bDescriptorType = LIBUSB_DT_DEVICE;
    descriptor->bcdUSB = setup.usbRelease;
    descriptor->bDeviceClass = setup.deviceClass;
    descriptor->bDeviceSubClass = setup.deviceSubclass;
    descriptor->bDeviceProtocol = setup.deviceProtocol;
    descriptor->bMaxPacketSize0 = 64;
    descriptor->idVendor = model.vendorId;
    descriptor->idProduct = model.productId;
    descriptor->bcdDevice = 0x0100;
    descriptor->iManufacturer = kManufacturerString;
    descriptor->iProduct = kProductString;
    // Index 0 tells the caller there is no such string, in step with
    // libusb_get_string_descriptor_ascii, which refuses the serial index when the serial is empty.
    descriptor->iSerialNumber = setup.serial.empty() ? 0 : kSerialString;
    descriptor->bNumConfigurations = 1;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_get_active_config_descriptor(libusb_device* device,
                                                    struct libusb_config_descriptor** config)
{
    Bus& bus = *device->context->bus;
    std::lock_guard lock(bus.mutex);
    if (!device->model->present)
        return LIBUSB_ERROR_NO_DEVICE;
    // An unconfigured device has no active configuration, which libusb reports as
    // LIBUSB_ERROR_NOT_FOUND.
    if (!device->model->tablet->setup.configured)
        return LIBUSB_ERROR_NOT_FOUND;
    auto* block = new ConfigBlock;
    fillConfig(*block, *device->model);
    *config = &block->config;
    ++bus.unfreed;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_free_config_descriptor(struct libusb_config_descriptor* config)
{
    if (config == nullptr)
        return;
    // The descriptor is the block's first member, so the two share an address.
    delete reinterpret_cast<ConfigBlock*>(config);
    // The descriptor has no link back to its context, so the counter is found through the current
    // bus; with none, the memory is freed and nothing is counted.
    if (Bus* bus = Bus::current()) {
        std::lock_guard lock(bus->mutex);
        --bus->unfreed;
    }
}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device* device)
{
    std::lock_guard lock(device->context->bus->mutex);
    return device->model->port.bus;
}

int LIBUSB_CALL libusb_get_port_numbers(libusb_device* device, uint8_t* ports, int length)
{
    std::lock_guard lock(device->context->bus->mutex);
    const std::vector<uint8_t>& path = device->model->port.ports;
    // Nothing is written unless the whole path fits: a path of three ports with room for two is an
    // overflow, not a shortened path.
    if (length < 0 || path.size() > size_t(length))
        return LIBUSB_ERROR_OVERFLOW;
    std::ranges::copy(path, ports);
    return int(path.size());
}

int LIBUSB_CALL libusb_open(libusb_device* device, libusb_device_handle** handle)
{
    Bus& bus = *device->context->bus;
    std::lock_guard lock(bus.mutex);
    if (!device->model->present)
        return LIBUSB_ERROR_NO_DEVICE;
    // Asked only for a device that is present, so an attempt on an absent one does not take a
    // scripted refusal.
    if (const int refused = device->model->tablet->openRefusal.take())
        return refused;
    // The handle holds a reference of its own, so the caller may free the device list while the
    // handle is open. libusb_close drops it.
    ++device->references;
    *handle = new libusb_device_handle{device, {}};
    ++bus.openHandles;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* handle)
{
    if (handle == nullptr)
        return;
    Bus& bus = *handle->device->context->bus;
    {
        std::lock_guard lock(bus.mutex);
        // Closing gives up whatever the handle still claims, so another handle can claim those
        // interfaces afterwards.
        for (int number : handle->claimed)
            --handle->device->model->claims[number];
        // Lowered directly because libusb_unref_device would lock the mutex that is already held
        // here.
        --handle->device->references;
        --bus.openHandles;
    }
    delete handle;
}

libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* handle)
{
    // No reference is added, as in libusb: the pointer is covered by the handle's own reference,
    // which ends with libusb_close.
    return handle->device;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* handle, int number)
{
    std::lock_guard lock(handle->device->context->bus->mutex);
    Device& device = *handle->device->model;
    if (!device.present)
        return LIBUSB_ERROR_NO_DEVICE;
    if (device.findInterface(number) == nullptr)
        return LIBUSB_ERROR_NOT_FOUND;
    // Claiming again through the same handle succeeds without counting, so a handle adds at most
    // one to claims[number], and one release undoes it.
    if (std::ranges::find(handle->claimed, number) != handle->claimed.end())
        return LIBUSB_SUCCESS;
    if (const int refused = device.tablet->claimRefusal.take())
        return refused;
    // The handle's own claim returned above, so a count here belongs to another handle.
    if (device.claims[number] > 0)
        return LIBUSB_ERROR_BUSY;
    ++device.claims[number];
    handle->claimed.push_back(number);
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* handle, int number)
{
    std::lock_guard lock(handle->device->context->bus->mutex);
    const auto claimed = std::ranges::find(handle->claimed, number);
    if (claimed == handle->claimed.end())
        return LIBUSB_ERROR_NOT_FOUND;
    // The claim is dropped before presence is looked at. Even when the device has left and the
    // call returns an error, libusb_close will not take the claim off a second time.
    handle->claimed.erase(claimed);
    Device& device = *handle->device->model;
    --device.claims[number];
    return device.present ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t index,
                                                   unsigned char* data, int length)
{
    std::lock_guard lock(handle->device->context->bus->mutex);
    const Device& device = *handle->device->model;
    if (!device.present)
        return LIBUSB_ERROR_NO_DEVICE;
    const std::string& serial = device.tablet->setup.serial;
    std::string text;
    if (index == kManufacturerString)
        text = "Fake Maker";
    else if (index == kProductString)
        text = "Fake Tablet";
    else if (index == kSerialString && !serial.empty())
        text = serial;
    else
        return LIBUSB_ERROR_PIPE;
    if (length <= 0)
        return LIBUSB_ERROR_INVALID_PARAM;
    // One byte is kept for the NUL, which the return value leaves out: "Fake Tablet" into 5 bytes
    // gives "Fake" and returns 4.
    const size_t copied = std::min(text.size(), size_t(length - 1));
    std::memcpy(data, text.data(), copied);
    data[copied] = 0;
    return int(copied);
}

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* handle, uint8_t requestType,
                                        uint8_t request, uint16_t value, uint16_t index,
                                        unsigned char* data, uint16_t length, unsigned int timeout)
{
    Bus& bus = *handle->device->context->bus;
    std::lock_guard lock(bus.mutex);
    Device& device = *handle->device->model;
    if (!device.present)
        return LIBUSB_ERROR_NO_DEVICE;
    Tablet& tablet = *device.tablet;
    // Recorded before it is answered, so refused and unknown requests are in the log too; requests
    // to an absent device are not. The timeout is only recorded, since the answer comes at once.
    tablet.controls.push_back({requestType, request, value, index, length, timeout});
    return accessoryRequest(bus, tablet, requestType, request, index, data, length);
}

// libusb's RAW_IO calls, newer than the <libusb.h> the tests may be built against, so declared
// by their definitions. The test program exports them (CMakeLists.txt): the code under test
// finds them at run time, as in a libusb that has them.
extern "C" {

int LIBUSB_CALL libusb_endpoint_supports_raw_io(libusb_device_handle* handle, uint8_t endpoint)
{
    std::lock_guard lock(handle->device->context->bus->mutex);
    if (const int obstacle = rawIoObstacle(handle, endpoint))
        return obstacle;
    // The tablet's value is returned as it stands. The two calls below take LIBUSB_SUCCESS, and
    // nothing else, to mean that RAW_IO is supported.
    return handle->device->model->tablet->rawIoSupport;
}

int LIBUSB_CALL libusb_endpoint_set_raw_io(libusb_device_handle* handle, uint8_t endpoint,
                                           int enable)
{
    std::lock_guard lock(handle->device->context->bus->mutex);
    if (const int obstacle = rawIoObstacle(handle, endpoint))
        return obstacle;
    Device& device = *handle->device->model;
    Tablet& tablet = *device.tablet;
    if (tablet.rawIoSupport != LIBUSB_SUCCESS)
        return LIBUSB_ERROR_NOT_SUPPORTED;
    if (const int refused = tablet.rawIoRefusal.take())
        return refused;
    // Removing the endpoint first keeps it in the list at most once: enabling twice leaves one
    // entry, and disabling one that was never enabled does nothing.
    std::erase(device.rawIoEndpoints, endpoint);
    if (enable != 0)
        device.rawIoEndpoints.push_back(endpoint);
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_get_max_raw_io_transfer_size(libusb_device_handle* handle,
                                                    uint8_t endpoint)
{
    std::lock_guard lock(handle->device->context->bus->mutex);
    if (const int obstacle = rawIoObstacle(handle, endpoint))
        return obstacle;
    const Tablet& tablet = *handle->device->model->tablet;
    // The size depends on support alone; RAW_IO need not have been switched on for the endpoint.
    return tablet.rawIoSupport == LIBUSB_SUCCESS ? tablet.maxRawIoTransferSize
                                                 : LIBUSB_ERROR_NOT_SUPPORTED;
}

} // extern "C"

struct libusb_transfer* LIBUSB_CALL libusb_alloc_transfer(int isoPackets)
{
    Bus* bus = Bus::current();
    if (bus != nullptr) {
        std::lock_guard lock(bus->mutex);
        // 0 refuses, a positive value counts down and a negative one sets no limit: with 2, two
        // allocations succeed and the third returns null.
        if (bus->allocationsLeft == 0)
            return nullptr;
        if (bus->allocationsLeft > 0)
            --bus->allocationsLeft;
    }
    // The isochronous packet descriptors follow the transfer directly, so their room is part of
    // its size. A negative count adds none.
    const size_t size = sizeof(libusb_transfer)
        + size_t(std::max(isoPackets, 0)) * sizeof(libusb_iso_packet_descriptor);
    // The fake's header and the transfer share one zeroed block, so headerOf and transferOf can
    // get from one to the other without a lookup.
    void* block = std::calloc(1, kTransferHeaderSpace + size);
    if (block == nullptr)
        return nullptr;
    auto* header = new (block) TransferHeader;
    libusb_transfer* transfer = transferOf(header);
    transfer->num_iso_packets = isoPackets;
    if (bus != nullptr) {
        std::lock_guard lock(bus->mutex);
        // Counted only once the block exists, so a failed calloc leaves the balance as it was.
        ++bus->unfreed;
    }
    return transfer;
}

void LIBUSB_CALL libusb_free_transfer(struct libusb_transfer* transfer)
{
    if (transfer == nullptr)
        return;
    TransferHeader* header = headerOf(transfer);
    if (Bus* bus = Bus::current()) {
        std::lock_guard lock(bus->mutex);
        // A queue is set while the transfer is pending and also while it is finished but waiting
        // for its callback; freeing it then would leave that queue pointing at freed memory.
        if (header->queue != nullptr)
            misuse("a transfer freed while in flight");
        --bus->unfreed;
    }
    // The header was built by placement new in calloc's memory, so its destructor is called by
    // hand and the block goes back through free. `header` is the start of that block.
    header->~TransferHeader();
    std::free(header);
}

int LIBUSB_CALL libusb_submit_transfer(struct libusb_transfer* transfer)
{
    libusb_device_handle* handle = transfer->dev_handle;
    if (handle == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    Bus& bus = *handle->device->context->bus;
    std::lock_guard lock(bus.mutex);
    TransferHeader* header = headerOf(transfer);
    // Still in a queue, which includes a finished transfer whose callback has not been run. The
    // event loop takes it out first, so a callback may submit its own transfer again.
    if (header->queue != nullptr)
        return LIBUSB_ERROR_BUSY;
    if (transfer->type != LIBUSB_TRANSFER_TYPE_BULK)
        return LIBUSB_ERROR_NOT_SUPPORTED;
    Device& device = *handle->device->model;
    if (!device.present)
        return LIBUSB_ERROR_NO_DEVICE;
    if (claimedInterfaceWith(handle, transfer->endpoint) == nullptr)
        return LIBUSB_ERROR_NOT_FOUND;
    Tablet& tablet = *device.tablet;
    const bool in = (transfer->endpoint & LIBUSB_ENDPOINT_IN) != 0;
    const FakeEndpoint endpoint = in ? FakeEndpoint::In : FakeEndpoint::Out;
    // Each direction has its own scripted refusal. It is asked after the checks above, so a
    // submission that fails one of those does not take it.
    if (const int refused = tablet.submitRefusal[int(endpoint)].take())
        return refused;
    header->context = handle->device->context;
    header->device = &device;
    // A timeout of 0 means no limit in libusb; the largest time point is one the clock does not
    // reach.
    header->deadline = transfer->timeout == 0
        ? Clock::time_point::max()
        : Clock::now() + std::chrono::milliseconds(transfer->timeout);
    if (in) {
        // Queued before feedReads runs, so that the call can already find this read.
        device.pendingIn.push(header);
        bus.feedReads(tablet);
    } else {
        // A write completes at once and in full. With holdWrites it stays pending until something
        // else completes it, such as a cancel.
        device.pendingOut.push(header);
        if (!tablet.holdWrites)
            bus.complete(header, LIBUSB_TRANSFER_COMPLETED, transfer->length);
    }
    // Wakes a thread waiting for events, which must work out its wait again: the new transfer may
    // be ready already or have an earlier deadline than the one it sleeps towards.
    bus.changed.notify_all();
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_cancel_transfer(struct libusb_transfer* transfer)
{
    libusb_device_handle* handle = transfer->dev_handle;
    if (handle == nullptr)
        return LIBUSB_ERROR_NOT_FOUND;
    std::lock_guard lock(handle->device->context->bus->mutex);
    TransferHeader* header = headerOf(transfer);
    // Only a transfer still on the wire can be cancelled; a finished one awaits its callback.
    if (header->queue == nullptr || header->queue == &header->context->completions)
        return LIBUSB_ERROR_NOT_FOUND;
    // Cancelling only finishes the transfer with that status. Its callback still comes from event
    // handling, so the caller must not free it before then.
    handle->device->context->bus->complete(header, LIBUSB_TRANSFER_CANCELLED, 0);
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context* context,
                                                       struct timeval* timeout, int* completed)
{
    Bus& bus = *context->bus;
    // Without a timeout the wait is limited to 60 seconds.
    const auto wait = timeout != nullptr
        ? std::chrono::seconds(timeout->tv_sec) + std::chrono::microseconds(timeout->tv_usec)
        : std::chrono::microseconds(std::chrono::seconds(60));
    const Clock::time_point deadline = Clock::now() + wait;
    std::unique_lock lock(bus.mutex);
    // Stays raised through the callbacks too; libusb_exit and libusb_event_handler_active read it.
    ++context->eventHandlers;
    while (true) {
        // Timeouts are handled before the completions are looked at, so one that is due now goes
        // out in this round. The returned time keeps the wait below from sleeping past the next
        // one.
        const Clock::time_point nextTimeout = bus.expire(context, Clock::now());
        // Ready completions come before the interrupt. If both are there, the interrupt is left
        // pending and ends the next call's wait instead.
        if (context->completions.head != nullptr)
            break;
        if (context->interruptPending) {
            // The interrupt stays pending until a round of event handling takes it.
            context->interruptPending = false;
            break;
        }
        if (completed != nullptr && *completed)
            break;
        if (Clock::now() >= deadline)
            break;
        // Gives up the mutex while it sleeps. Waking proves nothing by itself, since `changed`
        // serves several purposes, so the loop checks each condition again.
        bus.changed.wait_until(lock, std::min(deadline, nextTimeout));
    }
    // One round delivers every completion that is ready; the callbacks run without the lock,
    // so they may submit, cancel and free.
    while (TransferHeader* header = context->completions.pop()) {
        // The queue is asked again after each callback, so a transfer that completes during one is
        // delivered in this same round.
        libusb_transfer* transfer = transferOf(header);
        const bool out = (transfer->endpoint & LIBUSB_ENDPOINT_IN) == 0;
        // The tablet receives a write's bytes here, in delivery order and before the callback,
        // which may reuse or free the buffer. A write that was cancelled or timed out adds
        // nothing.
        if (out && transfer->status == LIBUSB_TRANSFER_COMPLETED && transfer->actual_length > 0) {
            std::vector<uint8_t>& received = header->device->tablet->fromHost;
            received.insert(received.end(), transfer->buffer,
                            transfer->buffer + transfer->actual_length);
        }
        // Both flags are copied now because the callback may free the transfer, and the header
        // goes with it.
        const bool freeAfter = (transfer->flags & LIBUSB_TRANSFER_FREE_TRANSFER) != 0;
        const bool scripted = header->scripted;
        bus.changed.notify_all();
        lock.unlock();
        transfer->callback(transfer);
        if (freeAfter)
            libusb_free_transfer(transfer);
        lock.lock();
        // Counted after the callback has returned, so whoever waits for this number also finds the
        // callback's effects in place.
        if (scripted) {
            ++bus.scriptedHandled;
            bus.changed.notify_all();
        }
    }
    --context->eventHandlers;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_interrupt_event_handler(libusb_context* context)
{
    std::lock_guard lock(context->bus->mutex);
    // The flag stays set when nobody is waiting, so an interrupt sent just before a thread starts
    // to wait is not lost.
    context->interruptPending = true;
    context->bus->changed.notify_all();
}

int LIBUSB_CALL libusb_event_handler_active(libusb_context* context)
{
    std::lock_guard lock(context->bus->mutex);
    // True during callbacks as well as during the wait. The answer can be out of date once the
    // lock is released.
    return context->eventHandlers > 0 ? 1 : 0;
}

#pragma once

// A USB bus for tests, behind libusb's own API: a test binary that links fakeusb instead of
// libusb gets these devices from libusb_get_device_list, and every transfer completion from
// libusb_handle_events* on whichever thread calls it. The test plays the tablets.

#include <libusb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Vonari {

namespace fakeusb {
struct Bus;
struct Tablet;
} // namespace fakeusb

// Where a device sits: its bus and the port numbers from the root port down.
struct FakePortPath
{
    uint8_t bus = 1;
    std::vector<uint8_t> ports{4};
};

// One endpoint of an interface setting.
struct FakeEndpointLayout
{
    uint8_t address = 0;
    uint16_t maxPacketSize = 512;
    uint8_t attributes = LIBUSB_TRANSFER_TYPE_BULK;
};

// One alternate setting of an interface with its endpoints (at most four).
struct FakeInterfaceLayout
{
    uint8_t number = 0;
    uint8_t interfaceClass = 0;
    uint8_t subclass = 0;
    uint8_t protocol = 0;
    std::vector<FakeEndpointLayout> endpoints{};
    uint8_t alternate = 0;
};

// A tablet (or any other device) as it comes out of the box.
struct FakeTabletSetup
{
    uint16_t vendorId = 0x04E8;
    uint16_t productId = 0x6860;
    std::string serial = "R52T30FAKE"; // empty: the device has no serial string
    FakePortPath port{};
    // The answer to ACCESSORY_GET_PROTOCOL; below 0 the request stalls, as on a device that
    // knows nothing of accessories.
    int aoaVersion = 2;
    // Plugged in already switched, as after a host that went away mid-session.
    bool inAccessoryMode = false;
    uint16_t accessoryProductId = 0x2D01;
    // An accessory-mode device without the accessory interface (only its debug interface).
    bool accessoryInterface = true;
    uint16_t maxPacketSize = 512;
    // Identity string index whose ACCESSORY_SEND_STRING stalls; -1 for none.
    int rejectString = -1;
    bool rejectStart = false;
    // After START the device leaves the bus at once; it comes back in accessory mode at once,
    // or only when the test calls returnInAccessoryMode (a tablet that never comes back is one
    // that is never told).
    bool returnsAtOnce = true;
    FakePortPath returnPort{}; // used when returnsElsewhere
    bool returnsElsewhere = false;
    // The device descriptor's class, subclass, protocol and USB release.
    uint8_t deviceClass = 0;
    uint8_t deviceSubclass = 0;
    uint8_t deviceProtocol = 0;
    uint16_t usbRelease = 0x0200;
    // In place of a tablet's interfaces in normal mode, as a device that is not a tablet has
    // them: at most four interfaces of eight settings, an interface's alternates one after the
    // other.
    std::vector<FakeInterfaceLayout> interfaces{};
    // False: the device has no active configuration (LIBUSB_ERROR_NOT_FOUND).
    bool configured = true;
    // libusb_get_device_descriptor fails with this code while it is not 0.
    int descriptorError = 0;
};

enum class FakeEndpoint
{
    In,  // tablet to host
    Out, // host to tablet
};

// One control request as the device saw it.
struct FakeControlRequest
{
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
    unsigned int timeout = 0;
};

// A tablet on the bus. Every call is thread safe and may come while an event thread runs.
class FakeTablet
{
public:
    static constexpr int kAlways = -1;

    bool present() const;
    bool inAccessoryMode() const;
    // The ids and interface settings of the current enumeration; nothing while off the bus.
    uint16_t vendorId() const;
    uint16_t productId() const;
    std::vector<FakeInterfaceLayout> interfaces() const;
    // The identity strings received, by string index, without their terminating zero.
    std::map<int, std::string> identity() const;
    int startRequests() const;
    std::vector<FakeControlRequest> controlRequests() const;
    bool interfaceClaimed(int interfaceNumber) const;

    // The next `times` calls fail with the libusb code; a code of 0 ends the refusals.
    void refuseOpens(int code, int times = kAlways);
    void refuseClaims(int code, int times = kAlways);
    void refuseSubmits(FakeEndpoint endpoint, int code, int times = kAlways);

    // The driver's RAW_IO, which a tablet does not offer until told: what
    // libusb_endpoint_supports_raw_io answers (LIBUSB_SUCCESS where the driver has it) and what
    // libusb_get_max_raw_io_transfer_size answers (a size, or a libusb code) where it has.
    void offerRawIo(int support, int maxTransferSize);
    // The next `times` calls of libusb_endpoint_set_raw_io fail with the libusb code.
    void refuseRawIo(int code, int times = kAlways);
    // The endpoints of the current enumeration that the host turned RAW_IO on for.
    std::vector<uint8_t> rawIoEndpoints() const;

    // Comes back in accessory mode after START (for a setup without returnsAtOnce).
    void returnInAccessoryMode();
    // Leaves the bus: transfers still pending complete with LIBUSB_TRANSFER_NO_DEVICE, and
    // every later call on its handles fails with LIBUSB_ERROR_NO_DEVICE.
    void unplug();
    // Plugged in again at its port, in normal mode.
    void plugIn();

    // One write of the tablet: fills the host's pending reads in order, the last one short;
    // what no read takes yet waits for the next one. Lost while the tablet is off the bus.
    void sendToHost(std::span<const uint8_t> bytes);
    // What the host's completed writes carried, taken out.
    std::vector<uint8_t> takeFromHost();
    // True once at least `count` bytes wait to be taken; false after the time.
    bool waitFromHost(size_t count, int milliseconds) const;

    // While held, the host's writes stay pending until finishPending or their timeout;
    // otherwise each completes in full as soon as it is submitted.
    void holdHostWrites(bool held);
    int pendingTransfers(FakeEndpoint endpoint) const;
    bool waitPending(FakeEndpoint endpoint, int count, int milliseconds) const;
    // Completes the oldest pending transfer of that endpoint with the status. actualLength -1
    // means all of it for a completed write and nothing otherwise; a completed write hands
    // that many bytes to the tablet. False when nothing was pending.
    bool finishPending(FakeEndpoint endpoint, libusb_transfer_status status,
                       int actualLength = -1);

private:
    friend class FakeUsbBus;
    FakeTablet(fakeusb::Bus& bus, fakeusb::Tablet& tablet);

    fakeusb::Bus& bus_;
    fakeusb::Tablet& tablet_;
};

// The bus that libusb calls reach while it exists; one at a time. Contexts must be gone
// before it is destroyed.
class FakeUsbBus
{
public:
    FakeUsbBus();
    ~FakeUsbBus();

    FakeUsbBus(const FakeUsbBus&) = delete;
    FakeUsbBus& operator=(const FakeUsbBus&) = delete;

    FakeTablet& plug(const FakeTabletSetup& setup = {});

    // libusb_init fails with the code while it is not 0.
    void refuseInit(int code);
    // libusb_get_device_list fails with the code while it is not 0.
    void refuseListing(int code);
    // libusb_alloc_transfer makes `count` more transfers, then fails; below 0 it never fails.
    void limitTransferAllocations(int count);

    // Completions that finishPending or unplug made whose callbacks have returned, counted
    // since the bus was made: a test's way to know that the code under test has handled one.
    int scriptedCompletionsHandled() const;
    bool waitScriptedCompletionsHandled(int count, int milliseconds) const;

    int initCalls() const;
    int liveContexts() const;
    int openHandles() const;
    // Device lists, configuration descriptors and transfers not yet freed.
    int unfreedAllocations() const;

private:
    std::unique_ptr<fakeusb::Bus> bus_;
    std::vector<std::unique_ptr<FakeTablet>> tablets_;
};

} // namespace Vonari

/*
 * Checks the fake USB bus from both sides: libusb calls play the host, while the FakeTablet
 * returned by plug() plays the device and shows what reached it. The early tests walk a tablet
 * through the switch to accessory mode and through refusals of single calls. The later ones start
 * from an opened, claimed accessory and run bulk transfers, whose callbacks run only while some
 * thread handles events. Completions and Echo are therefore guarded by a mutex and can be read
 * from another thread. In each test the bus is created before the libusb context, and the context
 * outlives the lists and handles made from it.
 */
#include "support/WaitUntil.h"
#include "support/fakeusb/FakeUsbBus.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <atomic>
#include <chrono>
#include <map>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

// The bus is reached only through libusb's own calls here, as the code under test reaches it.

constexpr uint8_t kVendorIn = 0xC0;
// The top bit of the request type is the direction: it is clear here, for data going to the
// device, and set in kVendorIn, for data coming back.
constexpr uint8_t kVendorOut = 0x40;

// Ties a libusb context to a scope. Declare it before the lists that use it, because locals are
// destroyed in reverse order and libusb_exit must come last.
struct Context
{
    Context() { EXPECT_EQ(libusb_init(&context), LIBUSB_SUCCESS); }
    ~Context() { libusb_exit(context); }
    libusb_context* context = nullptr;
};

// The device pointer is borrowed from the DeviceList that produced it and takes no reference of
// its own. Once that list is gone, it is good only while an open handle keeps the device alive.
struct Listed
{
    libusb_device* device;
    uint16_t vendorId;
    uint16_t productId;
    std::string portPath;
};

// The devices of one listing, with the list kept until the end of the test's scope.
class DeviceList
{
public:
    explicit DeviceList(libusb_context* context)
        : count_(libusb_get_device_list(context, &list_))
    {
    }
    // The 1 also drops the list's reference on each device, which is what ends the life of the
    // pointers in Listed.
    ~DeviceList() { libusb_free_device_list(list_, 1); }

    // Negative when the listing failed: the value is then the libusb error code itself, which
    // RefusalsLastAsLongAsAsked compares against.
    ssize_t count() const { return count_; }
    std::vector<Listed> devices() const
    {
        std::vector<Listed> result;
        // After a failed listing count_ is negative, so the loop does not run and the result is
        // empty.
        for (ssize_t i = 0; i < count_; ++i) {
            libusb_device_descriptor descriptor{};
            EXPECT_EQ(libusb_get_device_descriptor(list_[i], &descriptor), LIBUSB_SUCCESS);
            uint8_t ports[8];
            const int depth = libusb_get_port_numbers(list_[i], ports, 8);
            std::string path = std::to_string(libusb_get_bus_number(list_[i]));
            // Joins the ports from the root outwards: bus 1 with ports 4 and 2 gives "1-4.2". With
            // no ports, or an error from the port query, the path is just the bus number.
            for (int p = 0; p < depth; ++p)
                path += (p == 0 ? "-" : ".") + std::to_string(ports[p]);
            result.push_back({list_[i], descriptor.idVendor, descriptor.idProduct, path});
        }
        return result;
    }

private:
    // Must stay declared before count_. Members are initialised in this order, and count_'s
    // initialiser has libusb write the list here; the other way round, the nullptr would overwrite
    // it.
    libusb_device** list_ = nullptr;
    ssize_t count_ = 0;
};

// Sends one identity string as the accessory host does: with its terminating zero.
int sendString(libusb_device_handle* handle, uint16_t index, const std::string& text)
{
    std::vector<unsigned char> data(text.begin(), text.end());
    data.push_back(0);
    // On success this returns the number of bytes sent, zero included, so "0042" gives 5. The
    // string's number travels in the index field and the value field stays 0.
    return libusb_control_transfer(handle, kVendorOut, 52, 0, index, data.data(),
                                   uint16_t(data.size()), 1000);
}

// One way for the tablet to come back after START: at once or only when the test says so, and at
// its old port or at returnPort. accessoryPort is the path it must then be listed under.
struct SwitchCase
{
    const char* name;
    bool returnsAtOnce;
    bool returnsElsewhere;
    const char* accessoryPort;
};

class AccessorySwitch : public testing::TestWithParam<SwitchCase>
{
};

TEST_P(AccessorySwitch, TabletTakesTheIdentityAndComesBackInAccessoryMode)
{
    const SwitchCase& c = GetParam();
    FakeUsbBus bus;
    FakeTablet& tablet = bus.plug({.port = {1, {4, 2}},
                                   .returnsAtOnce = c.returnsAtOnce,
                                   .returnPort = {2, {1}},
                                   .returnsElsewhere = c.returnsElsewhere});
    // A second device that does not speak the accessory protocol. It must stall the version
    // request and remain listed while the tablet is away.
    bus.plug({.vendorId = 0x046D, .productId = 0xC52B, .serial = "", .port = {1, {3}},
              .aoaVersion = -1});
    // A string's position here is the index it is sent under, so the received map can be compared
    // by key.
    const std::vector<std::string> identity = {"Maker", "Model", "Described", "1.0",
                                               "https://example.invalid/", "0042"};
    {
        // This scope closes the context before the leak counts at the end of the test are read.
        Context usb;
        {
            // The list and handle of the first listing end with this block. The re-enumerated
            // tablet is looked up in a fresh list further down.
            DeviceList list(usb.context);
            const std::vector<Listed> devices = list.devices();
            ASSERT_EQ(devices.size(), 2u);
            EXPECT_EQ(devices[0].vendorId, 0x04E8);
            EXPECT_EQ(devices[0].portPath, "1-4.2");
            EXPECT_EQ(devices[1].portPath, "1-3");

            libusb_device_handle* mouse = nullptr;
            ASSERT_EQ(libusb_open(devices[1].device, &mouse), LIBUSB_SUCCESS);
            uint8_t version[2] = {};
            // A stalled control request is reported as LIBUSB_ERROR_PIPE.
            EXPECT_EQ(libusb_control_transfer(mouse, kVendorIn, 51, 0, 0, version, 2, 1000),
                      LIBUSB_ERROR_PIPE);
            libusb_close(mouse);

            libusb_device_handle* handle = nullptr;
            ASSERT_EQ(libusb_open(devices[0].device, &handle), LIBUSB_SUCCESS);
            EXPECT_EQ(libusb_control_transfer(handle, kVendorIn, 51, 0, 0, version, 2, 1000), 2);
            // The version arrives low byte first: bytes 2 and 0 make 2.
            EXPECT_EQ(version[0] | version[1] << 8, 2);
            for (uint16_t index = 0; index < identity.size(); ++index) {
                EXPECT_EQ(sendString(handle, index, identity[index]),
                          int(identity[index].size() + 1));
            }
            EXPECT_EQ(libusb_control_transfer(handle, kVendorOut, 53, 0, 0, nullptr, 0, 1000),
                      LIBUSB_SUCCESS);
            // The device that took START has left the bus.
            EXPECT_EQ(libusb_control_transfer(handle, kVendorIn, 51, 0, 0, version, 2, 1000),
                      LIBUSB_ERROR_NO_DEVICE);
            // The handle still has to be closed although its device has gone, or openHandles()
            // would not return to 0.
            libusb_close(handle);
        }
        EXPECT_EQ(tablet.startRequests(), 1);
        const std::map<int, std::string> received = tablet.identity();
        ASSERT_EQ(received.size(), identity.size());
        for (const auto& [index, text] : received)
            EXPECT_EQ(text, identity[size_t(index)]);
        const std::vector<FakeControlRequest> requests = tablet.controlRequests();
        // One version request, six strings and START make 8; the request sent after the tablet had
        // left is not recorded. Entry 0 is the version request, so entry 3 is the string with
        // index 2, "Described", with a length of 9 + 1.
        ASSERT_EQ(requests.size(), 8u);
        EXPECT_EQ(requests[3].index, 2);
        EXPECT_EQ(requests[3].length, identity[2].size() + 1);
        EXPECT_EQ(requests[3].timeout, 1000u);

        // In the WhenTold case the tablet stays away after START, leaving only the other device on
        // the bus until the test brings it back.
        if (!c.returnsAtOnce) {
            EXPECT_EQ(DeviceList(usb.context).count(), 1);
            EXPECT_FALSE(tablet.present());
            tablet.returnInAccessoryMode();
        }
        DeviceList list(usb.context);
        const std::vector<Listed> devices = list.devices();
        ASSERT_EQ(devices.size(), 2u);
        // The tablet was first in the earlier listing and is now second: it joins the end of the
        // list when it returns, even at the same port.
        EXPECT_EQ(devices[1].vendorId, 0x18D1);
        EXPECT_EQ(devices[1].productId, 0x2D01);
        EXPECT_EQ(devices[1].portPath, c.accessoryPort);
        EXPECT_TRUE(tablet.inAccessoryMode());
    }
    EXPECT_EQ(bus.liveContexts(), 0);
    EXPECT_EQ(bus.openHandles(), 0);
    EXPECT_EQ(bus.unfreedAllocations(), 0);
}

// The last argument names each case after its name field, so those names must be unique and made
// of letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    FakeUsbBus, AccessorySwitch,
    testing::Values(SwitchCase{"SamePort", true, false, "1-4.2"},
                    SwitchCase{"OtherPort", true, true, "2-1"},
                    SwitchCase{"WhenTold", false, false, "1-4.2"}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// Each tablet refuses a different step. A refused string is not stored, and a refused START
// neither counts as a start request nor changes the mode.
TEST(FakeUsbBus, RefusedIdentityOrStartLeavesTheTabletWhereItWas)
{
    FakeUsbBus bus;
    FakeTablet& picky = bus.plug({.port = {1, {1}}, .rejectString = 3});
    FakeTablet& stubborn = bus.plug({.port = {1, {2}}, .rejectStart = true});
    Context usb;
    DeviceList list(usb.context);
    const std::vector<Listed> devices = list.devices();
    ASSERT_EQ(devices.size(), 2u);
    libusb_device_handle* handle = nullptr;
    ASSERT_EQ(libusb_open(devices[0].device, &handle), LIBUSB_SUCCESS);
    EXPECT_GT(sendString(handle, 2, "kept"), 0);
    EXPECT_EQ(sendString(handle, 3, "refused"), LIBUSB_ERROR_PIPE);
    libusb_close(handle);
    ASSERT_EQ(libusb_open(devices[1].device, &handle), LIBUSB_SUCCESS);
    EXPECT_EQ(libusb_control_transfer(handle, kVendorOut, 53, 0, 0, nullptr, 0, 1000),
              LIBUSB_ERROR_PIPE);
    libusb_close(handle);
    EXPECT_EQ(picky.identity(), (std::map<int, std::string>{{2, "kept"}}));
    EXPECT_FALSE(stubborn.inAccessoryMode());
    EXPECT_EQ(stubborn.startRequests(), 0);
}

// Refusals come in two kinds: those given a count wear off after that many calls, while those
// without one last until they are set back to 0.
TEST(FakeUsbBus, RefusalsLastAsLongAsAsked)
{
    FakeUsbBus bus;
    FakeTablet& tablet = bus.plug({.serial = "", .inAccessoryMode = true});
    bus.refuseInit(LIBUSB_ERROR_NO_MEM);
    libusb_context* refused = nullptr;
    EXPECT_EQ(libusb_init(&refused), LIBUSB_ERROR_NO_MEM);
    bus.refuseInit(0);
    Context usb;
    // The refused call counts as well as the one made by Context.
    EXPECT_EQ(bus.initCalls(), 2);
    bus.refuseListing(LIBUSB_ERROR_IO);
    EXPECT_EQ(DeviceList(usb.context).count(), LIBUSB_ERROR_IO);
    bus.refuseListing(0);

    DeviceList list(usb.context);
    ASSERT_EQ(list.count(), 1);
    // The vector from devices() is a temporary, but the device pointer stays good because list
    // lives until the end of the test.
    libusb_device* device = list.devices()[0].device;
    libusb_device_descriptor descriptor{};
    libusb_get_device_descriptor(device, &descriptor);
    EXPECT_EQ(descriptor.iSerialNumber, 0);

    tablet.refuseOpens(LIBUSB_ERROR_ACCESS, 2);
    libusb_device_handle* handle = nullptr;
    EXPECT_EQ(libusb_open(device, &handle), LIBUSB_ERROR_ACCESS);
    EXPECT_EQ(libusb_open(device, &handle), LIBUSB_ERROR_ACCESS);
    ASSERT_EQ(libusb_open(device, &handle), LIBUSB_SUCCESS);

    tablet.refuseClaims(LIBUSB_ERROR_BUSY);
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(libusb_claim_interface(handle, 0), LIBUSB_ERROR_BUSY);
    tablet.refuseClaims(0);
    // The refusal has been lifted, so this error comes from the interface number, which the tablet
    // does not have.
    EXPECT_EQ(libusb_claim_interface(handle, 7), LIBUSB_ERROR_NOT_FOUND);
    ASSERT_EQ(libusb_claim_interface(handle, 0), LIBUSB_SUCCESS);
    EXPECT_TRUE(tablet.interfaceClaimed(0));

    tablet.refuseSubmits(FakeEndpoint::In, LIBUSB_ERROR_IO, 1);
    unsigned char buffer[64];
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    // A timeout of 0 means none, so with nothing sent by the tablet this read stays pending until
    // it is cancelled.
    libusb_fill_bulk_transfer(transfer, handle, 0x81, buffer, sizeof buffer,
                              [](libusb_transfer*) {}, nullptr, 0);
    // The single refusal is used up here. The second submit puts the transfer on the wire, and the
    // third fails because it is already there.
    EXPECT_EQ(libusb_submit_transfer(transfer), LIBUSB_ERROR_IO);
    EXPECT_EQ(libusb_submit_transfer(transfer), LIBUSB_SUCCESS);
    EXPECT_EQ(libusb_submit_transfer(transfer), LIBUSB_ERROR_BUSY);
    EXPECT_EQ(libusb_cancel_transfer(transfer), LIBUSB_SUCCESS);
    timeval zero{0, 0};
    // Cancelling only asks for the end of the transfer. This round, which does not wait, delivers
    // the cancellation; until then the transfer must not be freed.
    EXPECT_EQ(libusb_handle_events_timeout_completed(usb.context, &zero, nullptr), 0);
    libusb_free_transfer(transfer);

    // Closing releases what the handle claimed.
    libusb_close(handle);
    EXPECT_FALSE(tablet.interfaceClaimed(0));
}

// What the callbacks saw, in order.
struct Completion
{
    libusb_transfer_status status;
    int actualLength;
    // The thread the callback ran on, which must be the one handling events.
    std::thread::id thread;
};

// Collects the results of transfers that name record() as their callback and this object as their
// user_data. The object must outlive those transfers.
class Completions
{
public:
    static void LIBUSB_CALL record(libusb_transfer* transfer)
    {
        auto* self = static_cast<Completions*>(transfer->user_data);
        std::lock_guard lock(self->mutex_);
        self->seen_.push_back({transfer->status, transfer->actual_length,
                               std::this_thread::get_id()});
        self->changed_.notify_all();
    }

    // Runs rounds of event handling on this thread until `count` completions have arrived.
    bool handleUntil(libusb_context* context, size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // size() releases the mutex before the round starts. Holding it across the round would
        // deadlock, since record() takes the same mutex on this thread.
        while (size() < count) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            // Rounds are kept to 50 ms so that the five-second deadline is looked at again even
            // when nothing completes.
            timeval round{0, 50'000};
            libusb_handle_events_timeout_completed(context, &round, nullptr);
        }
        return true;
    }

    bool waitFor(size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return seen_.size() >= count; });
    }

    size_t size()
    {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }

    // Returns a copy, so the result stays valid when a later completion makes the vector grow. An
    // index that has not arrived yet throws.
    Completion at(size_t index)
    {
        std::lock_guard lock(mutex_);
        return seen_.at(index);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Completion> seen_;
};

// An accessory-mode tablet, opened with its accessory interface claimed.
class OpenAccessory : public testing::Test
{
protected:
    // Finds the endpoint addresses in the descriptors instead of assuming them. The list ends with
    // this function; from then on the open handle keeps the device alive.
    void SetUp() override
    {
        DeviceList list(usb.context);
        ASSERT_EQ(list.count(), 1);
        libusb_device* device = list.devices()[0].device;
        libusb_config_descriptor* config = nullptr;
        ASSERT_EQ(libusb_get_active_config_descriptor(device, &config), LIBUSB_SUCCESS);
        const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
        EXPECT_EQ(setting.bInterfaceClass, 0xFF);
        EXPECT_EQ(setting.bInterfaceSubClass, 0xFF);
        EXPECT_EQ(setting.bInterfaceProtocol, 0x00);
        ASSERT_EQ(setting.bNumEndpoints, 2);
        in = setting.endpoint[0].bEndpointAddress;
        // Relies on the order of the descriptor: the IN endpoint first, OUT second.
        out = setting.endpoint[1].bEndpointAddress;
        EXPECT_EQ(setting.endpoint[0].wMaxPacketSize, 1024);
        // setting points into config, so it must not be used after this line; in and out are
        // copies.
        libusb_free_config_descriptor(config);
        ASSERT_EQ(libusb_open(device, &handle), LIBUSB_SUCCESS);
        ASSERT_EQ(libusb_claim_interface(handle, 0), LIBUSB_SUCCESS);
    }

    // Runs before the members are destroyed, so transfers and handle are released while the
    // context still exists.
    void TearDown() override
    {
        for (libusb_transfer* transfer : transfers)
            libusb_free_transfer(transfer);
        libusb_close(handle);
    }

    // Queues a transfer that reports to completions. The fixture owns it and frees it in TearDown,
    // and its place in transfers is its order of submission. The buffer belongs to the caller and
    // must last until the transfer has completed.
    libusb_transfer* submit(uint8_t endpoint, unsigned char* buffer, int length,
                            unsigned int timeout = 0)
    {
        libusb_transfer* transfer = transfers.emplace_back(libusb_alloc_transfer(0));
        libusb_fill_bulk_transfer(transfer, handle, endpoint, buffer, length,
                                  &Completions::record, &completions, timeout);
        EXPECT_EQ(libusb_submit_transfer(transfer), LIBUSB_SUCCESS);
        return transfer;
    }

    // The order of these members matters: tablet is plugged into bus, so it comes after it, and
    // usb is destroyed before the bus it was opened on.
    FakeUsbBus bus;
    FakeTablet& tablet = bus.plug({.inAccessoryMode = true, .maxPacketSize = 1024});
    Context usb;
    libusb_device_handle* handle = nullptr;
    uint8_t in = 0;
    uint8_t out = 0;
    Completions completions;
    std::vector<libusb_transfer*> transfers;
};

TEST_F(OpenAccessory, CompletionsArriveOnlyInsideEventHandlingWithTheirStatus)
{
    // Keeps the OUT transfers pending, so that the test decides how each of them ends.
    tablet.holdHostWrites(true);
    unsigned char read[4][64];
    unsigned char written[3][100];
    for (auto& buffer : written)
        std::iota(buffer, buffer + 100, 0);
    // The reads become transfers[0] to [3] and the writes transfers[4] to [6]; the indexes used
    // below depend on this order.
    for (auto& buffer : read)
        submit(in, buffer, 64);
    for (auto& buffer : written)
        submit(out, buffer, 100);
    ASSERT_EQ(tablet.pendingTransfers(FakeEndpoint::In), 4);
    ASSERT_EQ(tablet.pendingTransfers(FakeEndpoint::Out), 3);

    struct Step
    {
        FakeEndpoint endpoint;
        libusb_transfer_status status;
        int actualLength;
        int expectedLength;
    };
    const Step steps[] = {
        {FakeEndpoint::Out, LIBUSB_TRANSFER_COMPLETED, 40, 40}, // a short write
        {FakeEndpoint::Out, LIBUSB_TRANSFER_STALL, -1, 0},
        {FakeEndpoint::In, LIBUSB_TRANSFER_ERROR, -1, 0},
        {FakeEndpoint::In, LIBUSB_TRANSFER_TIMED_OUT, -1, 0},
    };
    for (const Step& step : steps)
        ASSERT_TRUE(tablet.finishPending(step.endpoint, step.status, step.actualLength));
    // The transfers have been finished on the tablet's side, but no round of event handling has
    // run, so no callback has been called.
    EXPECT_EQ(completions.size(), 0u);
    EXPECT_EQ(tablet.takeFromHost().size(), 0u); // the bytes land with their completion

    ASSERT_TRUE(completions.handleUntil(usb.context, std::size(steps)));
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(completions.at(i).status, steps[i].status);
        EXPECT_EQ(completions.at(i).actualLength, steps[i].expectedLength);
        EXPECT_EQ(completions.at(i).thread, std::this_thread::get_id());
    }
    const std::vector<uint8_t> received = tablet.takeFromHost();
    ASSERT_EQ(received.size(), 40u);
    // The buffers count up from 0, so the last of the 40 bytes written is 39.
    EXPECT_EQ(received[39], 39);

    // Cancelled once; a second cancel finds nothing on the wire.
    EXPECT_EQ(libusb_cancel_transfer(transfers[2]), LIBUSB_SUCCESS);
    // The first cancel has already taken effect, even though its callback has not run yet.
    EXPECT_EQ(libusb_cancel_transfer(transfers[2]), LIBUSB_ERROR_NOT_FOUND);
    ASSERT_TRUE(completions.handleUntil(usb.context, 5));
    EXPECT_EQ(completions.at(4).status, LIBUSB_TRANSFER_CANCELLED);

    // A timeout expires by itself.
    unsigned char late[8];
    submit(in, late, 8, 20);
    ASSERT_TRUE(completions.handleUntil(usb.context, 6));
    EXPECT_EQ(completions.at(5).status, LIBUSB_TRANSFER_TIMED_OUT);

    // Unplugged: whatever is pending ends with NO_DEVICE, and nothing more goes on the wire.
    tablet.unplug();
    // Of seven transfers, four were finished by the steps and one was cancelled, which leaves one
    // read and one write. With the late read that timed out, six completions came before, so these
    // two are numbers 6 and 7, counted from 0.
    ASSERT_TRUE(completions.handleUntil(usb.context, 8));
    EXPECT_EQ(completions.at(6).status, LIBUSB_TRANSFER_NO_DEVICE);
    EXPECT_EQ(completions.at(7).status, LIBUSB_TRANSFER_NO_DEVICE);
    EXPECT_EQ(libusb_submit_transfer(transfers[0]), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(libusb_release_interface(handle, 0), LIBUSB_ERROR_NO_DEVICE);
}

// The host's side of an echo: every read is written back from its completion, on the event
// thread, and read again.
class Echo
{
public:
    Echo(libusb_device_handle* handle, uint8_t in, uint8_t out)
        : handle_(handle)
        , out_(out)
        , read_(libusb_alloc_transfer(0))
        , buffer_(65536)
    {
        libusb_fill_bulk_transfer(read_, handle, in, buffer_.data(), int(buffer_.size()),
                                  &Echo::onRead, this, 0);
    }
    // The read must have ended before this runs, because its callback uses this object and its
    // buffer. Call cancel(), then waitCancelled(), while a thread handles events.
    ~Echo() { libusb_free_transfer(read_); }

    int start() { return libusb_submit_transfer(read_); }
    int cancel() { return libusb_cancel_transfer(read_); }
    // cancel() only requests the end; this waits up to five seconds until onRead has seen it.
    bool waitCancelled()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return cancelled_; });
    }
    std::vector<std::thread::id> threads()
    {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    static void LIBUSB_CALL onRead(libusb_transfer* transfer)
    {
        auto* self = static_cast<Echo*>(transfer->user_data);
        std::lock_guard lock(self->mutex_);
        self->threads_.push_back(std::this_thread::get_id());
        // The cancelled read is not submitted again, which is what ends the echo.
        if (transfer->status == LIBUSB_TRANSFER_CANCELLED) {
            self->cancelled_ = true;
            self->changed_.notify_all();
            return;
        }
        // The bytes are copied because the read reuses its buffer while the write may still be
        // pending. When echoed_ grows, the inner vectors are moved and keep their storage, so
        // data() of earlier writes stays valid.
        std::vector<unsigned char>& copy = self->echoed_.emplace_back(
            transfer->buffer, transfer->buffer + transfer->actual_length);
        libusb_transfer* write = libusb_alloc_transfer(0);
        libusb_fill_bulk_transfer(write, self->handle_, self->out_, copy.data(), int(copy.size()),
                                  [](libusb_transfer*) {}, nullptr, 1000);
        // libusb frees the write after its callback, so no pointer to it is kept.
        write->flags = LIBUSB_TRANSFER_FREE_TRANSFER;
        EXPECT_EQ(libusb_submit_transfer(write), LIBUSB_SUCCESS);
        // The write was submitted before this, so the echoed pieces go out in the order in which
        // they were read.
        EXPECT_EQ(libusb_submit_transfer(transfer), LIBUSB_SUCCESS);
    }

    libusb_device_handle* handle_;
    uint8_t out_;
    libusb_transfer* read_;
    std::vector<unsigned char> buffer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<unsigned char>> echoed_;
    std::vector<std::thread::id> threads_;
    bool cancelled_ = false;
};

TEST_F(OpenAccessory, BulkEchoRunsOnTheEventThreadWhileTheTestPlaysTheTablet)
{
    std::atomic<bool> running{true};
    std::thread events([&] {
        while (running.load()) {
            timeval round{0, 100'000};
            libusb_handle_events_timeout_completed(usb.context, &round, nullptr);
        }
    });
    Echo echo(handle, in, out);
    ASSERT_EQ(echo.start(), LIBUSB_SUCCESS);

    // Two writes of the tablet: the larger one spans a full read and a short one.
    std::vector<uint8_t> small = {'p', 'i', 'n', 'g'};
    std::vector<uint8_t> large(100'000);
    // The byte values wrap from 255 to 0, so a lost or shifted piece would show in the comparison.
    std::iota(large.begin(), large.end(), uint8_t(7));
    tablet.sendToHost(small);
    tablet.sendToHost(large);
    std::vector<uint8_t> expected = small;
    expected.insert(expected.end(), large.begin(), large.end());
    ASSERT_TRUE(tablet.waitFromHost(expected.size(), 5000));
    EXPECT_EQ(tablet.takeFromHost(), expected);

    ASSERT_EQ(echo.cancel(), LIBUSB_SUCCESS);
    ASSERT_TRUE(echo.waitCancelled());
    const std::vector<std::thread::id> threads = echo.threads();
    // The reads bring 4, 65,536 and 34,464 bytes: the small write, then the large one split by the
    // 65,536-byte buffer.
    EXPECT_EQ(threads.size(), 4u); // three reads and the cancellation
    for (std::thread::id thread : threads)
        EXPECT_EQ(thread, events.get_id());

    // Interrupted, the event thread leaves its wait at once instead of sitting out its round.
    running.store(false);
    // Must follow the store: a thread woken earlier could still see running as true and wait
    // through another round.
    libusb_interrupt_event_handler(usb.context);
    events.join();
}

TEST(FakeUsbBus, InterruptStaysPendingUntilARoundTakesIt)
{
    FakeUsbBus bus;
    Context usb;
    timeval long_wait{30, 0};
    // No thread is waiting yet, so the interrupt has to be remembered. Otherwise the next call
    // would sit out its 30 seconds.
    libusb_interrupt_event_handler(usb.context);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(libusb_handle_events_timeout_completed(usb.context, &long_wait, nullptr), 0);

    // A thread already waiting is released too.
    std::future<int> waiting = std::async(std::launch::async, [&] {
        return libusb_handle_events_timeout_completed(usb.context, &long_wait, nullptr);
    });
    // Waits until the other thread is handling events, so that the second interrupt meets a
    // waiting thread and not, as the first did, an idle context.
    EXPECT_TRUE(waitUntil([&] { return libusb_event_handler_active(usb.context) != 0; }));
    libusb_interrupt_event_handler(usb.context);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 0);
    // Both rounds together must take under 10 seconds, while a single one left to run out would
    // take 30.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

} // namespace
} // namespace Vonari

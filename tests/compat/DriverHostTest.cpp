/*
 * Exercises a simulated driver host from both ends: a test driver is started inside the process,
 * and the test opens its interface path and sends it requests through the ordinary Windows file
 * calls. A handler installed with TestDriver::setIoHandler plays the driver's part and completes,
 * or queues, what DeviceIoControl sends; the test then checks the bytes, counts and error codes
 * the caller gets. Driver callbacks leave text entries that takeEvents hands over, which is how
 * order of cleanup is checked. The last tests cover framework objects, the event log and string
 * formatting without starting a device.
 */
#include "TestDriver.h"

#include "base/WideString.h"
#include "channel/IddChannel.h"

#include <cfgmgr32.h>
#include <fileapi.h>
#include <ioapiset.h>
#include <ntstatus.h>
#include <sim/DriverHost.h>
#include <sim/EventLog.h>
#include <strsafe.h>
#include <synchapi.h>
#include <winbase.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

// The driver host: a hosted driver's devices, the handles a program opens on their interfaces,
// and requests buffered as Windows buffers them.

namespace Vonari {
namespace {

// Starts one device per test and keeps its instance id and interface path. The I/O handler is
// state of TestDriver and not of the fixture, so it is emptied before and after each test to keep
// one test's lambda from serving another.
class DriverHost : public testing::Test
{
protected:
    void SetUp() override
    {
        TestDriver::setIoHandler({});
        // The handler is cleared before the start, so the device comes up without a leftover one.
        // If the start fails, the assertion ends SetUp before a path is looked up for it.
        const sim::StartedDevice started = sim::startDevice(TestDriver::entry);
        ASSERT_EQ(started.status, STATUS_SUCCESS);
        instanceId = started.instanceId;
        path = sim::interfacePathOf(instanceId);
        // Drains what the start itself recorded, so that tests can compare the event list exactly
        // with what they caused.
        TestDriver::takeEvents();
    }

    void TearDown() override { TestDriver::setIoHandler({}); }

    // Opens without FILE_FLAG_OVERLAPPED, so DeviceIoControl on this handle returns with the
    // request's final result. The caller owns the handle and has to close it; on failure it is
    // INVALID_HANDLE_VALUE, not null.
    HANDLE open() const
    {
        return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
    }

    // Completes every request with the status and information, after writing `reply` into
    // the output buffer.
    static void answerWith(NTSTATUS status, std::vector<std::byte> reply)
    {
        // Status and reply are captured by value because the handler is called after answerWith
        // has returned.
        TestDriver::setIoHandler([status, reply](WDFREQUEST request, size_t, size_t, ULONG) {
            PVOID output = nullptr;
            size_t length = 0;
            if (NT_SUCCESS(WdfRequestRetrieveOutputBuffer(request, reply.size(), &output, &length)))
                std::memcpy(output, reply.data(), reply.size());
            // The information is the reply's size whatever the status, so it is left to the host
            // to decide whether those bytes reach the caller. An empty reply gives 0.
            WdfRequestCompleteWithInformation(request, status, reply.size());
        });
    }

    std::u16string instanceId;
    std::u16string path;
};

// Copies the characters without a terminator, so "REPLY" becomes exactly 5 bytes.
std::vector<std::byte> bytesOf(std::string_view text)
{
    const auto* first = reinterpret_cast<const std::byte*>(text.data());
    return {first, first + text.size()};
}

TEST_F(DriverHost, OneSystemBufferHoldsTheInputAndTakesTheOutput)
{
    // The handler receives the output length before the input length. A failed ASSERT in it leaves
    // just the lambda, with the request not yet completed.
    TestDriver::setIoHandler([](WDFREQUEST request, size_t outputLength, size_t inputLength,
                                ULONG code) {
        EXPECT_EQ(code, ULONG(0x80002000));
        EXPECT_EQ(inputLength, 3u);
        EXPECT_EQ(outputLength, 8u);
        PVOID input = nullptr;
        PVOID output = nullptr;
        size_t inputBytes = 0;
        size_t outputBytes = 0;
        // Less than the minimum asked for is the framework's buffer error.
        EXPECT_EQ(WdfRequestRetrieveInputBuffer(request, 4, &input, &inputBytes),
                  STATUS_BUFFER_TOO_SMALL);
        ASSERT_EQ(WdfRequestRetrieveInputBuffer(request, 3, &input, &inputBytes), STATUS_SUCCESS);
        ASSERT_EQ(WdfRequestRetrieveOutputBuffer(request, 8, &output, &outputBytes),
                  STATUS_SUCCESS);
        // Both pointers name the same memory, so a driver has to read its input before writing any
        // output. The test keeps to that order: "abc" is compared first and overwritten
        // afterwards.
        EXPECT_EQ(input, output);
        EXPECT_EQ(inputBytes, 3u);
        EXPECT_EQ(outputBytes, 8u);
        EXPECT_EQ(std::memcmp(input, "abc", 3), 0);
        std::memcpy(output, "ABCDEFGH", 8);
        // The information value, 8, is what the caller finds in returned.
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, 8);
    });
    const HANDLE file = open();
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Written as single characters and not as a literal, so that sizeof is 3 with no terminator
    // counted.
    char input[3] = {'a', 'b', 'c'};
    char output[8] = {};
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(file, 0x80002000, input, sizeof input, output, sizeof output,
                                &returned, nullptr));
    EXPECT_EQ(returned, 8u);
    EXPECT_EQ(std::string(output, 8), "ABCDEFGH");
    CloseHandle(file);
}

TEST_F(DriverHost, AnEmptyBufferIsTheFrameworksBufferError)
{
    TestDriver::setIoHandler([](WDFREQUEST request, size_t, size_t, ULONG) {
        PVOID buffer = nullptr;
        // Even a minimum of 0 is refused when the buffer has no bytes, so a driver can't take
        // success for granted by asking for nothing.
        EXPECT_EQ(WdfRequestRetrieveInputBuffer(request, 0, &buffer, nullptr),
                  STATUS_BUFFER_TOO_SMALL);
        EXPECT_EQ(WdfRequestRetrieveOutputBuffer(request, 0, &buffer, nullptr),
                  STATUS_BUFFER_TOO_SMALL);
        EXPECT_NE(WdfRequestGetFileObject(request), nullptr);
        WdfRequestComplete(request, STATUS_SUCCESS);
    });
    const HANDLE file = open();
    // Starts at 1 so that the 0 checked below must have been written by the call.
    DWORD returned = 1;
    EXPECT_TRUE(DeviceIoControl(file, 0x80002004, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(returned, 0u);
    CloseHandle(file);
}

// A manual queue keeps overlapped requests until the driver takes them out, oldest first, or
// a cancel or a purge ends them; neither calls the driver, and closing the handle cancels
// nothing by itself.
TEST_F(DriverHost, AManualQueueKeepsOverlappedRequestsUntilTakenCancelledOrPurged)
{
    const WDFDEVICE device = sim::deviceObjectOf(instanceId);
    WDF_IO_QUEUE_CONFIG config;
    WDF_IO_QUEUE_CONFIG_INIT(&config, WdfIoQueueDispatchManual);
    WDFQUEUE queue = nullptr;
    // The config as initialized is refused for this device; the same config is accepted once
    // PowerManaged is switched off, which shows that this setting was the cause.
    EXPECT_EQ(WdfIoQueueCreate(device, &config, WDF_NO_OBJECT_ATTRIBUTES, &queue),
              STATUS_INVALID_PARAMETER); // power-managed
    config.PowerManaged = WdfFalse;
    ASSERT_EQ(WdfIoQueueCreate(device, &config, WDF_NO_OBJECT_ATTRIBUTES, &queue), STATUS_SUCCESS);
    // After a successful forward the handler returns without completing, and the request belongs
    // to the queue. Should forwarding fail, it must be completed here, or nothing would end it.
    TestDriver::setIoHandler([queue](WDFREQUEST request, size_t, size_t, ULONG) {
        const NTSTATUS status = WdfRequestForwardToIoQueue(request, queue);
        if (!NT_SUCCESS(status))
            WdfRequestComplete(request, status);
    });
    // The fixture's open() makes a synchronous handle, on which DeviceIoControl would wait for a
    // request that stays queued; this test needs calls that return while pending.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // These arrays must outlive the requests, since the records, events and reply buffers are
    // written at completion, which for the third comes after its file handle is closed.
    std::array<OVERLAPPED, 3> records{};
    std::array<uint32_t, 3> replies{};
    for (size_t i = 0; i < records.size(); ++i) {
        // Manual-reset and initially unsignalled, so a wait doesn't consume the signal and a later
        // GetOverlappedResult can still wait on the same event.
        records[i].hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        EXPECT_FALSE(DeviceIoControl(file, 0x80002014, nullptr, 0, &replies[i], 4, nullptr,
                                     &records[i]));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    }
    DWORD bytes = 9;
    // With FALSE the call doesn't wait, so a pending request shows up as ERROR_IO_INCOMPLETE.
    EXPECT_FALSE(GetOverlappedResult(file, &records[0], &bytes, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_INCOMPLETE));

    // The oldest one's output buffer is the driver's to write until it completes it.
    WDFREQUEST kept = nullptr;
    ASSERT_EQ(WdfIoQueueRetrieveNextRequest(queue, &kept), STATUS_SUCCESS);
    PVOID output = nullptr;
    ASSERT_EQ(WdfRequestRetrieveOutputBuffer(kept, 4, &output, nullptr), STATUS_SUCCESS);
    // Lowest byte first: 44 33 22 11 in memory reads as 0x11223344 on a little-endian machine. The
    // caller's reply is still 0 right after this, because the bytes are copied over on completion.
    std::memcpy(output, "\x44\x33\x22\x11", 4);
    EXPECT_EQ(replies[0], 0u);
    WdfRequestCompleteWithInformation(kept, STATUS_SUCCESS, 4);
    // A timeout of 0 demands that completion has already signalled the event, with no waiting.
    EXPECT_EQ(WaitForSingleObject(records[0].hEvent, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(GetOverlappedResult(file, &records[0], &bytes, TRUE));
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(replies[0], 0x11223344u);

    EXPECT_TRUE(CancelIoEx(file, &records[1]));
    EXPECT_EQ(WaitForSingleObject(records[1].hEvent, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(GetOverlappedResult(file, &records[1], &bytes, TRUE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_OPERATION_ABORTED));
    // The request has ended, so a second cancel finds nothing to act on and says ERROR_NOT_FOUND.
    EXPECT_FALSE(CancelIoEx(file, &records[1]));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_FOUND));

    // The third request is still queued here and stays pending after the close; it is the purge
    // below that aborts it.
    CloseHandle(file);
    EXPECT_FALSE(GetOverlappedResult(file, &records[2], &bytes, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_INCOMPLETE));
    WdfIoQueuePurgeSynchronously(queue);
    EXPECT_FALSE(GetOverlappedResult(file, &records[2], &bytes, TRUE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_OPERATION_ABORTED));
    // One entry, from the close, and none for the cancelled or purged requests.
    EXPECT_EQ(TestDriver::takeEvents(), std::vector<std::string>{"file cleanup"});

    // A purged queue takes requests again only once started.
    sim::Request late(nullptr, {}, 4);
    EXPECT_NE(WdfRequestForwardToIoQueue(late.handle(), queue), STATUS_SUCCESS);
    WdfIoQueueStart(queue);
    EXPECT_EQ(WdfRequestForwardToIoQueue(late.handle(), queue), STATUS_SUCCESS);
    EXPECT_FALSE(late.completed());
    WdfIoQueuePurgeSynchronously(queue);
    // The driver-side status of a purged request is STATUS_CANCELLED, which the overlapped caller
    // above saw as ERROR_OPERATION_ABORTED.
    EXPECT_EQ(late.status(), STATUS_CANCELLED);
    for (const OVERLAPPED& record : records)
        CloseHandle(record.hEvent);
}

// Successes and warnings carry their bytes back; errors carry none.
TEST_F(DriverHost, BytesComeBackForSuccessesAndWarningsOnly)
{
    struct Case
    {
        NTSTATUS status;
        BOOL result;
        DWORD error;
        bool copied;
    };
    // STATUS_DEVICE_BUSY is the telling row. It has warning severity, so NT_SUCCESS is false and
    // the call fails, yet the reply is copied; STATUS_INVALID_PARAMETER has error severity and
    // loses it.
    constexpr Case kCases[] = {
        {STATUS_SUCCESS, TRUE, ERROR_SUCCESS, true},
        {STATUS_DEVICE_BUSY, FALSE, ERROR_BUSY, true},
        {STATUS_INVALID_PARAMETER, FALSE, ERROR_INVALID_PARAMETER, false},
    };
    const HANDLE file = open();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.status);
        answerWith(c.status, bytesOf("REPLY"));
        // Clears what an earlier row or call left behind, so the success row can expect
        // ERROR_SUCCESS from GetLastError.
        SetLastError(ERROR_SUCCESS);
        std::array<char, 8> output;
        // The dots show which bytes were touched: a 5-byte reply leaves "REPLY..." and a withheld
        // one leaves eight dots. In the same way returned starts at 99, a value no row expects.
        output.fill('.');
        DWORD returned = 99;
        EXPECT_EQ(DeviceIoControl(file, 0x8000200C, nullptr, 0, output.data(), 8, &returned,
                                  nullptr),
                  c.result);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(returned, c.copied ? 5u : 0u);
        EXPECT_EQ(std::string(output.data(), 8), c.copied ? "REPLY..." : "........");
    }
    CloseHandle(file);
}

// The reply hook sees the bytes a synchronous request hands back, before the caller does, and
// may change them; the request's result stays the driver's.
TEST_F(DriverHost, TheReplyHookMayChangeWhatTheCallerGets)
{
    struct Seen
    {
        DWORD code;
        std::string bytes;
    };
    std::vector<Seen> seen;
    // The hook gets the reply as a writable span, so changing its first byte changes what lands in
    // the caller's buffer. Each call is recorded before the change, hence "REPLY" in seen but
    // "HEPLY" in the output.
    sim::setIoControlReplyHook([&](DWORD code, std::span<std::byte> reply) {
        seen.push_back({code, std::string(reinterpret_cast<const char*>(reply.data()),
                                          reply.size())});
        // A request that failed with an error arrives with an empty span, in which there is no
        // first byte to write.
        if (!reply.empty())
            reply[0] = std::byte{'H'};
    });
    const HANDLE file = open();
    std::array<char, 8> output;
    output.fill('.');
    DWORD returned = 0;
    answerWith(STATUS_DEVICE_BUSY, bytesOf("REPLY"));
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(DeviceIoControl(file, 0x8000200C, nullptr, 0, output.data(), 8, &returned,
                                 nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
    EXPECT_EQ(returned, 5u);
    EXPECT_EQ(std::string(output.data(), 8), "HEPLY...");

    answerWith(STATUS_INVALID_PARAMETER, bytesOf("REPLY"));
    EXPECT_FALSE(DeviceIoControl(file, 0x80002000, nullptr, 0, output.data(), 8, &returned,
                                 nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // The hook ran for the error too, with no bytes, so a hook may not assume that it has a reply
    // to look at.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].code, 0x8000200Cu);
    EXPECT_EQ(seen[0].bytes, "REPLY");
    EXPECT_EQ(seen[1].code, 0x80002000u);
    EXPECT_EQ(seen[1].bytes, "");
    CloseHandle(file);
}

// Ties the channel's status values to the Win32 codes a client reads from GetLastError, one row
// for each pair. The replies are empty, so the mapping is tested apart from the copying of bytes.
TEST_F(DriverHost, EveryChannelStatusReachesTheCallerAsItsWin32Error)
{
    struct Case
    {
        LONG status;
        DWORD error;
    };
    constexpr Case kCases[] = {
        {IddStatus::kDeviceBusy, ERROR_BUSY},
        {IddStatus::kInfoLengthMismatch, ERROR_BAD_LENGTH},
        {IddStatus::kInvalidParameter, ERROR_INVALID_PARAMETER},
        {IddStatus::kInvalidDeviceRequest, ERROR_INVALID_FUNCTION},
        {IddStatus::kAccessDenied, ERROR_ACCESS_DENIED},
        {IddStatus::kRevisionMismatch, ERROR_REVISION_MISMATCH},
        {IddStatus::kDeviceNotReady, ERROR_NOT_READY},
        {IddStatus::kInvalidDeviceState, ERROR_BAD_COMMAND},
    };
    const HANDLE file = open();
    DWORD returned = 0;
    char output[4];
    // The success case comes first, to show that the same call works when the status allows it.
    answerWith(IddStatus::kSuccess, {});
    EXPECT_TRUE(DeviceIoControl(file, 0x8000200C, nullptr, 0, output, 4, &returned, nullptr));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.status);
        answerWith(c.status, {});
        EXPECT_FALSE(
            DeviceIoControl(file, 0x8000200C, nullptr, 0, output, 4, &returned, nullptr));
        EXPECT_EQ(GetLastError(), c.error);
    }
    CloseHandle(file);
}

TEST_F(DriverHost, ClosingTheHandleCleansItsFileUp)
{
    const HANDLE file = open();
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Opening records nothing, so the entry found after the close comes from the close.
    EXPECT_TRUE(TestDriver::takeEvents().empty());
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(TestDriver::takeEvents(), std::vector<std::string>{"file cleanup"});
}

TEST_F(DriverHost, RemovalCleansUpOpenFilesThenTheDeviceAndItsInterfaceLeaves)
{
    const HANDLE first = open();
    const HANDLE second = open();
    // Removes the device while two handles are open. The expected events put both file cleanups
    // before the device's, so the driver can still use its device while it tidies up a file.
    sim::removeStartedDevice(instanceId);
    EXPECT_EQ(TestDriver::takeEvents(),
              (std::vector<std::string>{"file cleanup", "file cleanup", "device cleanup"}));
    EXPECT_TRUE(sim::startedDevices().empty());

    GUID interfaceClass = TestDriver::kTestInterface;
    ULONG present = 0;
    ULONG all = 0;
    ASSERT_EQ(CM_Get_Device_Interface_List_SizeW(&present, &interfaceClass, nullptr,
                                                 CM_GET_DEVICE_INTERFACE_LIST_PRESENT),
              CR_SUCCESS);
    ASSERT_EQ(CM_Get_Device_Interface_List_SizeW(&all, &interfaceClass, nullptr,
                                                 CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES),
              CR_SUCCESS);
    // Sizes count characters in a list of zero-terminated strings closed by one more zero. An
    // empty list is 1; the full list still holds the removed device's path, giving its length + 1
    // + 1.
    EXPECT_EQ(present, 1u); // its closing 0 alone
    EXPECT_EQ(all, path.size() + 2);
    EXPECT_EQ(open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

    // The framework fails requests to a removed device with STATUS_INVALID_DEVICE_STATE.
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(first, 0x8000200C, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_COMMAND));
    // The program still has to close its handles after the removal, but their cleanup has already
    // run, so no further event may appear.
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(TestDriver::takeEvents().empty());
}

TEST_F(DriverHost, APathNoDeviceRegisteredOpensNothing)
{
    EXPECT_EQ(CreateFileW(W("\\\\?\\ROOT#DISPLAY#9999#{none}"), GENERIC_READ, 0, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

// Adapter creation is counted per device: the start in SetUp made the first, and entering D0 makes
// the second. The picked status is reported in the adapter's own event, while enterD0 and
// startDevice still return STATUS_SUCCESS.
TEST_F(DriverHost, TheAdapterFinishesWithTheStatusPickedAndEachD0EntryStartsOne)
{
    EXPECT_EQ(sim::adaptersMade(instanceId), 1u);
    sim::setAdapterInitStatus(STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(sim::enterD0(instanceId), STATUS_SUCCESS);
    EXPECT_EQ(sim::adaptersMade(instanceId), 2u);
    EXPECT_EQ(TestDriver::takeEvents(),
              std::vector<std::string>{"adapter finished 0xC00000A3"});
    // The start's own adapter finished with success.
    const sim::StartedDevice second = sim::startDevice(TestDriver::entry);
    EXPECT_EQ(second.status, STATUS_SUCCESS);
    EXPECT_EQ(TestDriver::takeEvents(),
              std::vector<std::string>{"adapter finished 0xC00000A3"});
}

// A context type for framework objects. The macro after it generates WdfObjectGet_Counter, the
// accessor used below.
struct Counter
{
    int value;
};
WDF_DECLARE_CONTEXT_TYPE(Counter);

// Has the same layout as Counter on purpose, so a null from its accessor shows that contexts are
// told apart by type and not by size.
struct Other
{
    int value;
};
WDF_DECLARE_CONTEXT_TYPE(Other);

// Lives outside the test because the cleanup callback is a plain function and can't capture a
// local. The test sets it to 0 before use.
int cleanups = 0;

// Also checks that the context can still be reached while the cleanup callback runs.
void countCleanup(WDFOBJECT object)
{
    EXPECT_NE(WdfObjectGet_Counter(object), nullptr);
    ++cleanups;
}

TEST(FrameworkObjects, AContextIsZeroedAndTypedAndTheCleanupRunsOnceOnDeletion)
{
    cleanups = 0;
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, Counter);
    attributes.EvtCleanupCallback = countCleanup;
    WDFOBJECT object = nullptr;
    ASSERT_EQ(WdfObjectCreate(&attributes, &object), STATUS_SUCCESS);
    ASSERT_NE(WdfObjectGet_Counter(object), nullptr);
    EXPECT_EQ(WdfObjectGet_Counter(object)->value, 0);
    EXPECT_EQ(WdfObjectGet_Other(object), nullptr);
    WDFOBJECT plain = nullptr;
    ASSERT_EQ(WdfObjectCreate(WDF_NO_OBJECT_ATTRIBUTES, &plain), STATUS_SUCCESS);
    EXPECT_EQ(WdfObjectGet_Counter(plain), nullptr);
    // The plain object was made without attributes, so deleting it must not reach the callback;
    // the count stays 0 until the other object goes.
    WdfObjectDelete(plain);
    EXPECT_EQ(cleanups, 0);
    WdfObjectDelete(object);
    EXPECT_EQ(cleanups, 1);
}

TEST(EventLog, AnEntryIsKeptWithItsSourceAndTheSourceIsLetGo)
{
    const HANDLE source = RegisterEventSourceW(nullptr, W("Tester"));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(sim::openEventSources(), 1u);
    const WCHAR* strings[] = {W("one")};
    // Reports one string under event id 7. The entry is read back after the source is closed, so
    // the log must hold its own record and not depend on the open handle.
    EXPECT_TRUE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 7, nullptr, 1, 0, strings, nullptr));
    EXPECT_TRUE(DeregisterEventSource(source));
    EXPECT_EQ(sim::openEventSources(), 0u);
    const std::vector<sim::EventLogEntry> log = sim::eventLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].source, u"Tester");
    EXPECT_EQ(log[0].type, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(log[0].eventId, 7u);
    EXPECT_EQ(log[0].strings, std::vector<std::u16string>{u"one"});
    // The handle was already given back, so a second deregistration is expected to fail.
    EXPECT_FALSE(DeregisterEventSource(source));
}

TEST(StringFormat, NarrowTextAndPaddedHexadecimalFitOrAreCut)
{
    WCHAR text[32];
    // %hs takes narrow text although the format is wide, and %08lX pads A3 with zeros to eight
    // upper-case digits.
    EXPECT_EQ(StringCchPrintfW(text, 32, W("%hs failed with 0x%08lX"), "Call", ULONG(0xA3)), S_OK);
    EXPECT_EQ(std::u16string(text), u"Call failed with 0x000000A3");
    EXPECT_EQ(StringCchPrintfW(text, 32, W("%lx%%"), ULONG(0xC0000184)), S_OK);
    EXPECT_EQ(std::u16string(text), u"c0000184%");
    // Cut to the room with its terminator, and said so.
    EXPECT_EQ(StringCchPrintfW(text, 5, W("%hs"), "truncated"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(text), u"trun");
    // A plain %d is refused as an invalid parameter, unlike the conversions used above.
    EXPECT_EQ(StringCchPrintfW(text, 32, W("%d"), 1), STRSAFE_E_INVALID_PARAMETER);
}

} // namespace
} // namespace Vonari

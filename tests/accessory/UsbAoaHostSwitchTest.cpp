#include "AccessoryHostFixture.h"
#include "AccessoryIdentityScope.h"

#include "support/WaitUntil.h"
#include "usb/UsbAccessoryCandidates.h"
#include "usb/UsbFormat.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace Vonari {
namespace {

using State = UsbStatus::State;

auto fields(const FakeControlRequest& request)
{
    return std::make_tuple(int(request.requestType), int(request.request), int(request.value),
                           int(request.index), int(request.length), int(request.timeout));
}

// The whole road: the tablet is asked for its protocol, told who this computer is, switched,
// and opened at its port 100 ms later, when it is back in accessory mode; the pipe it gets
// carries bytes both ways.
TEST_F(AccessoryHostTest, SwitchesATabletAndOpensItWhereItComesBack)
{
    UsbLogLevelScope level(1);
    FakeTablet& tablet = bus.plug();
    const CapturedStreams streams = captureStreams([&] {
        startHost();
        EXPECT_EQ(tablet.startRequests(), 1);
        EXPECT_EQ(events.pipeCount(), 0u);
        advance(UsbAoaHost::kPromptDelay);
        ASSERT_TRUE(events.waitPipes(1));
    });
    EXPECT_EQ(streams.out, "[usb] state: starting\n"
                           "[usb] state: probing\n"
                           "[usb] 0x04E8:0x6860 speaks AOA version 2\n"
                           "[usb] state: switching\n"
                           "[usb] accessory identity: this computer is \"Brevane Link\"\n"
                           "[usb] accessory identity: known on the network as \"0001\"\n"
                           "[usb] state: waiting-reenum\n"
                           "[usb] switch requested; waiting for the accessory device at 1-4\n"
                           "[usb] state: opening\n"
                           "[usb] state: ready\n"
                           "[usb] accessory open: 0x18D1:0x2D01 serial R52T30FAKE\n");
    EXPECT_EQ(events.states(),
              (std::vector<int>{State::Starting, State::Probing, State::Switching,
                                State::WaitingReenum, State::Opening, State::Ready}));

    const std::map<int, std::string> identity = {
        {0, "Brevane"}, {1, "Vonari"},           {2, "Brevane Link"},
        {3, "26.8.14"}, {4, "https://brevane.com"}, {5, "0001"},
    };
    EXPECT_EQ(tablet.identity(), identity);
    const std::vector<FakeControlRequest> requests = tablet.controlRequests();
    ASSERT_EQ(requests.size(), 8u);
    EXPECT_EQ(fields(requests[0]), std::make_tuple(0xC0, 51, 0, 0, 2, 1000));
    for (int index = 0; index < 6; ++index) {
        EXPECT_EQ(fields(requests[size_t(1 + index)]),
                  std::make_tuple(0x40, 52, 0, index, int(identity.at(index).size()) + 1, 1000));
    }
    EXPECT_EQ(fields(requests[7]), std::make_tuple(0x40, 53, 0, 0, 0, 1000));

    const UsbStatus status = host.status();
    EXPECT_EQ(status.state, State::Ready);
    EXPECT_EQ(status.fault, UsbStatus::NoFault);
    EXPECT_EQ(status.vid, 0x18D1);
    EXPECT_EQ(status.pid, 0x2D01);
    EXPECT_EQ(status.serial, "R52T30FAKE");
    EXPECT_EQ(status.detail, "");

    // Handed on unstarted, with the accessory interface claimed for it.
    const std::shared_ptr<UsbAoaPipe> pipe = events.pipe(0);
    EXPECT_FALSE(pipe->isOpen());
    EXPECT_TRUE(tablet.interfaceClaimed(0));
    ASSERT_TRUE(pipe->start());
    const uint8_t fromTablet[] = {1, 2, 3};
    tablet.sendToHost(fromTablet);
    EXPECT_TRUE(waitUntil([&] { return pipe->bytesAvailable() == 3; }));
    const uint8_t toTablet[] = {9, 8};
    EXPECT_EQ(pipe->write(toTablet, 2), 2);
    ASSERT_TRUE(tablet.waitFromHost(2, 5000));
    EXPECT_EQ(tablet.takeFromHost(), (std::vector<uint8_t>{9, 8}));
}

struct IdentityCase
{
    const char* name;
    std::string description;
    std::string serial;
    std::string sentDescription;
    std::string sentSerial;
};

class IdentityCases : public AccessoryHostTest, public testing::WithParamInterface<IdentityCase>
{
};

// What main stored is sent as it is; nothing stored sends the product's own defaults.
TEST_P(IdentityCases, SendsTheMachinesNamesOrTheDefaults)
{
    const IdentityCase& c = GetParam();
    const AccessoryIdentityScope identity(c.description, c.serial);
    UsbLogLevelScope level(1);
    FakeTablet& tablet = bus.plug();
    const CapturedStreams streams = captureStreams([&] { startHost(); });
    EXPECT_EQ(tablet.identity().at(2), c.sentDescription);
    EXPECT_EQ(tablet.identity().at(5), c.sentSerial);
    EXPECT_EQ(occurrences(streams.out, "[usb] accessory identity: this computer is \""
                                           + c.sentDescription + "\"\n"),
              1u);
    EXPECT_EQ(occurrences(streams.out, "[usb] accessory identity: known on the network as \""
                                           + c.sentSerial + "\"\n"),
              1u);
}

INSTANTIATE_TEST_SUITE_P(
    UsbAoaHostTest, IdentityCases,
    testing::Values(IdentityCase{"Set", "Studio PC \xC3\xA9t\xC3\xA9", "studio pc 2",
                                 "Studio PC \xC3\xA9t\xC3\xA9", "studio pc 2"},
                    IdentityCase{"Empty", "", "", "Brevane Link", "0001"}),
    [](const testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.name); });

// Every listed vendor's device is asked, at every step, whether it speaks the accessory
// protocol; devices of other vendors and the audio-only accessory products are left alone.
TEST_F(AccessoryHostTest, ProbesTheListedVendorsAtEveryStepAndNothingElse)
{
    std::vector<FakeTablet*> listed;
    uint8_t port = 1;
    for (const uint16_t vendor : accessoryVendorIds) {
        listed.push_back(&bus.plug({.vendorId = vendor, .port = {1, {port++}}, .aoaVersion = -1}));
    }
    FakeTablet& other = bus.plug({.vendorId = 0x1234, .port = {1, {port++}}});
    FakeTablet& audio = bus.plug(
        {.port = {1, {port++}}, .inAccessoryMode = true, .accessoryProductId = 0x2D04});

    startHost();
    for (const FakeTablet* tablet : listed)
        EXPECT_EQ(tablet->controlRequests().size(), 1u);
    advance(UsbAoaHost::kIdleDelay);
    for (const FakeTablet* tablet : listed) {
        const std::vector<FakeControlRequest> requests = tablet->controlRequests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].request, 51);
    }
    EXPECT_TRUE(other.controlRequests().empty());
    EXPECT_TRUE(audio.controlRequests().empty());
    EXPECT_EQ(events.pipeCount(), 0u);
    EXPECT_EQ(bus.openHandles(), 0);
    // Probing and back, once a step; nothing of it is a fault.
    EXPECT_EQ(events.states(), (std::vector<int>{State::Starting, State::Probing, State::Searching,
                                                 State::Probing, State::Searching}));
}

struct AnswerCase
{
    const char* name;
    int aoaVersion;
    const char* line;
};

class UnusableAnswers : public AccessoryHostTest, public testing::WithParamInterface<AnswerCase>
{
};

TEST_P(UnusableAnswers, AreSkippedWithoutAFault)
{
    const AnswerCase& c = GetParam();
    UsbLogLevelScope level(2);
    FakeTablet& tablet = bus.plug({.aoaVersion = c.aoaVersion});
    const CapturedStreams streams = captureStreams([&] { startHost(); });
    EXPECT_EQ(occurrences(streams.out, std::string("[usb] debug: ") + c.line + "\n"), 1u);
    EXPECT_EQ(tablet.controlRequests().size(), 1u);
    EXPECT_EQ(tablet.startRequests(), 0);
    EXPECT_TRUE(events.faults().empty());
    EXPECT_EQ(host.status().state, State::Searching);
}

INSTANTIATE_TEST_SUITE_P(
    UsbAoaHostTest, UnusableAnswers,
    testing::Values(AnswerCase{"Stalls", -1, "0x04E8:0x6860 did not answer the AOA version request"},
                    AnswerCase{"VersionZero", 0,
                               "0x04E8:0x6860 reports AOA version 0, which is not usable"}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

struct RefusalCase
{
    const char* name;
    FakeTabletSetup setup;
    int openRefusal; // 0: opens
    UsbStatus::Fault fault;
    std::string detail;
    const char* line; // the line that says why, besides the fault's own
};

class SwitchRefusals : public AccessoryHostTest, public testing::WithParamInterface<RefusalCase>
{
};

// A refused switch publishes its fault, ends the step searching and is tried again at the next
// step, 2 seconds on; its lines are printed once while nothing changes.
TEST_P(SwitchRefusals, PublishTheFaultAndTryAgainAtTheNextStep)
{
    const RefusalCase& c = GetParam();
    UsbLogLevelScope level(1);
    FakeTablet& tablet = bus.plug(c.setup);
    if (c.openRefusal != 0)
        tablet.refuseOpens(c.openRefusal);
    const CapturedStreams streams = captureStreams([&] {
        startHost();
        advance(UsbAoaHost::kIdleDelay);
    });

    const std::vector<std::pair<int, std::string>> fault = {{c.fault, c.detail}};
    EXPECT_EQ(events.faults().size(), 2u);
    EXPECT_EQ(events.faults().front(), fault.front());
    std::vector<int> step = {State::Probing};
    if (c.openRefusal == 0)
        step.push_back(State::Switching);
    step.insert(step.end(), {State::Faulted, State::Searching});
    std::vector<int> states = {State::Starting};
    for (int repeat = 0; repeat < 2; ++repeat)
        states.insert(states.end(), step.begin(), step.end());
    EXPECT_EQ(events.states(), states);
    EXPECT_EQ(host.status().fault, UsbStatus::NoFault);
    EXPECT_EQ(host.status().detail, "");

    EXPECT_EQ(occurrences(streams.out, std::string(c.line) + "\n"), c.openRefusal != 0 ? 1u : 2u);
    EXPECT_EQ(occurrences(streams.out, "[usb] " + usbFaultMessage(c.fault) + " (" + c.detail
                                           + ")\n"),
              1u);
    EXPECT_EQ(tablet.startRequests(), 0);
    EXPECT_EQ(bus.openHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    UsbAoaHostTest, SwitchRefusals,
    testing::Values(
        RefusalCase{"OpenDenied", {}, LIBUSB_ERROR_ACCESS, UsbStatus::AccessDenied,
                    "0x04E8:0x6860: " + kNoDeviceNode,
                    "[usb] cannot open 0x04E8:0x6860: Windows has no device node for this "
                    "interface: LIBUSB_ERROR_ACCESS"},
        RefusalCase{"OpenWithoutDriver", {}, LIBUSB_ERROR_NOT_SUPPORTED,
                    UsbStatus::DriverMissing, "0x04E8:0x6860: " + kNoDeviceNode,
                    "[usb] cannot open 0x04E8:0x6860: Windows has no device node for this "
                    "interface: LIBUSB_ERROR_NOT_SUPPORTED"},
        RefusalCase{"IdentityRejected", {.rejectString = 3}, 0, UsbStatus::SwitchRefused,
                    "identity rejected",
                    "[usb] warning: accessory identity rejected at string 3: LIBUSB_ERROR_PIPE"},
        RefusalCase{"StartRejected", {.rejectStart = true}, 0, UsbStatus::SwitchRefused,
                    "START rejected", "[usb] warning: accessory START rejected: LIBUSB_ERROR_PIPE"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// While a switch is pending only the switched device's own port counts: an accessory that turns
// up elsewhere waits until the 6 seconds have ended in a fault and its 3-second pause.
TEST_F(AccessoryHostTest, OpensATabletThatComesBackElsewhereOnlyAfterTheWait)
{
    UsbLogLevelScope level(1);
    FakeTablet& tablet = bus.plug({.returnPort = {1, {5}}, .returnsElsewhere = true});
    startHost();
    ASSERT_TRUE(tablet.inAccessoryMode());
    advance(UsbAoaHost::kPromptDelay);
    EXPECT_EQ(host.status().state, State::WaitingReenum);

    expectSwitchRefusedAtReenumerationDeadline();

    advance(UsbAoaHost::kFaultDelay - UsbAoaHost::kPromptDelay);
    EXPECT_EQ(events.pipeCount(), 0u);
    advance(UsbAoaHost::kPromptDelay);
    ASSERT_TRUE(events.waitPipes(1));
    EXPECT_EQ(host.status().state, State::Ready);
    EXPECT_EQ(tablet.startRequests(), 1);
}

} // namespace
} // namespace Vonari

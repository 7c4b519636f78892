/*
 * Runs usbProbe on simulated machines and compares what it prints and returns with texts written
 * out in full. A table of cases drives one parameterized test: each case plugs its devices into a
 * fresh UsbMachine, the probe runs with its output streams captured, and the report must equal
 * header() plus the case's text. Those texts are joined from shared string sections, so a change
 * of wording in the probe is followed in one place here. Two separate tests cover the probe when
 * libusb or SetupAPI itself fails. The devices have to be plugged before the probe runs, and the
 * bus's counters are read only after it has returned.
 */
#include "usb/UsbProbe.h"

#include "accessory/UsbMachine.h"
#include "support/fakeusb/FakeUsbBus.h"
#include "usb/UsbLogCapture.h"

#include <libusb.h>
#include <sim/Machine.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace Vonari {
namespace {

// The report's first lines on the fake bus: its libusb is 1.0.26, and the API version is the
// one this build was compiled against.
std::string header()
{
    // A 32-bit value takes at most eight hex digits and the terminator, so sixteen characters are
    // enough.
    char api[16];
    // Plain %x gives neither prefix nor leading zero: 0x01000109 would read 1000109.
    std::snprintf(api, sizeof api, "%x", unsigned(LIBUSB_API_VERSION));
    return std::string("Vonari USB probe\n================\n\nlibusb 1.0.26 (API ") + api
        + ")\n\n";
}

// With WinUSB on interface 0, UsbMachine::addNodes leaves claims alone, so the accessory interface
// can be claimed.
const UsbMachine::Drivers kWinUsbOnBoth = {{0, UsbMachine::kWinUsb},
                                           {1, UsbMachine::kWinUsb}};

// The default product brings an accessory and an adb interface; 0x2D00 brings the accessory
// interface alone. What is not set here keeps the double's defaults, and the expected texts rely
// on two of them: port 1-4 and the serial R52T30FAKE.
FakeTabletSetup accessoryTablet(uint16_t product = 0x2D01)
{
    return {.inAccessoryMode = true, .accessoryProductId = product};
}

// A keyboard: no Android vendor, one interrupt endpoint, USB 1.1, no serial.
FakeTabletSetup keyboard()
{
    // The port prints as [1-2], and the release 0x0110 as "usb 110", its hex digits without the
    // leading zero. Having one interface, the keyboard gets a single whole-device node that
    // carries the driver itself.
    return {.vendorId = 0x046D,
            .productId = 0xC31C,
            .serial = "",
            .port = {1, {2}},
            .aoaVersion = -1,
            .usbRelease = 0x0110,
            .interfaces = {{0, LIBUSB_CLASS_HID, 1, 1,
                            {{0x81, 8, LIBUSB_TRANSFER_TYPE_INTERRUPT}}}}};
}

// One machine and what the probe must make of it. The setup runs inside the test body, so each
// case has a bus and a device tree filled for it alone.
struct ProbeCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    bool claimTest;
    std::function<void(UsbMachine&)> setUp;
    // In this table 0 goes with a usable accessory, with no Android device, and with a tablet that
    // is merely not switched yet while the claim test is off; the other outcomes give 2.
    int result;
    std::string report; // after the header
};

class UsbProbeReport : public testing::TestWithParam<ProbeCase>
{
};

TEST_P(UsbProbeReport, PrintsTheWholeReportAndItsResult)
{
    const ProbeCase& c = GetParam();
    UsbMachine machine;
    c.setUp(machine);
    // No case expects -1, so a probe that did not deliver its result cannot pass by accident.
    int result = -1;
    const CapturedStreams streams = captureStreams([&] { result = usbProbe(c.claimTest); });
    EXPECT_EQ(streams.out, header() + c.report);
    EXPECT_EQ(streams.err, "");
    EXPECT_EQ(result, c.result);
    // Read after the probe has returned while the bus still exists: handles, contexts and
    // allocations must be back at zero on the failing paths too, such as a refused open or claim.
    EXPECT_EQ(machine.bus.openHandles(), 0);
    EXPECT_EQ(machine.bus.liveContexts(), 0);
    EXPECT_EQ(machine.bus.unfreedAllocations(), 0);
}

// Sections that recur from machine to machine. The tablets sit at port 1-4 unless said.
const std::string kDeviceLine = "    device class 00/00/00  usb 200  configurations 1\n";
// Bit 7 of an endpoint address is its direction, which is why 0x81 is listed as IN and 0x01 as
// OUT.
const std::string kAccessoryInterface =
    "      interface 0 alt 0  class FF/FF/00  <-- accessory\n"
    "        endpoint 0x81  IN   bulk  wMaxPacketSize 512\n"
    "        endpoint 0x01  OUT  bulk  wMaxPacketSize 512\n";
// Holds for devices where adb is interface 1. A device whose only interface is adb numbers it 0
// and has to spell out its own lines.
const std::string kAdbInterface = "      interface 1 alt 0  class FF/42/01  <-- adb\n"
                                  "        endpoint 0x82  IN   bulk  wMaxPacketSize 512\n"
                                  "        endpoint 0x02  OUT  bulk  wMaxPacketSize 512\n";
// Fits any device with more than one interface, since UsbMachine binds the whole-device node of
// those to usbccgp. The nodes of the interfaces follow it.
const std::string kCompositeNode = "    windows device nodes:\n"
                                   "      device  USB Composite Device\n"
                                   "        driver: usbccgp (libusb cannot open through this)\n";
const std::string kAccessoryNode = "      MI_00  Android Accessory Interface\n";
// The printed driver line, not the service name of UsbMachine::kWinUsb.
const std::string kWinUsb = "        driver: WinUSB\n";
// UsbMachine::bind gives a node without a driver problem 28 and three compatible IDs, the most
// specific first. Their class digits are lower case, so FF/FF/00 becomes
// Class_ff&SubClass_ff&Prot_00.
const std::string kNoDriver = "        driver: NONE\n"
                              "        problem: CM_PROB_FAILED_INSTALL\n"
                              "        compatible IDs Windows would match:\n"
                              "          USB\\Class_ff&SubClass_ff&Prot_00\n"
                              "          USB\\Class_ff&SubClass_ff\n"
                              "          USB\\Class_ff\n";
// Joined from kWinUsb when the program starts. Strings in one source file are initialized in the
// order they are defined, so each must stay below the ones it is built from.
const std::string kAdbNode = "      MI_01  ADB Interface\n" + kWinUsb;
const std::string kAccessoryDevice = "[1-4] 18D1:2D01  ** AOA ACCESSORY MODE **\n" + kDeviceLine;

// The flag changes only the lines under MI_00; the adb interface has WinUSB either way. The
// closing newline is the blank line that ends a device's section.
std::string accessorySection(bool winUsb)
{
    return kAccessoryDevice + "    configuration 1, 2 interface(s)\n" + kAccessoryInterface
        + kAdbInterface + kCompositeNode + kAccessoryNode + (winUsb ? kWinUsb : kNoDriver)
        + kAdbNode + "\n";
}

// The default tablet before any switch. Its interface 0 is class 06/01/01, which
// UsbMachine::descriptionOf has no special name for, so the node gets the fallback description.
std::string tabletSection(const std::string& port)
{
    return "[" + port + "] 04E8:6860  (android vendor)\n" + kDeviceLine
        + "    configuration 1, 2 interface(s)\n"
          "      interface 0 alt 0  class 06/01/01\n"
          "        endpoint 0x81  IN   bulk  wMaxPacketSize 512\n"
          "        endpoint 0x01  OUT  bulk  wMaxPacketSize 512\n"
        + kAdbInterface + kCompositeNode
        + "      MI_00  KV-4\n"
          "        driver: WUDFWpdMtp (libusb cannot open through this)\n"
        + kAdbNode + "\n";
}

const std::string kOne = "1 USB device(s) present\n\n";
const std::string kTwo = "2 USB device(s) present\n\n";
const std::string kVerdict = "verdict\n-------\n";
const std::string kAccessoryCandidate = "\n[1-4] 18D1:2D01\n";
const std::string kTabletCandidate = "\n[1-4] 04E8:6860\n";
const std::string kNotSwitched =
    "    not in accessory mode yet (this is normal until the server switches it)\n";
const std::string kNoAccessoryInterface =
    "    in accessory mode but exposes no FF/FF/00 interface\n";
const std::string kSkipped = "    (open+claim test skipped)\n";
const std::string kOpened = "    open+claim test:\n"
                            "      libusb_open ok\n"
                            "      serial: R52T30FAKE\n";
const std::string kClaimed = kOpened
    + "      libusb_claim_interface(0) ok\n"
      "      -> this device is usable\n";
// The claim fails with NOT_FOUND because UsbMachine::addNodes refuses claims when the accessory
// interface lacks WinUSB. The instance id ends in 0000 because the node's fixed tail "&0&00" is
// followed by the interface number in two hex digits, here 00.
const std::string kClaimWithoutDriver = kOpened
    + "      libusb_claim_interface(0) FAILED: LIBUSB_ERROR_NOT_FOUND (-5)\n"
      "      windows says: \"Android Accessory Interface\" "
      "USB\\VID_18D1&PID_2D01&MI_00\\7&1C2D3E4F&0&0000 has NO driver bound (compatible IDs: "
      "USB\\Class_ff&SubClass_ff&Prot_00 USB\\Class_ff&SubClass_ff USB\\Class_ff); problem "
      "CM_PROB_FAILED_INSTALL\n"
      "      -> driver-missing\n";
const std::string kNothingToClaim = kOpened + "      no accessory interface to claim\n";
// An open concerns the whole device, so the diagnosis quotes the composite node, whose instance id
// ends in the serial, and not an interface's node.
const std::string kOpenDenied =
    "    open+claim test:\n"
    "      libusb_open FAILED: LIBUSB_ERROR_ACCESS (-3)\n"
    "      windows says: \"USB Composite Device\" USB\\VID_04E8&PID_6860\\R52T30FAKE is bound to "
    "usbccgp, which libusb cannot open through\n"
    "      -> access-denied\n";

const std::string kNoAndroidDevice =
    "No Android device found on the bus.\n"
    "Plug the KV-4 in with a data-capable USB-C cable and run this again.\n";
const std::string kUsableVerdict =
    "\nThe accessory interface opens and claims. USB streaming should work.\n";
const std::string kDriverMissingVerdict =
    "\ndriver-missing: Your KV-4 needs the Brevane Link USB driver before it can connect over "
    "the cable.\n"
    "\nThe accessory interface has no driver Windows can route USB requests through.\n"
    "Fix it with:\n"
    "    VonariServer.exe --install-usb-driver\n"
    "(run from an administrator prompt, with the KV-4 plugged in and the Glance app open)\n";
const std::string kAccessDeniedVerdict =
    "\naccess-denied: Windows would not grant access to the KV-4. Unplug the cable, plug it "
    "back in, and try again.\n";
const std::string kNoAccessoryInterfaceVerdict =
    "\nno-accessory-interface: The KV-4 did not offer a USB connection. Unlock it and reconnect "
    "the cable.\n";
// Expected when an accessory is present but the claim test was skipped, so that no error exists to
// name.
const std::string kNothingClaimableVerdict =
    "\nA device is in accessory mode but nothing was claimable. Run the server with --usb and "
    "check its log.\n";
const std::string kNotSwitchedVerdict =
    "\nThe device is reachable but not in accessory mode. Run the server with --usb and open "
    "the Glance app on the KV-4.\n";

const UsbMachine::Drivers kTabletDrivers = {{0, u"WUDFWpdMtp"}, {1, UsbMachine::kWinUsb}};
// Interface 0 is missing on purpose: its node shows a failed install, and claims on an accessory
// interface there are refused.
const UsbMachine::Drivers kAdbOnly = {{1, UsbMachine::kWinUsb}};

// Each expected text follows the probe's order: the device count, one section per device, then the
// verdict with its candidates and a closing message. An empty setup in plug() means the default
// tablet in its normal mode.
const ProbeCase kProbeCases[] = {
    {"NoAndroidDevice", true, [](UsbMachine& m) { m.plug(keyboard(), {{0, u"HidUsb"}}); }, 0,
     kOne
         + "[1-2] 046D:C31C\n"
           "    device class 00/00/00  usb 110  configurations 1\n"
           "    configuration 1, 1 interface(s)\n"
           "      interface 0 alt 0  class 03/01/01\n"
           "        endpoint 0x81  IN   interrupt  wMaxPacketSize 8\n"
           "    windows device nodes:\n"
           "      device  USB Input Device\n"
           "        driver: HidUsb (libusb cannot open through this)\n\n"
         + kVerdict + kNoAndroidDevice},
    {"UsableAccessory", true, [](UsbMachine& m) { m.plug(accessoryTablet(), kWinUsbOnBoth); }, 0,
     kOne + accessorySection(true) + kVerdict + kAccessoryCandidate + kClaimed + kUsableVerdict},
    {"AccessoryWithoutDriver", true,
     [](UsbMachine& m) { m.plug(accessoryTablet(), kAdbOnly); }, 2,
     kOne + accessorySection(false) + kVerdict + kAccessoryCandidate + kClaimWithoutDriver
         + kDriverMissingVerdict},
    {"ReadOnlyNotSwitched", false, [](UsbMachine& m) { m.plug({}, kTabletDrivers); }, 0,
     kOne + tabletSection("1-4") + kVerdict + kTabletCandidate + kNotSwitched + kSkipped
         + kNotSwitchedVerdict},
    {"ReadOnlyAccessory", false,
     [](UsbMachine& m) { m.plug(accessoryTablet(), kWinUsbOnBoth); }, 2,
     kOne + accessorySection(true) + kVerdict + kAccessoryCandidate + kSkipped
         + kNothingClaimableVerdict},
    {"AndroidVendorThatOpens", true, [](UsbMachine& m) { m.plug({}, kTabletDrivers); }, 2,
     kOne + tabletSection("1-4") + kVerdict + kTabletCandidate + kNotSwitched + kNothingToClaim
         + kNoAccessoryInterfaceVerdict},
    {"UsableWinsOverFaulty", true,
     [](UsbMachine& m) {
         // The faulty device is plugged first and is listed first, so the good verdict and the
         // result 0 cannot come from stopping at the first candidate.
         m.plug(accessoryTablet(), kAdbOnly);
         // With the accessory interface alone the device is not composite. Its whole-device node
         // carries WinUSB directly, and no MI_00 line is printed.
         FakeTabletSetup usable = accessoryTablet(0x2D00);
         usable.port = {1, {5}};
         m.plug(usable, {{0, UsbMachine::kWinUsb}});
     },
     0,
     kTwo + accessorySection(false) + "[1-5] 18D1:2D00  ** AOA ACCESSORY MODE **\n" + kDeviceLine
         + "    configuration 1, 1 interface(s)\n" + kAccessoryInterface
         + "    windows device nodes:\n"
           "      device  Android Accessory Interface\n"
         + kWinUsb + "\n" + kVerdict + kAccessoryCandidate + kClaimWithoutDriver
         + "\n[1-5] 18D1:2D00\n" + kClaimed + kUsableVerdict},
    {"DriverMissingOutranksAnEarlierAccessDenied", true,
     [](UsbMachine& m) {
         // The refused open belongs to the device listed first, yet the closing message must be
         // about the missing driver found second.
         m.plug({.port = {1, {3}}}, kTabletDrivers).refuseOpens(LIBUSB_ERROR_ACCESS);
         m.plug(accessoryTablet(), kAdbOnly);
     },
     2,
     kTwo + tabletSection("1-3") + accessorySection(false) + kVerdict + "\n[1-3] 04E8:6860\n"
         + kNotSwitched + kOpenDenied + kAccessoryCandidate + kClaimWithoutDriver
         + kDriverMissingVerdict},
    {"AccessDeniedOutranksALaterBusy", true,
     [](UsbMachine& m) {
         m.plug({.port = {1, {3}}}, kTabletDrivers).refuseOpens(LIBUSB_ERROR_ACCESS);
         // WinUSB is bound, so plug() itself refuses no claims and BUSY is the error the probe
         // meets. It comes after the access error and must not replace it in the closing message.
         m.plug(accessoryTablet(), kWinUsbOnBoth).refuseClaims(LIBUSB_ERROR_BUSY);
     },
     2,
     kTwo + tabletSection("1-3") + accessorySection(true) + kVerdict + "\n[1-3] 04E8:6860\n"
         + kNotSwitched + kOpenDenied + kAccessoryCandidate + kOpened
         + "      libusb_claim_interface(0) FAILED: LIBUSB_ERROR_BUSY (-6)\n"
           "      windows says: \"Android Accessory Interface\" "
           "USB\\VID_18D1&PID_2D01&MI_00\\7&1C2D3E4F&0&0000 is bound to WinUSB\n"
           "      -> busy\n"
         + kAccessDeniedVerdict},
    // Audio only: a candidate as an Android vendor, never an accessory.
    {"AudioOnlyAccessory", false,
     [](UsbMachine& m) {
         // Three layouts describe two interfaces, since interface 1 has settings 0 and 1. The
         // report counts two and lists three, while the device tree gets one node per number. The
         // transfer type is the low two bits of the endpoint's attributes, so the extra 0x04 must
         // not keep it from printing as isoc.
         m.plug({.vendorId = 0x18D1,
                 .productId = 0x2D04,
                 .deviceClass = 0xEF, // its functions described by interface associations
                 .deviceSubclass = 0x02,
                 .deviceProtocol = 0x01,
                 .interfaces = {{0, LIBUSB_CLASS_AUDIO, 1, 0, {}},
                                {1, LIBUSB_CLASS_AUDIO, 2, 0, {}},
                                {1, LIBUSB_CLASS_AUDIO, 2, 0,
                                 {{0x83, 192, LIBUSB_TRANSFER_TYPE_ISOCHRONOUS | 0x04}},
                                 1}}},
                {{0, u"usbaudio"}, {1, u"usbaudio"}});
     },
     0,
     kOne
         + "[1-4] 18D1:2D04  (AOA audio only, no accessory)\n"
           "    device class EF/02/01  usb 200  configurations 1\n"
           "    configuration 1, 2 interface(s)\n"
           "      interface 0 alt 0  class 01/01/00  <-- audio\n"
           "      interface 1 alt 0  class 01/02/00  <-- audio\n"
           "      interface 1 alt 1  class 01/02/00  <-- audio\n"
           "        endpoint 0x83  IN   isoc  wMaxPacketSize 192\n"
         + kCompositeNode
         + "      MI_00  USB Audio Device\n"
           "        driver: usbaudio (libusb cannot open through this)\n"
           "      MI_01  USB Audio Device\n"
           "        driver: usbaudio (libusb cannot open through this)\n\n"
         + kVerdict + "\n[1-4] 18D1:2D04\n" + kNotSwitched + kSkipped + kNotSwitchedVerdict},
    {"NoActiveConfiguration", true,
     [](UsbMachine& m) {
         FakeTabletSetup setup = accessoryTablet();
         // The device nodes are still expected, and the device still opens; only the interface
         // listing is gone, so there is nothing to claim.
         setup.configured = false;
         m.plug(setup, kWinUsbOnBoth);
     },
     2,
     kOne + kAccessoryDevice + "    (no active configuration - the device is not configured)\n"
         + kCompositeNode + kAccessoryNode + kWinUsb + kAdbNode + "\n" + kVerdict
         + kAccessoryCandidate + kNoAccessoryInterface + kNothingToClaim
         + kNoAccessoryInterfaceVerdict},
    {"UnreadableDescriptorIsLeftOut", true,
     [](UsbMachine& m) {
         FakeTabletSetup setup = accessoryTablet();
         setup.descriptorError = LIBUSB_ERROR_IO;
         // Plugged into the bus alone, without device nodes. The device still counts as present
         // but gets no section and is no candidate, so the verdict is that of an empty bus.
         m.bus.plug(setup);
     },
     0, kOne + kVerdict + kNoAndroidDevice},
    {"AccessoryWithoutTheAccessoryInterface", true,
     [](UsbMachine& m) {
         FakeTabletSetup setup = accessoryTablet();
         // What remains is adb as interface 0, so the device is not composite and driver 0 binds
         // to its whole-device node.
         setup.accessoryInterface = false;
         m.plug(setup, {{0, UsbMachine::kWinUsb}});
     },
     2,
     kOne + kAccessoryDevice
         + "    configuration 1, 1 interface(s)\n"
           "      interface 0 alt 0  class FF/42/01  <-- adb\n"
           "        endpoint 0x82  IN   bulk  wMaxPacketSize 512\n"
           "        endpoint 0x02  OUT  bulk  wMaxPacketSize 512\n"
           "    windows device nodes:\n"
           "      device  ADB Interface\n"
         + kWinUsb + "\n" + kVerdict + kAccessoryCandidate + kNoAccessoryInterface
         + kNothingToClaim + kNoAccessoryInterfaceVerdict},
};

INSTANTIATE_TEST_SUITE_P(Machines, UsbProbeReport, testing::ValuesIn(kProbeCases),
                         [](const testing::TestParamInfo<ProbeCase>& info) {
                             return std::string(info.param.name);
                         });

// Without libusb or its device list there is nothing to probe.
TEST(UsbProbe, CannotProbeWithoutLibusbOrItsDeviceList)
{
    struct Case
    {
        bool refuseInit;
        std::string report;
        std::string errors; // the context wrapper's own line
    };
    // A refused init ends the report before the libusb version line, so that text cannot use
    // header(); a refused listing comes after it. Only the first also writes to the error stream.
    const Case cases[] = {
        {true, "Vonari USB probe\n================\n\n"
               "libusb would not start. USB streaming cannot work on this machine.\n",
         "[usb] error: libusb_init failed: LIBUSB_ERROR_NO_MEM\n"},
        {false, header() + "cannot enumerate USB devices\n", ""},
    };
    for (const Case& c : cases) {
        FakeUsbBus bus;
        // A tablet is present, so the outcome comes from the refusal and not from an empty bus.
        bus.plug(accessoryTablet());
        if (c.refuseInit)
            bus.refuseInit(LIBUSB_ERROR_NO_MEM);
        else
            bus.refuseListing(LIBUSB_ERROR_NO_MEM);
        int result = -1;
        const CapturedStreams streams = captureStreams([&] { result = usbProbe(true); });
        EXPECT_EQ(streams.out, c.report);
        EXPECT_EQ(streams.err, c.errors);
        // Differs from the 0 and 2 of the table: the probe could not look at all.
        EXPECT_EQ(result, 1);
        // When only the listing is refused, the context has already been made and must still be
        // released.
        EXPECT_EQ(bus.liveContexts(), 0);
        EXPECT_EQ(bus.unfreedAllocations(), 0);
    }
}

// Without SetupAPI's device set the report goes on without the nodes, and the diagnosis says
// that Windows knows no node.
TEST(UsbProbe, GoesOnWithoutTheDeviceNodes)
{
    UsbMachine machine;
    // Leaving out interface 0 makes plug() refuse the claim, which brings the probe to the
    // diagnosis that needs the nodes.
    machine.plug(accessoryTablet(), {{1, UsbMachine::kWinUsb}});
    // Set after plugging, so the nodes exist in the simulated tree and only the probe's way to
    // them fails.
    sim::failEvery("SetupDiGetClassDevsW", ERROR_NOT_ENOUGH_MEMORY);
    int result = -1;
    const CapturedStreams streams = captureStreams([&] { result = usbProbe(true); });
    EXPECT_EQ(streams.out.find("windows device nodes"), std::string::npos);
    // The libusb error alone still leads to driver-missing, although no node is there to confirm
    // it.
    const std::string claim =
        "      libusb_claim_interface(0) FAILED: LIBUSB_ERROR_NOT_FOUND (-5)\n"
        "      windows says: Windows has no device node for this interface\n"
        "      -> driver-missing\n";
    EXPECT_NE(streams.out.find(claim), std::string::npos)
        << streams.out;
    EXPECT_EQ(result, 2);
}

} // namespace
} // namespace Vonari

/*
 * Prints a diagnostic report on the USB bus for a person to read and sums it up in an exit code.
 * usbProbe holds the libusb context and calls probeDevices, where reportDevice prints each device
 * and picks the candidates, and examine then looks at each candidate and, when asked, opens and
 * claims it. The findings gather in one Verdict, which reportVerdict turns into advice and the
 * code. Candidates borrow their device pointers from the device list, and the list needs the
 * context, so they are released in the reverse order.
 */
#include "usb/UsbProbe.h"

#include "base/EscapedText.h"
#include "base/Log.h"
#include "usb/UsbAccessoryCandidates.h"
#include "usb/UsbConfigDescriptor.h"
#include "usb/UsbContext.h"
#include "usb/UsbDeviceHandle.h"
#include "usb/UsbDeviceList.h"
#include "usb/UsbDeviceNodeDiagnosis.h"
#include "usb/UsbDeviceNodes.h"
#include "usb/UsbFormat.h"
#include "usb/UsbPortPath.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vonari {

namespace {

// Indexed by the low two bits of bmAttributes, so the order is the USB standard's, 0 to 3. The
// longest word, nine letters and a terminator, fills the ten bytes.
constexpr char kTransferTypes[4][10] = {"control", "isoc", "bulk", "interrupt"};

// Sections are built whole and printed as one block, so that nothing else interleaves.
void printText(std::string_view text)
{
    // Just one newline goes, so a block that ends in one and a block without reach the log as the
    // same text.
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    logLine(LogStream::output, text);
}

// No prefix and no padding: a bcdUSB of 0x0210 becomes "210". The buffer has room for the eight
// digits of a 32-bit value and the terminator.
std::string lowerHex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Class FF only says vendor-specific, and adb uses it too, so all three bytes must match.
bool isAccessoryInterface(const libusb_interface_descriptor& setting)
{
    return setting.bInterfaceClass == 0xFF && setting.bInterfaceSubClass == 0xFF
        && setting.bInterfaceProtocol == 0x00;
}

const char* interfaceTag(const libusb_interface_descriptor& setting)
{
    if (isAccessoryInterface(setting))
        return "accessory";
    if (setting.bInterfaceClass == 0xFF && setting.bInterfaceSubClass == 0x42
        && setting.bInterfaceProtocol == 0x01)
        return "adb";
    if (setting.bInterfaceClass == LIBUSB_CLASS_AUDIO)
        return "audio";
    return nullptr;
}

std::span<const libusb_interface_descriptor> settingsOf(const libusb_interface& interface)
{
    // libusb counts the settings in a signed int; a negative count would become a huge size_t, so
    // it is taken as none.
    return {interface.altsetting, size_t(std::max(interface.num_altsetting, 0))};
}

// The interface number of the active configuration's first accessory setting; -1 for none.
int accessoryInterfaceOf(libusb_device* device)
{
    const UsbConfigDescriptor config(device);
    if (!config)
        return -1;
    for (const libusb_interface& interface :
         std::span(config->interface, config->bNumInterfaces)) {
        for (const libusb_interface_descriptor& setting : settingsOf(interface)) {
            if (isAccessoryInterface(setting))
                return setting.bInterfaceNumber;
        }
    }
    return -1;
}

// The vendor alone decides, whatever mode the device is in, which is how one not yet switched to
// accessory mode becomes a candidate.
bool isAndroidVendor(uint16_t vendorId)
{
    return std::ranges::find(accessoryVendorIds, vendorId) != accessoryVendorIds.end();
}

std::string idsOf(uint16_t vendorId, uint16_t productId)
{
    return formatHex4(vendorId) + ":" + formatHex4(productId);
}

// The device's lines; a candidate when it is in accessory mode or of an Android vendor.
std::optional<ProbeCandidate> reportDevice(libusb_device* device)
{
    libusb_device_descriptor descriptor{};
    // A device whose descriptor cannot be read prints no lines and stays out of the verdict; the
    // rest of the list goes on.
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS)
        return std::nullopt;
    const uint16_t vendorId = descriptor.idVendor;
    const uint16_t productId = descriptor.idProduct;
    const bool accessoryMode = isAccessoryMode(vendorId, productId);
    const bool androidVendor = isAndroidVendor(vendorId);
    const std::string portPath = usbPortPath(device);

    std::string text = "[" + portPath + "] " + idsOf(vendorId, productId);
    // At most one tag is printed, and the mode wins over the vendor when both tests match.
    if (accessoryMode)
        text += "  ** AOA ACCESSORY MODE **";
    else if (isAccessoryAudioOnly(vendorId, productId))
        text += "  (AOA audio only, no accessory)";
    else if (androidVendor)
        text += "  (android vendor)";
    text += "\n    device class " + formatHexByte(descriptor.bDeviceClass) + "/"
        + formatHexByte(descriptor.bDeviceSubClass) + "/"
        + formatHexByte(descriptor.bDeviceProtocol) + "  usb " + lowerHex(descriptor.bcdUSB)
        + "  configurations " + std::to_string(descriptor.bNumConfigurations) + "\n";
    printText(text);
    printConfiguration(device);
    printDeviceNodes(vendorId, productId);
    logBlankLine();

    // An audio-only accessory device has its tag above but becomes a candidate only through its
    // vendor.
    if (!accessoryMode && !androidVendor)
        return std::nullopt;
    return ProbeCandidate{.device = device,
                          .vendorId = vendorId,
                          .productId = productId,
                          .portPath = portPath,
                          .accessoryInterface = accessoryInterfaceOf(device),
                          .accessoryMode = accessoryMode};
}

// The lines of a refused open or claim, after the libusb line.
UsbStatus::Fault reportRefusal(std::string& text, UsbStatus::Fault fault,
                               const ProbeCandidate& candidate)
{
    // The libusb code alone does not tell which driver sits on the interface, so Windows is asked
    // by ids and interface number; the number is -1 when the device has no accessory interface.
    text += "      windows says: "
        + diagnoseDeviceNode(candidate.vendorId, candidate.productId,
                             candidate.accessoryInterface)
        + "\n";
    text += std::string("      -> ") + usbFaultWord(fault) + "\n";
    printText(text);
    return fault;
}

// Name and number together, as in "LIBUSB_ERROR_ACCESS (-3)", with the newline included.
std::string errorText(int error)
{
    return std::string(libusb_error_name(error)) + " (" + std::to_string(error) + ")\n";
}

// What the candidates add up to. examine updates it for one candidate after another; usable and
// anyAccessory only go from false to true, so one device is enough to set them for the whole run.
struct Verdict
{
    UsbStatus::Fault pendingFault = UsbStatus::NoFault;
    bool usable = false;
    bool anyAccessory = false;
};

// Prints a candidate's heading, runs the test when asked and folds the result into the verdict.
// The heading has to be out before probeOpenClaim, which prints its own lines beneath it.
void examine(const ProbeCandidate& candidate, bool claimTest, Verdict& verdict)
{
    std::string text = "\n[" + candidate.portPath + "] "
        + idsOf(candidate.vendorId, candidate.productId) + "\n";
    if (candidate.accessoryInterface == -1) {
        if (candidate.accessoryMode) {
            text += "    in accessory mode but exposes no FF/FF/00 interface\n";
            verdict.pendingFault = UsbStatus::NoAccessoryInterface;
        } else {
            text += "    not in accessory mode yet (this is normal until the server switches it)\n";
        }
    }
    if (!claimTest)
        text += "    (open+claim test skipped)\n";
    printText(text);
    if (claimTest) {
        const UsbStatus::Fault fault = probeOpenClaim(candidate);
        // A fault from the test fills an empty slot; over an earlier fault it goes in only when it
        // reports a missing driver, the case for which reportVerdict prints a remedy.
        if (fault == UsbStatus::NoFault)
            verdict.usable = true;
        else if (verdict.pendingFault == UsbStatus::NoFault || isDriverMissing(fault))
            verdict.pendingFault = fault;
    }
    if (candidate.accessoryMode)
        verdict.anyAccessory = true;
}

// The first condition that holds decides both the advice and the exit code, so the order of the
// tests is their priority.
int reportVerdict(const Verdict& verdict)
{
    logBlankLine();
    // One usable device is enough: faults recorded for other candidates are then left out of the
    // verdict.
    if (verdict.usable) {
        printText("The accessory interface opens and claims. USB streaming should work.\n");
        return 0;
    }
    if (verdict.pendingFault != UsbStatus::NoFault) {
        std::string text = std::string(usbFaultWord(verdict.pendingFault)) + ": "
            + usbFaultMessage(verdict.pendingFault) + "\n";
        if (isDriverMissing(verdict.pendingFault)) {
            text += "\nThe accessory interface has no driver Windows can route USB requests "
                    "through.\nFix it with:\n"
                    "    VonariServer.exe --install-usb-driver\n"
                    "(run from an administrator prompt, with the KV-4 plugged in and the Glance "
                    "app open)\n";
        }
        printText(text);
        return 2;
    }
    if (verdict.anyAccessory) {
        printText("A device is in accessory mode but nothing was claimable. Run the server with "
                  "--usb and check its log.\n");
        return 2;
    }
    printText("The device is reachable but not in accessory mode. Run the server with --usb and "
              "open the Glance app on the KV-4.\n");
    return 0;
}

int probeDevices(libusb_context* context, bool claimTest)
{
    // The candidates point to devices of this list, so it has to stay alive until the last examine
    // is done.
    const UsbDeviceList list(context);
    // A negative count is a failed enumeration, unlike an empty bus, which goes on with no
    // candidates and ends in 0.
    if (list.count() < 0) {
        printText("cannot enumerate USB devices\n");
        return 1;
    }
    printText(std::to_string(list.count()) + " USB device(s) present\n");
    logBlankLine();
    std::vector<ProbeCandidate> candidates;
    // Candidates are collected here and examined after the loop, so that the verdict comes below
    // the sections of all devices.
    for (libusb_device* device : list.devices()) {
        if (std::optional<ProbeCandidate> candidate = reportDevice(device))
            candidates.push_back(std::move(*candidate));
    }
    printText("verdict\n-------\n");
    if (candidates.empty()) {
        printText("No Android device found on the bus.\n"
                  "Plug the KV-4 in with a data-capable USB-C cable and run this again.\n");
        return 0;
    }
    Verdict verdict;
    for (const ProbeCandidate& candidate : candidates)
        examine(candidate, claimTest, verdict);
    return reportVerdict(verdict);
}

} // namespace

int usbProbe(bool claimTest)
{
    printText("Vonari USB probe\n================\n");
    logBlankLine();
    UsbContext context;
    if (!context.init(false)) {
        printText("libusb would not start. USB streaming cannot work on this machine.\n");
        return 1;
    }
    const libusb_version* version = libusb_get_version();
    // The API version is the one this build was compiled against.
    printText("libusb " + std::to_string(version->major) + "." + std::to_string(version->minor)
              + "." + std::to_string(version->micro) + " (API " + lowerHex(LIBUSB_API_VERSION)
              + ")\n");
    logBlankLine();
    const int result = probeDevices(context.get(), claimTest);
    // probeDevices has returned and its device list is gone by now; libusb wants devices released
    // before their context.
    context.exit();
    return result;
}

// Builds the text step by step and prints it at whichever exit is taken, so each outcome shows the
// steps that led to it. The handle is a local, so the open and the claim last no longer than this
// call.
UsbStatus::Fault probeOpenClaim(const ProbeCandidate& candidate)
{
    std::string text = "    open+claim test:\n";
    UsbDeviceHandle handle;
    if (const int error = handle.open(candidate.device); error != LIBUSB_SUCCESS) {
        text += "      libusb_open FAILED: " + errorText(error);
        return reportRefusal(text, openErrorFault(error), candidate);
    }
    text += "      libusb_open ok\n";
    // An empty serial prints no line and does not count against the device.
    if (const std::string serial = handle.serialNumber(); !serial.empty())
        text += "      serial: " + serial + "\n";
    const int number = candidate.accessoryInterface;
    // Without an interface number the test ends here, although the open succeeded.
    if (number == -1) {
        printText(text + "      no accessory interface to claim\n");
        return UsbStatus::NoAccessoryInterface;
    }
    if (const int error = handle.claim(number); error != LIBUSB_SUCCESS) {
        text += "      libusb_claim_interface(" + std::to_string(number)
            + ") FAILED: " + errorText(error);
        return reportRefusal(text, claimErrorFault(error), candidate);
    }
    printText(text + "      libusb_claim_interface(" + std::to_string(number) + ") ok\n"
              + "      -> this device is usable\n");
    return UsbStatus::NoFault;
}

// Each alternate setting gets its own line with its endpoints beneath, since the settings of one
// interface may differ in both class and endpoints.
void printConfiguration(libusb_device* device)
{
    const UsbConfigDescriptor config(device);
    if (!config) {
        printText("    (no active configuration - the device is not configured)\n");
        return;
    }
    printText("    configuration " + std::to_string(config->bConfigurationValue) + ", "
              + std::to_string(config->bNumInterfaces) + " interface(s)\n");
    for (const libusb_interface& interface :
         std::span(config->interface, config->bNumInterfaces)) {
        for (const libusb_interface_descriptor& setting : settingsOf(interface)) {
            std::string text = "      interface " + std::to_string(setting.bInterfaceNumber)
                + " alt " + std::to_string(setting.bAlternateSetting) + "  class "
                + formatHexByte(setting.bInterfaceClass) + "/"
                + formatHexByte(setting.bInterfaceSubClass) + "/"
                + formatHexByte(setting.bInterfaceProtocol);
            // Null for an interface of no recognised kind, which gets no arrow.
            if (const char* tag = interfaceTag(setting))
                text += std::string("  <-- ") + tag;
            printText(text + "\n");
            printEndpoints(setting);
        }
    }
}

void printEndpoints(const libusb_interface_descriptor& setting)
{
    for (const libusb_endpoint_descriptor& endpoint :
         std::span(setting.endpoint, setting.bNumEndpoints)) {
        // Bit 7 of the address is the direction: 0x81 prints as IN, 0x02 as OUT. In bmAttributes
        // the mask below keeps the transfer type and drops the higher bits, which would index past
        // the table; 0x02 gives "bulk".
        const bool in = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0;
        printText("        endpoint 0x" + formatHexByte(endpoint.bEndpointAddress) + "  "
                  + (in ? "IN " : "OUT") + "  " + kTransferTypes[endpoint.bmAttributes & 3]
                  + "  wMaxPacketSize " + std::to_string(endpoint.wMaxPacketSize) + "\n");
    }
}

// Gathers the nodes Windows has for these ids, the device's own and those of its interfaces, into
// one block. The ids alone decide the match; the port path plays no part.
void printDeviceNodes(uint16_t vendorId, uint16_t productId)
{
    std::string text;
    for (const UsbDeviceNode& node : enumerateUsbDeviceNodes()) {
        if (node.vendorId != vendorId || node.productId != productId)
            continue;
        // The heading waits for the first match, so that without one the text stays empty and
        // nothing is printed.
        if (text.empty())
            text = "    windows device nodes:\n";
        text += "      ";
        // -1 marks the node of the device as a whole; other numbers are shown in the MI_ form of
        // Windows hardware IDs.
        text += node.interfaceNumber == -1
            ? std::string("device  ")
            : "MI_" + formatHexByte(uint8_t(node.interfaceNumber)) + "  ";
        // The description is the device's own, as Windows has it: one line, whatever it holds.
        text += node.description.empty() ? "(no description)" : escapedText(node.description);
        // An empty service name means that no driver is bound to the node.
        text += "\n        driver: " + (node.service.empty() ? "NONE" : escapedText(node.service));
        if (!node.service.empty() && !isLibusbDriver(node.service))
            text += " (libusb cannot open through this)";
        text += "\n";
        if (node.hasProblem)
            text += std::string("        problem: ") + cmProblemName(node.problem) + "\n";
        // Listed only while no driver is bound, when it matters what a driver package could match.
        if (node.service.empty() && !node.compatibleIds.empty()) {
            text += "        compatible IDs Windows would match:\n";
            for (const std::string& id : node.compatibleIds)
                text += "          " + escapedText(id) + "\n";
        }
    }
    if (!text.empty())
        printText(text);
}

} // namespace Vonari

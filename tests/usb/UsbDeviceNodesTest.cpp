/*
 * Checks how USB device nodes are read from the Windows setup API and put into a one-line
 * diagnosis, all against a simulated device tree. The pure helpers come first, then property reads
 * through an open device set, then the enumeration, and last the diagnosis for a vendor, product
 * and interface. Devices go in with sim::addDevice before the code under test lists them, and
 * sim::failNext makes a named system call fail. No test here clears the tree, so the exact node
 * counts hold only if each test starts with an empty one.
 */
#include "usb/UsbDeviceNodeDiagnosis.h"
#include "usb/UsbDeviceNodes.h"

#include <windows.h>

#include <setupapi.h>
#include <sim/DeviceTree.h>
#include <sim/Machine.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Vonari {
namespace {

TEST(UsbDeviceNodes, InstanceIdsNameTheirIds)
{
    struct Case
    {
        const char* instanceId;
        uint16_t vendorId;
        uint16_t productId;
        int interfaceNumber;
    };
    // An id that cannot be read gives 0 for vendor and product but -1 for the interface, because 0
    // is a real interface number. "PID_12G4" is read as 1, 2 and stops at G, giving 0x12. The
    // second row shows that the prefixes match in lower case too.
    constexpr Case cases[] = {
        {"USB\\VID_18D1&PID_2D01&MI_00\\7&1C2D3E4F&0&0000", 0x18D1, 0x2D01, 0},
        {"usb\\vid_04e8&pid_6860&mi_01\\7&1&0&0001", 0x04E8, 0x6860, 1},
        {"USB\\VID_18D1&PID_2D01\\R52T30FAKE", 0x18D1, 0x2D01, -1},
        // Fewer than four characters after "VID_" (or two after "MI_") are not read.
        {"USB\\PID_2D01&VID_18D", 0, 0x2D01, -1},
        {"USB\\VID_18D1&PID_2D01&MI_0", 0x18D1, 0x2D01, -1},
        // Hex digits are read up to the first that is not one.
        {"USB\\VID_ZZZZ&PID_12G4&MI_XY\\1", 0, 0x12, -1},
        {"ROOT\\DISPLAY\\0000", 0, 0, -1},
        {"", 0, 0, -1},
    };
    for (const Case& c : cases) {
        const VidPidMi ids = parseVidPidMi(c.instanceId);
        EXPECT_EQ(ids.vendorId, c.vendorId) << c.instanceId;
        EXPECT_EQ(ids.productId, c.productId) << c.instanceId;
        EXPECT_EQ(ids.interfaceNumber, c.interfaceNumber) << c.instanceId;
    }
}

TEST(UsbDeviceNodes, ProblemNamesComeFromTheTable)
{
    EXPECT_STREQ(cmProblemName(0), "none");
    EXPECT_STREQ(cmProblemName(28), "CM_PROB_FAILED_INSTALL");
    EXPECT_STREQ(cmProblemName(52), "CM_PROB_UNSIGNED_DRIVER");
    // A code without an entry, be it a small one or the largest 32-bit value, gets a placeholder
    // text and not a null pointer.
    EXPECT_STREQ(cmProblemName(4), "CM_PROB_?");
    EXPECT_STREQ(cmProblemName(0xFFFFFFFF), "CM_PROB_?");
}

TEST(UsbDeviceNodes, LibusbOpensThroughItsThreeDriversInAnyCase)
{
    for (const char* service : {"WinUSB", "winusb", "libusbK", "LIBUSB0"})
        EXPECT_TRUE(isLibusbDriver(service)) << service;
    // The whole name has to match: "WinUSB2" starts with an accepted name and "libusb" is the
    // start of two, so a prefix comparison in either direction fails here.
    for (const char* service : {"", "usbccgp", "WinUSB2", "libusb"})
        EXPECT_FALSE(isLibusbDriver(service)) << service;
}

// The enumerator is set apart from the instance id, because a device set is asked for by
// enumerator name, not by the start of the id.
sim::Device usbDevice(std::u16string instanceId)
{
    sim::Device device;
    device.instanceId = std::move(instanceId);
    device.enumerator = u"USB";
    return device;
}

const std::u16string kAccessoryId = u"USB\\VID_18D1&PID_2D01&MI_00\\7&1&0&0000";

// One member of a set of the USB enumerator's present devices, closed on leaving.
class OneDeviceSet
{
public:
    // Takes the member at index 0, so a test must add its device before it constructs this.
    OneDeviceSet()
        : set_(SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES))
    {
        // SetupDi functions refuse a structure whose cbSize is not filled in, so this has to come
        // before the first call that takes it.
        device_.cbSize = sizeof device_;
        EXPECT_TRUE(SetupDiEnumDeviceInfo(set_, 0, &device_));
    }
    ~OneDeviceSet() { SetupDiDestroyDeviceInfoList(set_); }

    HDEVINFO set() const { return set_; }
    // Not const, since the SetupDi calls take a pointer to a mutable structure.
    SP_DEVINFO_DATA& device() { return device_; }

private:
    HDEVINFO set_;
    SP_DEVINFO_DATA device_{};
};

TEST(UsbDeviceNodes, PropertiesReadAsUtf8)
{
    sim::Device device = usbDevice(kAccessoryId);
    device.description = u"Zubeh\u00f6r";
    device.compatibleIds = {u"USB\\Class_ff&SubClass_ff", u"USB\\Class_ff"};
    sim::addDevice(device);
    OneDeviceSet devices;
    // The letter U+00F6 is one UTF-16 unit but two bytes, C3 B6, in UTF-8.
    EXPECT_EQ(readDeviceProperty(devices.set(), devices.device(), SPDRP_DEVICEDESC),
              "Zubeh\xc3\xb6r");
    EXPECT_EQ(readDeviceMultiProperty(devices.set(), devices.device(), SPDRP_COMPATIBLEIDS),
              (std::vector<std::string>{"USB\\Class_ff&SubClass_ff", "USB\\Class_ff"}));
    // Properties the device lacks are empty.
    EXPECT_EQ(readDeviceProperty(devices.set(), devices.device(), SPDRP_SERVICE), "");
    EXPECT_TRUE(
        readDeviceMultiProperty(devices.set(), devices.device(), SPDRP_HARDWAREID).empty());

    // A list stored without its terminating empty entry, nor its last string's null.
    const char16_t raw[] = u"USB\\VID_18D1&PID_2D01&MI_00\0USB\\VID_18D1";
    // The array holds 41 units: 27 and a null, then 12 and the literal's own null. Cutting that
    // last one stores 80 of 82 bytes, so the reader has to end the second string by the size of
    // the data.
    ASSERT_TRUE(SetupDiSetDeviceRegistryPropertyW(devices.set(), &devices.device(),
                                                  SPDRP_HARDWAREID,
                                                  reinterpret_cast<const BYTE*>(raw),
                                                  DWORD(sizeof raw - sizeof(char16_t))));
    EXPECT_EQ(readDeviceMultiProperty(devices.set(), devices.device(), SPDRP_HARDWAREID),
              (std::vector<std::string>{"USB\\VID_18D1&PID_2D01&MI_00", "USB\\VID_18D1"}));

    // A read that fails after its size query gives nothing.
    sim::failNext("SetupDiGetDeviceRegistryPropertyW", ERROR_GEN_FAILURE, 2);
    // The 2 lets the first call, the size query, succeed and fails the second. The buffer then has
    // a size but no content, and none of it may come back as text.
    EXPECT_EQ(readDeviceProperty(devices.set(), devices.device(), SPDRP_DEVICEDESC), "");
    sim::failNext("SetupDiGetDeviceRegistryPropertyW", ERROR_GEN_FAILURE, 2);
    EXPECT_TRUE(
        readDeviceMultiProperty(devices.set(), devices.device(), SPDRP_COMPATIBLEIDS).empty());
}

TEST(UsbDeviceNodes, EnumeratesThePresentNodesOfTheUsbEnumerator)
{
    sim::Device accessory = usbDevice(kAccessoryId);
    accessory.description = u"Android Accessory Interface";
    accessory.service = u"WinUSB";
    accessory.hasProblem = true;
    accessory.problem = 10;
    sim::addDevice(accessory);
    // Two devices that must stay out of the result for different reasons: this one is not present,
    // the next belongs to another enumerator.
    sim::Device gone = usbDevice(u"USB\\VID_18D1&PID_4EE7\\GONE");
    gone.present = false;
    sim::addDevice(gone);
    sim::Device display = usbDevice(u"ROOT\\DISPLAY\\0000");
    display.enumerator = u"ROOT";
    sim::addDevice(display);

    const std::vector<UsbDeviceNode> nodes = enumerateUsbDeviceNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].instanceId, "USB\\VID_18D1&PID_2D01&MI_00\\7&1&0&0000");
    EXPECT_EQ(nodes[0].description, "Android Accessory Interface");
    EXPECT_EQ(nodes[0].service, "WinUSB");
    EXPECT_TRUE(nodes[0].compatibleIds.empty());
    EXPECT_EQ(nodes[0].vendorId, 0x18D1);
    EXPECT_EQ(nodes[0].productId, 0x2D01);
    EXPECT_EQ(nodes[0].interfaceNumber, 0);
    EXPECT_TRUE(nodes[0].hasProblem);
    EXPECT_EQ(nodes[0].problem, 10u);

    // A node whose state cannot be read shows no problem; one whose id cannot be read is
    // passed over.
    sim::failNext("CM_Get_DevNode_Status", CR_FAILURE);
    // The device still has problem 10, so false can only come from the failed read. at(0) throws
    // if the node itself were dropped.
    EXPECT_FALSE(enumerateUsbDeviceNodes().at(0).hasProblem);
    sim::failNext("SetupDiGetDeviceInstanceIdW", ERROR_GEN_FAILURE);
    // Only one node qualifies, so passing it over leaves the list empty.
    EXPECT_TRUE(enumerateUsbDeviceNodes().empty());
    // Without a device set there are no nodes.
    sim::failNext("SetupDiGetClassDevsW", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(enumerateUsbDeviceNodes().empty());
}

struct DiagnosisCase
{
    const char* name;
    std::vector<sim::Device> nodes;
    // -1 asks for the node of the whole device, one without an "MI_" part.
    int interfaceNumber;
    const char* diagnosis;
};

// A problem code of 0 stands for no problem and leaves hasProblem false.
sim::Device node(std::u16string instanceId, std::u16string description, std::u16string service,
                 std::vector<std::u16string> compatibleIds = {}, ULONG problem = 0)
{
    sim::Device device = usbDevice(std::move(instanceId));
    device.description = std::move(description);
    device.service = std::move(service);
    device.compatibleIds = std::move(compatibleIds);
    device.hasProblem = problem != 0;
    device.problem = problem;
    return device;
}

// Must stay above kDiagnoses: both are initialized at run time in the order of their definition,
// and the table copies this device.
const sim::Device kWholeDevice = node(u"USB\\VID_18D1&PID_2D00\\R52T", u"", u"usbccgp");

// The node of the interface wins over that of the whole device, even when the whole device is
// listed first; the whole device answers only when the interface has no node. A request for the
// whole device never falls back to an interface. An empty description leaves out the quoted part.
const DiagnosisCase kDiagnoses[] = {
    {"NoNode", {}, 0, "Windows has no device node for this interface"},
    {"NoNodeForTheWholeDevice",
     {node(u"USB\\VID_18D1&PID_2D00&MI_01\\7&1", u"ADB Interface", u"WinUSB")},
     -1,
     "Windows has no device node for this interface"},
    {"WholeDeviceOnly", {kWholeDevice}, 0,
     "USB\\VID_18D1&PID_2D00\\R52T is bound to usbccgp, which libusb cannot open through"},
    {"BoundToALibusbDriver",
     {kWholeDevice, node(u"USB\\VID_18D1&PID_2D00&MI_00\\7&1", u"Accessory", u"winusb")},
     0,
     "\"Accessory\" USB\\VID_18D1&PID_2D00&MI_00\\7&1 is bound to winusb"},
    {"BoundToAnotherDriver",
     {node(u"USB\\VID_18D1&PID_2D00&MI_00\\7&1", u"Accessory", u"WUDFWpdMtp")},
     0,
     "\"Accessory\" USB\\VID_18D1&PID_2D00&MI_00\\7&1 is bound to WUDFWpdMtp, which libusb "
     "cannot open through"},
    {"NoDriverWithAProblem",
     {node(u"USB\\VID_18D1&PID_2D00&MI_00\\7&1", u"Accessory", u"",
           {u"USB\\Class_ff&SubClass_ff", u"USB\\Class_ff"}, 28)},
     0,
     "\"Accessory\" USB\\VID_18D1&PID_2D00&MI_00\\7&1 has NO driver bound (compatible IDs: "
     "USB\\Class_ff&SubClass_ff USB\\Class_ff); problem CM_PROB_FAILED_INSTALL"},
    // A device without a driver is described by what it reports of itself: one line still.
    {"DescriptionHoldingLineEnds",
     {node(u"USB\\VID_18D1&PID_2D00&MI_00\\7&1", u"Tab\nCAP_NEEDED\r", u"")},
     0,
     "\"Tab\\x0aCAP_NEEDED\\x0d\" USB\\VID_18D1&PID_2D00&MI_00\\7&1 has NO driver bound"},
    {"ProblemOutsideTheTable",
     {node(u"USB\\VID_18D1&PID_2D00&MI_00\\7&1", u"", u"", {}, 99)},
     0,
     "USB\\VID_18D1&PID_2D00&MI_00\\7&1 has NO driver bound; problem CM_PROB_?"},
};

class DeviceNodeDiagnosis : public testing::TestWithParam<DiagnosisCase>
{
};

TEST_P(DeviceNodeDiagnosis, SaysWhatWindowsKnowsOfTheNode)
{
    for (const sim::Device& device : GetParam().nodes)
        sim::addDevice(device);
    // Vendor and product are fixed, so the nodes of a new row need VID_18D1&PID_2D00 in their ids
    // to be found.
    EXPECT_EQ(diagnoseDeviceNode(0x18D1, 0x2D00, GetParam().interfaceNumber),
              GetParam().diagnosis);
}

INSTANTIATE_TEST_SUITE_P(Nodes, DeviceNodeDiagnosis, testing::ValuesIn(kDiagnoses),
                         [](const testing::TestParamInfo<DiagnosisCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // the names must be unique.
                             return std::string(info.param.name);
                         });

TEST(DeviceNodeDiagnosis, WithoutADeviceSetWindowsHasNoNode)
{
    // The device is there, so the answer below comes from the failed set and not from an empty
    // tree.
    sim::addDevice(kWholeDevice);
    sim::failNext("SetupDiGetClassDevsW", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(diagnoseDeviceNode(0x18D1, 0x2D00, -1),
              "Windows has no device node for this interface");
}

} // namespace
} // namespace Vonari

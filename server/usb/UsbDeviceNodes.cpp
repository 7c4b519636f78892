/*
 * Lists the present device nodes of the Windows USB enumerator with their ids, driver service and
 * problem state. enumerateUsbDeviceNodes walks one SetupAPI device set, splits each instance id
 * with parseVidPidMi and reads the texts through two property readers that share
 * readPropertyUnits. isLibusbDriver and cmProblemName then interpret a node's service and problem
 * number. Nothing is kept between calls.
 */
#include "usb/UsbDeviceNodes.h"

#include "base/TextConversion.h"
#include "base/WideString.h"

#include <cfgmgr32.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string_view>

namespace Vonari {

namespace {

// No class GUID is passed, which DIGCF_ALLCLASSES permits; DIGCF_PRESENT leaves out devices
// Windows remembers but that are not plugged in.
constexpr DWORD kAllPresentDevices = DIGCF_PRESENT | DIGCF_ALLCLASSES;
// The longest instance id read, in wide characters.
constexpr DWORD kInstanceIdCapacity = 200;

constexpr std::array<std::string_view, 3> kLibusbDrivers = {"WinUSB", "libusbK", "libusb0"};

struct ProblemName
{
    uint32_t problem;
    const char* name;
};

constexpr ProblemName kProblemNames[] = {
    {0, "none"},
    {1, "CM_PROB_NOT_CONFIGURED"},
    {2, "CM_PROB_DEVLOADER_FAILED"},
    {3, "CM_PROB_OUT_OF_MEMORY"},
    {10, "CM_PROB_FAILED_START"},
    {12, "CM_PROB_NORMAL_CONFLICT"},
    {13, "CM_PROB_NOT_VERIFIED"},
    {14, "CM_PROB_NEED_RESTART"},
    {18, "CM_PROB_REINSTALL"},
    {22, "CM_PROB_DISABLED"},
    {28, "CM_PROB_FAILED_INSTALL"},
    {31, "CM_PROB_FAILED_ADD"},
    {32, "CM_PROB_DISABLED_SERVICE"},
    {52, "CM_PROB_UNSIGNED_DRIVER"},
};

// Destroys the set on every path out of the enumeration.
class DeviceInfoSet
{
public:
    explicit DeviceInfoSet(HDEVINFO set) : set_(set) {}
    ~DeviceInfoSet()
    {
        if (valid())
            SetupDiDestroyDeviceInfoList(set_);
    }

    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;

    // SetupDiGetClassDevsW reports failure as INVALID_HANDLE_VALUE, not as null.
    bool valid() const { return set_ != INVALID_HANDLE_VALUE; }
    HDEVINFO get() const { return set_; }

private:
    HDEVINFO set_;
};

std::string utf8Of(std::basic_string_view<WCHAR> wide)
{
    return toUtf8(WideString(wide.begin(), wide.end()));
}

// The up to `digits` hex digits after the first `key`, when at least `needed` characters
// follow it.
bool readHexAfter(const std::string& text, std::string_view key, size_t needed,
                  const char* format, unsigned& value)
{
    const size_t at = text.find(key);
    // The subtraction cannot wrap, because the key was found whole. "VID_18D1" with the key "VID_"
    // leaves 8 - 0 - 4 = 4 characters, just enough for a needed of 4.
    if (at == std::string::npos || text.size() - at - key.size() < needed)
        return false;
    return std::sscanf(text.c_str() + at + key.size(), format, &value) == 1;
}

// The property's value in wide characters with room for two terminators; empty when the
// device lacks it or it cannot be read.
std::vector<WCHAR> readPropertyUnits(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property)
{
    DWORD size = 0;
    // Without a buffer this call only reports the bytes required; size stays 0 when the device
    // lacks the property.
    SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr, nullptr, 0, &size);
    if (size == 0)
        return {};
    // size counts bytes, two to a wide character: 10 bytes give 10 / 2 + 2 = 7 zeroed units, so a
    // value stored without terminators still ends in zeros.
    std::vector<WCHAR> units(size / 2 + 2, WCHAR(0));
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr,
                                           reinterpret_cast<PBYTE>(units.data()),
                                           DWORD(units.size() * sizeof(WCHAR)), nullptr))
        return {};
    return units;
}

} // namespace

std::vector<UsbDeviceNode> enumerateUsbDeviceNodes()
{
    std::vector<UsbDeviceNode> nodes;
    const DeviceInfoSet set(SetupDiGetClassDevsW(nullptr, W("USB"), nullptr, kAllPresentDevices));
    if (!set.valid())
        return nodes;
    SP_DEVINFO_DATA device{};
    // SetupAPI refuses the structure unless cbSize is set beforehand.
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set.get(), index, &device); ++index) {
        std::array<WCHAR, kInstanceIdCapacity> id{};
        // An id that does not fit in kInstanceIdCapacity, terminator included, fails here and its
        // node is left out.
        if (!SetupDiGetDeviceInstanceIdW(set.get(), &device, id.data(), DWORD(id.size()),
                                         nullptr))
            continue;
        UsbDeviceNode node;
        node.instanceId = utf8Of(id.data());
        if (node.instanceId.empty())
            continue;
        const VidPidMi ids = parseVidPidMi(node.instanceId);
        node.vendorId = ids.vendorId;
        node.productId = ids.productId;
        node.interfaceNumber = ids.interfaceNumber;
        node.description = readDeviceProperty(set.get(), device, SPDRP_DEVICEDESC);
        node.service = readDeviceProperty(set.get(), device, SPDRP_SERVICE);
        node.compatibleIds = readDeviceMultiProperty(set.get(), device, SPDRP_COMPATIBLEIDS);
        ULONG status = 0;
        ULONG problem = 0;
        // When the status cannot be read, the node is still listed, with hasProblem false and
        // problem 0.
        if (CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0) == CR_SUCCESS) {
            node.hasProblem = (status & DN_HAS_PROBLEM) != 0;
            node.problem = problem;
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

VidPidMi parseVidPidMi(const std::string& instanceId)
{
    // The keys are upper case, so the id is raised to match whatever its case.
    // "USB\VID_18D1&PID_2D01&MI_00\7" gives 0x18D1, 0x2D01 and interface 0; without "&MI_00"
    // interfaceNumber stays -1, the mark of a whole device.
    std::string upper = instanceId;
    std::ranges::transform(upper, upper.begin(),
                           [](unsigned char c) { return char(std::toupper(c)); });
    VidPidMi ids;
    unsigned value = 0;
    if (readHexAfter(upper, "VID_", 4, "%4x", value))
        ids.vendorId = uint16_t(value);
    if (readHexAfter(upper, "PID_", 4, "%4x", value))
        ids.productId = uint16_t(value);
    // The interface number is hexadecimal too: "MI_0A" gives 10.
    if (readHexAfter(upper, "MI_", 2, "%2x", value))
        ids.interfaceNumber = int(value);
    return ids;
}

std::string readDeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property)
{
    const std::vector<WCHAR> units = readPropertyUnits(set, device, property);
    // The view made from the bare pointer stops at the first terminator, which drops the padding
    // units.
    return units.empty() ? std::string() : utf8Of(units.data());
}

std::vector<std::string> readDeviceMultiProperty(HDEVINFO set, SP_DEVINFO_DATA& device,
                                                 DWORD property)
{
    const std::vector<WCHAR> units = readPropertyUnits(set, device, property);
    std::vector<std::string> strings;
    // The buffer ends in two terminators, so the walk stops even on a list without its own.
    for (const WCHAR* entry = units.data(); !units.empty() && *entry != 0;) {
        const std::basic_string_view<WCHAR> text(entry);
        strings.push_back(utf8Of(text));
        // Steps over the string and its terminator. For "AB", 0, "CD", 0, 0 the entry moves from
        // offset 0 to 3 and then 6, where the zero ends the walk.
        entry += text.size() + 1;
    }
    return strings;
}

bool isLibusbDriver(const std::string& service)
{
    // Whole names are compared without regard to case: "winusb" matches, while a longer name that
    // merely starts with it does not.
    return std::ranges::any_of(kLibusbDrivers, [&](std::string_view driver) {
        return std::ranges::equal(service, driver, [](unsigned char a, unsigned char b) {
            return std::tolower(a) == std::tolower(b);
        });
    });
}

const char* cmProblemName(uint32_t problem)
{
    const auto found = std::ranges::find(kProblemNames, problem, &ProblemName::problem);
    return found != std::end(kProblemNames) ? found->name : "CM_PROB_?";
}

} // namespace Vonari

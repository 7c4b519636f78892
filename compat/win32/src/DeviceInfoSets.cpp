// SetupAPI's device information sets: each a list of the device tree's devices by instance id,
// with what the program set on them for the class installer. The devices themselves, their
// properties included, live in the tree.

#include "DeviceNodes.h"
#include "Failures.h"
#include "HostedDevices.h"
#include "Utf.h"

#include <errhandlingapi.h>
#include <setupapi.h>
#include <sim/DeviceInfoSets.h>
#include <winerror.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct SetupClass
{
    GUID guid;
    std::u16string_view name;
};

// The classes the machine knows. SetupDiCreateDeviceInfoW refuses a class not listed here, and a
// device in the tree with such a class is given the null GUID.
constexpr SetupClass kClasses[] = {
    {{0x4d36e968, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}}, u"Display"},
    {{0x36fc9e60, 0xc465, 0x11cf, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}}, u"USB"},
    {{0x88bae032, 0x5a81, 0x49f0, {0xbc, 0x3d, 0xa4, 0xff, 0x13, 0x82, 0x16, 0xd6}},
     u"USBDevice"},
};

// The answer points into the constant table, so it stays valid and needs no lock; null means an
// unknown class.
const SetupClass* classOf(const GUID& guid)
{
    const auto found = std::ranges::find_if(kClasses, [&](const SetupClass& c) {
        return c.guid == guid;
    });
    return found == std::end(kClasses) ? nullptr : found;
}

// A class name the machine does not know has the null GUID.
GUID guidOfClass(std::u16string_view name)
{
    const auto found = std::ranges::find_if(kClasses, [&](const SetupClass& c) {
        return compat::sameFoldedCase(c.name, name);
    });
    return found == std::end(kClasses) ? GUID{} : found->guid;
}

// Records which device is meant, not what it is like: properties are fetched from the tree by
// instance id on each call. If the device has left the tree meanwhile, the element stays and those
// calls fail with ERROR_NO_SUCH_DEVINST.
struct Element
{
    std::u16string instanceId;
    // The device node's handle, which travels to the program in SP_DEVINFO_DATA and by which
    // elementOf finds the element again.
    DEVINST devInst;
    GUID classGuid;
    // Created by this set and not yet registered: destroying the set removes the device.
    bool unregistered;
    // Stored by SetupDiSetClassInstallParamsW for a later DIF_PROPERTYCHANGE. It is not cleared by
    // use, so the same parameters serve repeated restarts.
    std::optional<SP_PROPCHANGE_PARAMS> propertyChange;
};

struct InfoSet
{
    // When set, a device of another class is not let in, whether by listing, opening or creating.
    std::optional<GUID> classGuid; // none: devices of any class
    // The position is the member index of SetupDiEnumDeviceInfo, so removing an element moves
    // those after it down by one.
    std::vector<Element> elements;
};

// Lock order: the sets' lock before the tree's.
struct Sets
{
    std::mutex lock;
    // Keyed by the handle's value. A map keeps its entries in place while others come and go, so
    // opening a set does not move the one a call is working on.
    std::map<uintptr_t, InfoSet> open;
    // Starts at 1 so that no handle is null. It is not set back by resetDeviceInfoSets, so a
    // handle from before a reset is not given to a new set.
    uintptr_t next = 1;
};

Sets& sets()
{
    static Sets state;
    return state;
}

// Lets a call set the last error and return FALSE in one statement.
BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// Called with the sets' lock held; null, with the last error set, for a handle not open.
InfoSet* setOf(Sets& s, HDEVINFO handle)
{
    const auto found = s.open.find(reinterpret_cast<uintptr_t>(handle));
    if (found == s.open.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &found->second;
}

// Null passes, because several calls take the data as optional. A call that needs it must test for
// null itself, as elementOf does.
bool wellSized(const SP_DEVINFO_DATA* data)
{
    if (data != nullptr && data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return false;
    }
    return true;
}

// The set's element the data names; null, with the last error set, when it names none.
std::vector<Element>::iterator elementOf(InfoSet& set, const SP_DEVINFO_DATA* data)
{
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return set.elements.end();
    }
    if (!wellSized(data))
        return set.elements.end();
    // Only DevInst is compared; the class GUID and the reserved field the caller passes play no
    // part. A miss is the end iterator.
    const auto found = std::ranges::find(set.elements, data->DevInst, &Element::devInst);
    if (found == set.elements.end())
        SetLastError(ERROR_INVALID_PARAMETER);
    return found;
}

// Leaves cbSize as the caller set it. Null is accepted, for callers that do not want the element
// described.
void describe(const Element& element, PSP_DEVINFO_DATA data)
{
    if (data == nullptr)
        return;
    data->ClassGuid = element.classGuid;
    data->DevInst = element.devInst;
    data->Reserved = 0;
}

// A text with its null into the caller's buffer, counted in characters.
BOOL answerText(std::u16string_view text, PWSTR buffer, DWORD size, PDWORD requiredSize)
{
    // The count includes the null, so USB needs 4. It is stored before the buffer is judged, which
    // lets a caller ask with a null buffer first and allocate after.
    const DWORD needed = DWORD(text.size() + 1);
    if (requiredSize != nullptr)
        *requiredSize = needed;
    if (buffer == nullptr || size < needed)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    std::ranges::copy(text, buffer);
    buffer[text.size()] = 0;
    return TRUE;
}

// Empty text gives no units at all, not a lone null, because PropertyValue uses emptiness to say
// that the device lacks the property.
std::u16string withNull(std::u16string_view text)
{
    return text.empty() ? std::u16string() : std::u16string(text) + u'\0';
}

// The units include their terminating nulls, so their count times the size of a WCHAR is the size
// reported to the caller.
struct PropertyValue
{
    DWORD type;
    std::u16string units; // empty: the device lacks the property
};

// Two kinds of absence are kept apart: nullopt for a property not handled here, reported as
// ERROR_INVALID_REG_PROPERTY, and empty units for one this device lacks, reported as
// ERROR_INVALID_DATA.
std::optional<PropertyValue> propertyOf(const compat::DeviceNode& node, DWORD property)
{
    switch (property) {
    case SPDRP_DEVICEDESC:
        return PropertyValue{REG_SZ, withNull(node.device.description)};
    case SPDRP_HARDWAREID:
        // Returned as the units the node holds, whereas the compatible ids below are put together
        // from a list each time.
        return PropertyValue{REG_MULTI_SZ, node.hardwareIdValue};
    case SPDRP_COMPATIBLEIDS:
        return PropertyValue{REG_MULTI_SZ, compat::multiString(node.device.compatibleIds)};
    case SPDRP_SERVICE:
        return PropertyValue{REG_SZ, withNull(node.device.service)};
    case SPDRP_CLASS:
        return PropertyValue{REG_SZ, withNull(node.device.deviceClass)};
    default:
        return std::nullopt;
    }
}

// Folds only a to z; any other character, accented letters included, is left as it is.
std::u16string upperCase(std::u16string_view text)
{
    std::u16string upper(text);
    for (char16_t& c : upper) {
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    }
    return upper;
}

// Publishes a finished set. The callers fill it beforehand as a local value, so no other thread
// sees it half built.
HDEVINFO openSet(InfoSet set)
{
    Sets& s = sets();
    std::lock_guard guard(s.lock);
    const uintptr_t key = s.next++;
    s.open.emplace(key, std::move(set));
    return reinterpret_cast<HDEVINFO>(key);
}

// Runs the call on the set under the sets' lock, which the call may let go of; FALSE, with the
// last error set, when the call was armed to fail or the handle is no open set.
template <typename Call>
BOOL onSet(std::string_view function, HDEVINFO handle, Call call)
{
    if (compat::failsByInjection(function))
        return FALSE;
    Sets& s = sets();
    // A unique_lock, so that the call can unlock early. From then on it must not touch the set,
    // which another thread may destroy.
    std::unique_lock guard(s.lock);
    InfoSet* set = setOf(s, handle);
    if (set == nullptr)
        return FALSE;
    return call(*set, guard);
}

// The same for the set's element that the data names.
template <typename Call>
BOOL onElement(std::string_view function, HDEVINFO handle, const SP_DEVINFO_DATA* data,
               Call call)
{
    // The element is looked up under the same hold of the lock that the call runs under. Its
    // iterator is good only until the lock is released or the set's list changes.
    return onSet(function, handle, [&](InfoSet& set, std::unique_lock<std::mutex>& guard) {
        const auto element = elementOf(set, data);
        if (element == set.elements.end())
            return FALSE;
        return call(set, element, guard);
    });
}

} // namespace

HDEVINFO WINAPI SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND)
{
    if (compat::failsByInjection("SetupDiCreateDeviceInfoList"))
        return INVALID_HANDLE_VALUE;
    // The new set is empty; without a class GUID it accepts devices of any class.
    InfoSet set;
    if (classGuid != nullptr)
        set.classGuid = *classGuid;
    return openSet(std::move(set));
}

HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND, DWORD flags)
{
    if (compat::failsByInjection("SetupDiGetClassDevsW"))
        return INVALID_HANDLE_VALUE;
    // DIGCF_PROFILE is let through but filters nothing below; any flag outside these three, such
    // as DIGCF_DEVICEINTERFACE, is refused.
    if ((flags & ~DWORD(DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_PROFILE)) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return INVALID_HANDLE_VALUE;
    }
    const bool allClasses = (flags & DIGCF_ALLCLASSES) != 0;
    if (!allClasses && classGuid == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // A null enumerator becomes an empty text, which below means no filter.
    const std::u16string_view wanted = enumerator != nullptr ? enumerator : u"";
    InfoSet set;
    // With DIGCF_ALLCLASSES a class GUID is ignored even when one is given.
    if (!allClasses)
        set.classGuid = *classGuid;
    // The list is taken once, before the sets' lock is needed. Devices that join the tree later do
    // not appear in this set.
    for (const compat::DeviceNode& node : compat::deviceNodes()) {
        const GUID nodeClass = guidOfClass(node.device.deviceClass);
        if (set.classGuid && nodeClass != *set.classGuid)
            continue;
        if (!wanted.empty() && !compat::sameFoldedCase(node.device.enumerator, wanted))
            continue;
        if ((flags & DIGCF_PRESENT) != 0 && !node.device.present)
            continue;
        // These devices are in the tree already, so they are not marked unregistered and
        // destroying the set leaves them there.
        set.elements.push_back({node.device.instanceId, node.handle, nodeClass, false, {}});
    }
    return openSet(std::move(set));
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet)
{
    return onSet("SetupDiDestroyDeviceInfoList", deviceInfoSet, [&](InfoSet& set, auto&) {
        // Devices that were created here but never registered go with the set. The sets' lock is
        // held meanwhile, which keeps to the order of sets before tree.
        for (const Element& element : set.elements) {
            if (element.unregistered)
                sim::removeDevice(element.instanceId);
        }
        // This ends the life of the set the reference stands for, so it has to follow the loop.
        // The lock lives in Sets, outside the erased entry, and can still be released afterwards.
        sets().open.erase(reinterpret_cast<uintptr_t>(deviceInfoSet));
        return TRUE;
    });
}

BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO deviceInfoSet, DWORD memberIndex,
                                  PSP_DEVINFO_DATA deviceInfoData)
{
    return onSet("SetupDiEnumDeviceInfo", deviceInfoSet, [&](InfoSet& set, auto&) {
        // Tested separately because wellSized accepts null.
        if (deviceInfoData == nullptr)
            return fail(ERROR_INVALID_PARAMETER);
        if (!wellSized(deviceInfoData))
            return FALSE;
        // The usual end of an enumeration: with 3 devices, indexes 0 to 2 succeed and 3 gives this
        // error.
        if (memberIndex >= set.elements.size())
            return fail(ERROR_NO_MORE_ITEMS);
        describe(set.elements[memberIndex], deviceInfoData);
        return TRUE;
    });
}

BOOL WINAPI SetupDiClassNameFromGuidW(const GUID* classGuid, PWSTR className,
                                      DWORD classNameSize, PDWORD requiredSize)
{
    if (compat::failsByInjection("SetupDiClassNameFromGuidW"))
        return FALSE;
    if (classGuid == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    const SetupClass* found = classOf(*classGuid);
    if (found == nullptr)
        return fail(ERROR_INVALID_CLASS);
    return answerText(found->name, className, classNameSize, requiredSize);
}

BOOL WINAPI SetupDiCreateDeviceInfoW(HDEVINFO deviceInfoSet, PCWSTR deviceName,
                                     const GUID* classGuid, PCWSTR deviceDescription, HWND,
                                     DWORD creationFlags, PSP_DEVINFO_DATA deviceInfoData)
{
    return onSet("SetupDiCreateDeviceInfoW", deviceInfoSet, [&](InfoSet& set, auto&) {
        if (deviceName == nullptr || deviceName[0] == 0 || classGuid == nullptr)
            return fail(ERROR_INVALID_PARAMETER);
        if ((creationFlags & ~DWORD(DICD_GENERATE_ID)) != 0)
            return fail(ERROR_INVALID_FLAGS);
        if (!wellSized(deviceInfoData))
            return FALSE;
        const SetupClass* deviceClass = classOf(*classGuid);
        if (deviceClass == nullptr)
            return fail(ERROR_INVALID_CLASS);
        if (set.classGuid && *set.classGuid != *classGuid)
            return fail(ERROR_CLASS_MISMATCH);
        const std::u16string_view name = deviceName;
        const bool generated = (creationFlags & DICD_GENERATE_ID) != 0;
        // With DICD_GENERATE_ID the name is only the middle part of the id to be made, so it must
        // not hold a separator.
        if (generated && name.find(u'\\') != std::u16string_view::npos)
            return fail(ERROR_INVALID_PARAMETER);
        sim::Device device;
        // A generated id is not known yet, so the instance id stays empty in that case and
        // addNewDevice is given a prefix to work with.
        if (!generated)
            device.instanceId = name;
        device.deviceClass = deviceClass->name;
        // The enumerator is the text before the first backslash, USB in USB\X\1; a name without
        // one is taken whole.
        device.enumerator =
            generated ? u"ROOT" : std::u16string(name.substr(0, name.find(u'\\')));
        device.description = deviceDescription != nullptr ? deviceDescription : u"";
        // The device stays absent until DIF_REGISTERDEVICE, so until then a listing with
        // DIGCF_PRESENT passes it over.
        device.present = false;
        // A generated device named Gadget gets the prefix ROOT\GADGET\.
        const std::optional<compat::DeviceNode> node =
            compat::addNewDevice(std::move(device), u"ROOT\\" + upperCase(name) + u"\\");
        if (!node)
            return fail(ERROR_DEVINST_ALREADY_EXISTS);
        // The id is read from the returned node, since a generated one is known only now. The true
        // marks the element unregistered.
        set.elements.push_back({node->device.instanceId, node->handle, *classGuid, true, {}});
        describe(set.elements.back(), deviceInfoData);
        return TRUE;
    });
}

BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData,
                                        PWSTR deviceInstanceId, DWORD deviceInstanceIdSize,
                                        PDWORD requiredSize)
{
    return onElement("SetupDiGetDeviceInstanceIdW", deviceInfoSet, deviceInfoData,
                     [&](InfoSet&, auto element, auto&) {
                         // Answered from the element without asking the tree, so it still works
                         // after the device has been removed there.
                         return answerText(element->instanceId, deviceInstanceId,
                                           deviceInstanceIdSize, requiredSize);
                     });
}

BOOL WINAPI SetupDiOpenDeviceInfoW(HDEVINFO deviceInfoSet, PCWSTR deviceInstanceId, HWND,
                                   DWORD openFlags, PSP_DEVINFO_DATA deviceInfoData)
{
    return onSet("SetupDiOpenDeviceInfoW", deviceInfoSet, [&](InfoSet& set, auto&) {
        if (deviceInstanceId == nullptr)
            return fail(ERROR_INVALID_PARAMETER);
        if (openFlags != 0)
            return fail(ERROR_INVALID_FLAGS);
        if (!wellSized(deviceInfoData))
            return FALSE;
        const std::optional<compat::DeviceNode> node = compat::deviceNode(deviceInstanceId);
        if (!node)
            return fail(ERROR_NO_SUCH_DEVINST);
        const GUID nodeClass = guidOfClass(node->device.deviceClass);
        if (set.classGuid && *set.classGuid != nodeClass)
            return fail(ERROR_CLASS_MISMATCH);
        // A device already in the set is not added twice. Its element is reused, with its
        // unregistered mark and stored parameters intact.
        auto element = std::ranges::find(set.elements, node->handle, &Element::devInst);
        if (element == set.elements.end()) {
            set.elements.push_back(
                {node->device.instanceId, node->handle, nodeClass, false, {}});
            // Appending may move the whole list, so the iterator from the search cannot be kept.
            element = set.elements.end() - 1;
        }
        describe(*element, deviceInfoData);
        return TRUE;
    });
}

BOOL WINAPI SetupDiSetDeviceRegistryPropertyW(HDEVINFO deviceInfoSet,
                                              PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                              const BYTE* propertyBuffer,
                                              DWORD propertyBufferSize)
{
    return onElement("SetupDiSetDeviceRegistryPropertyW", deviceInfoSet, deviceInfoData,
                     [&](InfoSet&, auto element, auto&) {
        if (propertyBuffer == nullptr && propertyBufferSize != 0)
            return fail(ERROR_INVALID_PARAMETER);
        // The size is in bytes and must make whole UTF-16 units; 7 bytes are refused.
        if (propertyBufferSize % sizeof(WCHAR) != 0)
            return fail(ERROR_INVALID_DATA);
        std::u16string units(propertyBufferSize / sizeof(WCHAR), u'\0');
        // Copied as bytes, because the caller's buffer need not be aligned for WCHAR. The test
        // avoids handing memcpy a null source.
        if (propertyBufferSize != 0)
            std::memcpy(units.data(), propertyBuffer, propertyBufferSize);
        // Stays false when the tree no longer has the device, which becomes ERROR_NO_SUCH_DEVINST
        // at the end.
        bool known = false;
        switch (property) {
        case SPDRP_HARDWAREID:
            known = compat::writeHardwareIds(element->instanceId, std::move(units));
            break;
        case SPDRP_COMPATIBLEIDS:
            known = compat::changeDevice(element->instanceId, [&](sim::Device& device) {
                device.compatibleIds = compat::stringsOf(units);
            });
            break;
        case SPDRP_DEVICEDESC:
            known = compat::changeDevice(element->instanceId, [&](sim::Device& device) {
                // Text after the first null is dropped; without a null the whole buffer is the
                // description.
                device.description = units.substr(0, units.find(u'\0'));
            });
            break;
        // The service and the class can be read through SetupDiGetDeviceRegistryPropertyW but not
        // set here.
        default:
            return fail(ERROR_INVALID_REG_PROPERTY);
        }
        return known ? TRUE : fail(ERROR_NO_SUCH_DEVINST);
    });
}

BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO deviceInfoSet,
                                              PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                              PDWORD propertyRegDataType, PBYTE propertyBuffer,
                                              DWORD propertyBufferSize, PDWORD requiredSize)
{
    return onElement("SetupDiGetDeviceRegistryPropertyW", deviceInfoSet, deviceInfoData,
                     [&](InfoSet&, auto element, auto&) {
        if (propertyBuffer == nullptr && propertyBufferSize != 0)
            return fail(ERROR_INVALID_PARAMETER);
        const std::optional<compat::DeviceNode> node = compat::deviceNode(element->instanceId);
        if (!node)
            return fail(ERROR_NO_SUCH_DEVINST);
        const std::optional<PropertyValue> value = propertyOf(*node, property);
        if (!value)
            return fail(ERROR_INVALID_REG_PROPERTY);
        if (value->units.empty())
            return fail(ERROR_INVALID_DATA);
        const DWORD bytes = DWORD(value->units.size() * sizeof(WCHAR));
        // Stored before the room is checked, so a call with a null buffer of size 0 learns the
        // size from the failure. It counts bytes: abc with its null needs 8.
        if (requiredSize != nullptr)
            *requiredSize = bytes;
        if (propertyBufferSize < bytes)
            return fail(ERROR_INSUFFICIENT_BUFFER);
        if (propertyRegDataType != nullptr)
            *propertyRegDataType = value->type;
        // The buffer cannot be null here: bytes is above 0, the size is at least that, and a null
        // buffer with a size was refused at the top.
        std::memcpy(propertyBuffer, value->units.data(), bytes);
        return TRUE;
    });
}

BOOL WINAPI SetupDiSetClassInstallParamsW(HDEVINFO deviceInfoSet,
                                          PSP_DEVINFO_DATA deviceInfoData,
                                          PSP_CLASSINSTALL_HEADER classInstallParams,
                                          DWORD classInstallParamsSize)
{
    return onElement("SetupDiSetClassInstallParamsW", deviceInfoSet, deviceInfoData,
                     [&](InfoSet&, auto element, auto&) {
        if (classInstallParams == nullptr)
            return fail(ERROR_INVALID_PARAMETER);
        // Two different sizes are expected: cbSize covers the header alone, the argument the whole
        // parameter structure that begins with it.
        if (classInstallParams->cbSize != sizeof(SP_CLASSINSTALL_HEADER) ||
            classInstallParamsSize != sizeof(SP_PROPCHANGE_PARAMS))
            return fail(ERROR_INVALID_USER_BUFFER);
        if (classInstallParams->InstallFunction != DIF_PROPERTYCHANGE)
            return fail(ERROR_INVALID_PARAMETER);
        SP_PROPCHANGE_PARAMS params;
        // Kept as a copy, so the caller's structure need not outlive the call.
        std::memcpy(&params, classInstallParams, sizeof params);
        element->propertyChange = params;
        return TRUE;
    });
}

// The driver host runs the driver's callbacks after the sets' lock is let go of.
BOOL WINAPI SetupDiCallClassInstaller(DI_FUNCTION installFunction, HDEVINFO deviceInfoSet,
                                      PSP_DEVINFO_DATA deviceInfoData)
{
    return onElement("SetupDiCallClassInstaller", deviceInfoSet, deviceInfoData,
                     [&](InfoSet& set, auto element, std::unique_lock<std::mutex>& guard) {
        const std::optional<compat::DeviceNode> node = compat::deviceNode(element->instanceId);
        if (!node)
            return fail(ERROR_NO_SUCH_DEVINST);
        // Refers to the local copy of the node, not to the element. The id is still needed below
        // after the element is erased and the lock released.
        const std::u16string& instanceId = node->device.instanceId;
        switch (installFunction) {
        case DIF_REGISTERDEVICE:
            // Only a device that this set created can be registered, and only once.
            if (!element->unregistered)
                return fail(ERROR_DEVINST_ALREADY_EXISTS);
            compat::changeDevice(instanceId, [](sim::Device& d) { d.present = true; });
            // The device now outlives the set; SetupDiDestroyDeviceInfoList will leave it in the
            // tree.
            element->unregistered = false;
            return TRUE;
        case DIF_PROPERTYCHANGE:
            // SetupDiSetClassInstallParamsW has to come first, with DICS_PROPCHANGE as the state
            // change; another change is treated as if no parameters were stored.
            if (!element->propertyChange ||
                element->propertyChange->StateChange != DICS_PROPCHANGE)
                return fail(ERROR_NO_CLASSINSTALL_PARAMS);
            if (!node->device.present)
                return fail(ERROR_NO_SUCH_DEVINST);
            // Neither the set nor the element may be used past this point; what follows works from
            // the node's copy.
            guard.unlock();
            // Counted once the node is back: a hosted device's node is made again.
            compat::restartHostedDevice(instanceId);
            compat::changeDevice(instanceId, [](sim::Device& d) { ++d.restarts; });
            return TRUE;
        case DIF_REMOVE:
            // Erased while the lock still protects the list. Other sets that list the device keep
            // their elements, whose property calls then fail.
            set.elements.erase(element);
            guard.unlock();
            compat::removeHostedDevice(instanceId);
            sim::removeDevice(instanceId);
            return TRUE;
        default:
            return fail(ERROR_INVALID_PARAMETER);
        }
    });
}

namespace sim {

// Counts the sets not yet destroyed, which shows whether a program has left one open.
size_t openDeviceInfoSets()
{
    Sets& s = sets();
    std::lock_guard guard(s.lock);
    return s.open.size();
}

// Drops the sets without removing their unregistered devices from the tree, unlike
// SetupDiDestroyDeviceInfoList. The handle count runs on.
void resetDeviceInfoSets()
{
    Sets& s = sets();
    std::lock_guard guard(s.lock);
    s.open.clear();
}

} // namespace sim

// The configuration manager's device tree: nodes and their interfaces in one table, which the
// CM_* calls read and the tests fill.

#include "DeviceBinding.h"
#include "DeviceNodes.h"
#include "Failures.h"
#include "Utf.h"

#include <cfgmgr32.h>
#include <devpkey.h>
#include <sim/DeviceTree.h>
#include <winreg.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

struct Node
{
    DEVINST handle;
    sim::Device device;
    // The hardware-id property as SetupAPI last wrote it, which may be no well-formed list.
    std::optional<std::u16string> writtenHardwareIds;
};

struct Tree
{
    std::mutex lock;
    std::vector<Node> nodes;
    std::vector<sim::DeviceInterface> interfaces;
    DEVINST nextHandle = 1;
    std::function<void(std::string_view call)> hook;
};

Tree& tree()
{
    static Tree state;
    return state;
}

// Called with the tree's lock held.
const Node* nodeOf(const Tree& t, std::u16string_view instanceId)
{
    const auto found = std::ranges::find_if(t.nodes, [&](const Node& n) {
        return compat::sameFoldedCase(n.device.instanceId, instanceId);
    });
    return found == t.nodes.end() ? nullptr : &*found;
}

// The interfaces of the class a list call names, each path followed by its 0 and the whole by
// one more. Called with the tree's lock held.
std::u16string interfaceList(const Tree& t, const GUID& classGuid, DEVINSTID_W deviceId,
                             ULONG flags)
{
    std::u16string list;
    for (const sim::DeviceInterface& entry : t.interfaces) {
        if (entry.classGuid != classGuid)
            continue;
        if (deviceId != nullptr && !compat::sameFoldedCase(entry.instanceId, deviceId))
            continue;
        const Node* node = nodeOf(t, entry.instanceId);
        if ((flags & CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES) == 0 && !node->device.present)
            continue;
        list += entry.path;
        list += u'\0';
    }
    list += u'\0';
    return list;
}

CONFIGRET checkListArguments(const void* required, LPGUID classGuid, ULONG flags)
{
    if (required == nullptr || classGuid == nullptr)
        return CR_INVALID_POINTER;
    if ((flags & ~ULONG(CM_GET_DEVICE_INTERFACE_LIST_BITS)) != 0)
        return CR_INVALID_FLAG;
    return CR_SUCCESS;
}

// Outside the tree's lock, so that the hook may change the tree.
void runHook(std::string_view call)
{
    Tree& t = tree();
    std::function<void(std::string_view)> hook;
    {
        std::lock_guard guard(t.lock);
        hook = t.hook;
    }
    if (hook)
        hook(call);
}

bool sameKey(const DEVPROPKEY& a, const DEVPROPKEY& b)
{
    return a.fmtid == b.fmtid && a.pid == b.pid;
}

} // namespace

CONFIGRET WINAPI CM_Get_Device_Interface_List_SizeW(PULONG pulLen, LPGUID InterfaceClassGuid,
                                                    DEVINSTID_W pDeviceID, ULONG ulFlags)
{
    if (const std::optional<DWORD> error =
            compat::injectedFailure("CM_Get_Device_Interface_List_SizeW"))
        return CONFIGRET(*error);
    if (const CONFIGRET invalid = checkListArguments(pulLen, InterfaceClassGuid, ulFlags))
        return invalid;
    runHook("CM_Get_Device_Interface_List_SizeW");
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    *pulLen = ULONG(interfaceList(t, *InterfaceClassGuid, pDeviceID, ulFlags).size());
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_Device_Interface_ListW(LPGUID InterfaceClassGuid, DEVINSTID_W pDeviceID,
                                               PZZWSTR Buffer, ULONG BufferLen, ULONG ulFlags)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("CM_Get_Device_Interface_ListW"))
        return CONFIGRET(*error);
    if (const CONFIGRET invalid = checkListArguments(Buffer, InterfaceClassGuid, ulFlags))
        return invalid;
    if (BufferLen == 0)
        return CR_INVALID_POINTER;
    runHook("CM_Get_Device_Interface_ListW");
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    const std::u16string list = interfaceList(t, *InterfaceClassGuid, pDeviceID, ulFlags);
    if (list.size() > BufferLen)
        return CR_BUFFER_SMALL;
    std::ranges::copy(list, Buffer);
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_Device_Interface_PropertyW(LPCWSTR pszDeviceInterface,
                                                   const DEVPROPKEY* PropertyKey,
                                                   DEVPROPTYPE* PropertyType,
                                                   PBYTE PropertyBuffer,
                                                   PULONG PropertyBufferSize, ULONG ulFlags)
{
    if (const std::optional<DWORD> error =
            compat::injectedFailure("CM_Get_Device_Interface_PropertyW"))
        return CONFIGRET(*error);
    if (pszDeviceInterface == nullptr || PropertyKey == nullptr || PropertyType == nullptr
        || PropertyBufferSize == nullptr
        || (PropertyBuffer == nullptr && *PropertyBufferSize != 0))
        return CR_INVALID_POINTER;
    if (ulFlags != 0)
        return CR_INVALID_FLAG;
    runHook("CM_Get_Device_Interface_PropertyW");
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    const auto found = std::ranges::find_if(t.interfaces, [&](const sim::DeviceInterface& i) {
        return compat::sameFoldedCase(i.path, pszDeviceInterface);
    });
    if (found == t.interfaces.end())
        return CR_NO_SUCH_DEVICE_INTERFACE;
    if (!sameKey(*PropertyKey, DEVPKEY_Device_InstanceId))
        return CR_NO_SUCH_VALUE;
    const ULONG bytes = ULONG((found->instanceId.size() + 1) * sizeof(WCHAR));
    const ULONG room = *PropertyBufferSize;
    *PropertyBufferSize = bytes;
    if (room < bytes)
        return CR_BUFFER_SMALL;
    *PropertyType = DEVPROP_TYPE_STRING;
    std::memcpy(PropertyBuffer, found->instanceId.c_str(), bytes);
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Locate_DevNodeW(PDEVINST pdnDevInst, DEVINSTID_W pDeviceID, ULONG ulFlags)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("CM_Locate_DevNodeW"))
        return CONFIGRET(*error);
    if (pdnDevInst == nullptr)
        return CR_INVALID_POINTER;
    *pdnDevInst = 0;
    if ((ulFlags & ~ULONG(CM_LOCATE_DEVNODE_BITS)) != 0)
        return CR_INVALID_FLAG;
    // No id, or an empty one, names the tree's root, which is not modelled.
    const std::u16string_view id = pDeviceID != nullptr ? pDeviceID : u"";
    if (id.empty() || id.size() >= MAX_DEVICE_ID_LEN)
        return CR_INVALID_DEVICE_ID;
    runHook("CM_Locate_DevNodeW");
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    const Node* node = nodeOf(t, id);
    if (node == nullptr || (!node->device.present && (ulFlags & CM_LOCATE_DEVNODE_PHANTOM) == 0))
        return CR_NO_SUCH_DEVNODE;
    *pdnDevInst = node->handle;
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_DevNode_Registry_PropertyW(DEVINST dnDevInst, ULONG ulProperty,
                                                   PULONG pulRegDataType, PVOID Buffer,
                                                   PULONG pulLength, ULONG ulFlags)
{
    if (const std::optional<DWORD> error =
            compat::injectedFailure("CM_Get_DevNode_Registry_PropertyW"))
        return CONFIGRET(*error);
    if (pulLength == nullptr || (Buffer == nullptr && *pulLength != 0))
        return CR_INVALID_POINTER;
    if (ulFlags != 0)
        return CR_INVALID_FLAG;
    runHook("CM_Get_DevNode_Registry_PropertyW");
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    const auto found = std::ranges::find(t.nodes, dnDevInst, &Node::handle);
    if (found == t.nodes.end())
        return CR_INVALID_DEVNODE;
    const std::u16string& driver = found->device.driver;
    if (ulProperty != CM_DRP_DRIVER || driver.empty())
        return CR_NO_SUCH_VALUE;
    const ULONG bytes = ULONG((driver.size() + 1) * sizeof(WCHAR));
    const ULONG room = *pulLength;
    *pulLength = bytes;
    if (room < bytes)
        return CR_BUFFER_SMALL;
    if (pulRegDataType != nullptr)
        *pulRegDataType = REG_SZ;
    std::memcpy(Buffer, driver.c_str(), bytes);
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_DevNode_Status(PULONG pulStatus, PULONG pulProblemNumber,
                                       DEVINST dnDevInst, ULONG ulFlags)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("CM_Get_DevNode_Status"))
        return CONFIGRET(*error);
    if (pulStatus == nullptr || pulProblemNumber == nullptr)
        return CR_INVALID_POINTER;
    *pulStatus = 0;
    *pulProblemNumber = 0;
    if (ulFlags != 0)
        return CR_INVALID_FLAG;
    runHook("CM_Get_DevNode_Status");
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    const auto found = std::ranges::find(t.nodes, dnDevInst, &Node::handle);
    if (found == t.nodes.end())
        return CR_INVALID_DEVNODE;
    const sim::Device& device = found->device;
    if (!device.present)
        return CR_NO_SUCH_DEVINST;
    if (device.hasProblem) {
        *pulStatus = DN_HAS_PROBLEM;
        *pulProblemNumber = device.problem;
    } else {
        *pulStatus = DN_DRIVER_LOADED | DN_STARTED;
    }
    return CR_SUCCESS;
}

namespace sim {

void addDevice(Device device)
{
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    const auto found = std::ranges::find_if(t.nodes, [&](const Node& n) {
        return compat::sameFoldedCase(n.device.instanceId, device.instanceId);
    });
    if (found != t.nodes.end())
        *found = {found->handle, std::move(device), std::nullopt};
    else
        t.nodes.push_back({t.nextHandle++, std::move(device), std::nullopt});
}

std::vector<Device> devices()
{
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    std::vector<Device> all;
    for (const Node& node : t.nodes)
        all.push_back(node.device);
    return all;
}

void addDeviceInterface(DeviceInterface deviceInterface)
{
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    if (nodeOf(t, deviceInterface.instanceId) == nullptr)
        throw std::invalid_argument("an interface belongs to a device in the tree");
    t.interfaces.push_back(std::move(deviceInterface));
}

void removeDevice(std::u16string_view instanceId)
{
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    std::erase_if(t.nodes, [&](const Node& n) {
        return compat::sameFoldedCase(n.device.instanceId, instanceId);
    });
    std::erase_if(t.interfaces, [&](const DeviceInterface& i) {
        return compat::sameFoldedCase(i.instanceId, instanceId);
    });
}

void setDeviceTreeHook(std::function<void(std::string_view call)> hook)
{
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    t.hook = std::move(hook);
}

void resetDeviceTree()
{
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    t.nodes.clear();
    t.interfaces.clear();
    t.nextHandle = 1;
    t.hook = nullptr;
}

} // namespace sim

namespace compat {

std::vector<std::u16string> bindPresentDevices(std::u16string_view hardwareId,
                                               std::u16string_view service)
{
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    std::vector<std::u16string> bound;
    for (Node& node : t.nodes) {
        const bool matches = std::ranges::any_of(node.device.hardwareIds, [&](const auto& id) {
            return sameFoldedCase(id, hardwareId);
        });
        if (node.device.present && matches) {
            node.device.service = service;
            bound.push_back(node.device.instanceId);
        }
    }
    return bound;
}

void unbindService(std::u16string_view service)
{
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    for (Node& node : t.nodes) {
        if (node.device.service == service)
            node.device.service.clear();
    }
}

namespace {

// Called with the tree's lock held.
DeviceNode viewOf(const Node& node)
{
    return {node.handle, node.device,
            node.writtenHardwareIds ? *node.writtenHardwareIds
                                    : multiString(node.device.hardwareIds)};
}

// Called with the tree's lock held; the tree is the caller's to change.
Node* mutableNodeOf(Tree& t, std::u16string_view instanceId)
{
    return const_cast<Node*>(nodeOf(t, instanceId));
}

// Called with the tree's lock held.
std::u16string freeInstanceId(const Tree& t, std::u16string_view prefix)
{
    for (unsigned number = 0;; ++number) {
        std::string digits = std::to_string(number);
        digits.insert(0, digits.size() < 4 ? 4 - digits.size() : 0, '0');
        std::u16string id = std::u16string(prefix) + fromUtf8(digits);
        if (nodeOf(t, id) == nullptr)
            return id;
    }
}

} // namespace

std::u16string multiString(const std::vector<std::u16string>& strings)
{
    std::u16string value;
    for (const std::u16string& text : strings) {
        value += text;
        value += u'\0';
    }
    if (!value.empty())
        value += u'\0';
    return value;
}

std::vector<std::u16string> stringsOf(std::u16string_view value)
{
    std::vector<std::u16string> strings;
    while (!value.empty()) {
        const size_t end = std::min(value.find(u'\0'), value.size());
        if (end == 0)
            break;
        strings.emplace_back(value.substr(0, end));
        value.remove_prefix(std::min(end + 1, value.size()));
    }
    return strings;
}

std::vector<DeviceNode> deviceNodes()
{
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    std::vector<DeviceNode> nodes;
    for (const Node& node : t.nodes)
        nodes.push_back(viewOf(node));
    return nodes;
}

std::optional<DeviceNode> deviceNode(std::u16string_view instanceId)
{
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    const Node* node = nodeOf(t, instanceId);
    if (node == nullptr)
        return std::nullopt;
    return viewOf(*node);
}

std::optional<DeviceNode> addNewDevice(sim::Device device, std::u16string_view idPrefix)
{
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    if (device.instanceId.empty())
        device.instanceId = freeInstanceId(t, idPrefix);
    else if (nodeOf(t, device.instanceId) != nullptr)
        return std::nullopt;
    t.nodes.push_back({t.nextHandle++, std::move(device), std::nullopt});
    return viewOf(t.nodes.back());
}

bool changeDevice(std::u16string_view instanceId,
                  const std::function<void(sim::Device&)>& change)
{
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    Node* node = mutableNodeOf(t, instanceId);
    if (node == nullptr)
        return false;
    change(node->device);
    return true;
}

bool writeHardwareIds(std::u16string_view instanceId, std::u16string value)
{
    Tree& t = tree();
    std::lock_guard guard(t.lock);
    Node* node = mutableNodeOf(t, instanceId);
    if (node == nullptr)
        return false;
    node->device.hardwareIds = stringsOf(value);
    node->writtenHardwareIds = std::move(value);
    return true;
}

} // namespace compat

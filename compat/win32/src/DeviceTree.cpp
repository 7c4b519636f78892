// The configuration manager's device tree: nodes and their interfaces, which the CM_* calls read
// and the tests fill. The machine's nodes live in a state file that every process of a run
// shares, as the registry does; a device this process's driver host started is this process's
// alone, since only this process runs its driver.

#include "DeviceBinding.h"
#include "DeviceNodes.h"
#include "Failures.h"
#include "StateFile.h"
#include "StateReader.h"
#include "StateWriter.h"
#include "Utf.h"

#include <cfgmgr32.h>
#include <devpkey.h>
#include <sim/DeviceTree.h>
#include <winreg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Models the device tree as a state file shared between processes, with this process's hosted
// devices laid over it. Each access goes through onTree, which locks both parts, decodes the file,
// merges the hosted nodes in and, for a change, splits the result and writes the machine's part
// back. The CM_* calls check injected failures and most arguments first, then run the test's hook,
// then read the tree. Results are copied out of the locked section, because the merged tree lives
// only as long as the callback.
constexpr char kTreeFile[] = "device-tree";

struct Node
{
    // Drawn once from the tree's counter and kept when the device is replaced, so a handle a
    // caller holds goes on naming the same instance id.
    DEVINST handle;
    sim::Device device;
    // The hardware-id property as SetupAPI last wrote it, which may be no well-formed list.
    std::optional<std::u16string> writtenHardwareIds;
    // Started by this process's driver host, which alone can open it.
    bool hosted = false;
};

struct Interface
{
    sim::DeviceInterface entry;
    // Drawn from a counter kept in the shared file, so hosted and machine interfaces can be sorted
    // into one sequence.
    uint32_t order; // of registration
};

// The tree as one call sees it: the machine's nodes with this process's hosted nodes among
// them, each in its place by handle, and a hosted node in the place of the machine's node of
// its instance id, which it lies over.
struct Tree
{
    std::vector<Node> nodes;
    std::vector<Interface> interfaces;
    // Starts at 1, which leaves 0 to mean no node, as CM_Locate_DevNodeW answers on failure.
    DEVINST nextHandle = 1;
    uint32_t nextInterface = 1;
    // The machine's nodes that hosted ones lie over, which the machine keeps.
    std::vector<Node> covered;
};

// This process's hosted nodes and their interfaces, and the test's hook.
struct Hosted
{
    // Not recursive: code that runs with it held must not call a function that opens the tree
    // again.
    std::mutex lock;
    std::vector<Node> nodes;
    std::vector<Interface> interfaces;
    std::function<void(std::string_view call)> hook;
};

Hosted& hosted()
{
    static Hosted state;
    return state;
}

void writeStrings(compat::StateWriter& w, const std::vector<std::u16string>& strings)
{
    w.number(uint32_t(strings.size()));
    for (const std::u16string& text : strings)
        w.text(text);
}

bool readStrings(compat::StateReader& r, std::vector<std::u16string>& strings)
{
    uint32_t count = 0;
    if (!r.number(count))
        return false;
    // The count comes from the file, so the allocation is capped at 1024. A count of 2000 reads
    // 1024 strings and then fails the size comparison at the end, which makes the whole file
    // unreadable rather than the list shortened.
    strings.resize(std::min<size_t>(count, 1024));
    for (std::u16string& text : strings) {
        if (!r.text(text))
            return false;
    }
    return strings.size() == count;
}

// The order of fields is the file format and must match readNode. The hosted mark is not written,
// since split passes only the machine's nodes on to encode.
void writeNode(compat::StateWriter& w, const Node& node)
{
    const sim::Device& d = node.device;
    w.number(node.handle);
    w.text(d.instanceId);
    w.text(d.deviceClass);
    w.text(d.enumerator);
    writeStrings(w, d.hardwareIds);
    writeStrings(w, d.compatibleIds);
    w.text(d.description);
    w.text(d.service);
    w.number(d.present);
    w.number(d.hasProblem);
    w.number(d.problem);
    w.number(d.restarts);
    w.text(d.driver);
    // The flag keeps a property never written apart from one written as an empty value.
    w.number(node.writtenHardwareIds.has_value());
    if (node.writtenHardwareIds)
        w.text(*node.writtenHardwareIds);
}

bool readNode(compat::StateReader& r, Node& node)
{
    sim::Device& d = node.device;
    // The flags are stored as numbers, so they are read into integers and turned into bools once
    // the fixed fields have been read.
    uint32_t present = 0;
    uint32_t hasProblem = 0;
    uint32_t problem = 0;
    uint32_t written = 0;
    if (!r.number(node.handle) || !r.text(d.instanceId) || !r.text(d.deviceClass)
        || !r.text(d.enumerator) || !readStrings(r, d.hardwareIds)
        || !readStrings(r, d.compatibleIds) || !r.text(d.description) || !r.text(d.service)
        || !r.number(present) || !r.number(hasProblem) || !r.number(problem)
        || !r.number(d.restarts) || !r.text(d.driver) || !r.number(written))
        return false;
    d.present = present != 0;
    d.hasProblem = hasProblem != 0;
    d.problem = problem;
    if (written == 0)
        return true;
    node.writtenHardwareIds.emplace();
    return r.text(*node.writtenHardwareIds);
}

void writeInterface(compat::StateWriter& w, const Interface& i)
{
    // The GUID goes in as its raw bytes in memory; readInterface copies them back the same way.
    w.blob({reinterpret_cast<const char*>(&i.entry.classGuid), sizeof i.entry.classGuid});
    w.text(i.entry.path);
    w.text(i.entry.instanceId);
    w.number(i.order);
}

bool readInterface(compat::StateReader& r, Interface& i)
{
    std::string guid;
    // The length must match exactly before the copy, or memcpy could read past the end of the
    // blob.
    if (!r.blob(guid) || guid.size() != sizeof i.entry.classGuid)
        return false;
    std::memcpy(&i.entry.classGuid, guid.data(), sizeof i.entry.classGuid);
    return r.text(i.entry.path) && r.text(i.entry.instanceId) && r.number(i.order);
}

// The machine's part: its counters, then its nodes and interfaces, each list after its length.
std::string encode(const Tree& machine)
{
    compat::StateWriter w;
    w.number(machine.nextHandle);
    w.number(machine.nextInterface);
    w.number(uint32_t(machine.nodes.size()));
    for (const Node& node : machine.nodes)
        writeNode(w, node);
    w.number(uint32_t(machine.interfaces.size()));
    for (const Interface& i : machine.interfaces)
        writeInterface(w, i);
    // A member of a local is not moved implicitly on return, so the explicit move saves a copy of
    // the whole file.
    return std::move(w.bytes);
}

// A file that does not read whole is an empty tree.
Tree decode(std::string_view bytes)
{
    Tree machine;
    compat::StateReader r(bytes);
    // With nothing to read, the default tree is returned: no nodes, and both counters at 1.
    if (r.done())
        return machine;
    uint32_t count = 0;
    if (!r.number(machine.nextHandle) || !r.number(machine.nextInterface) || !r.number(count))
        return {};
    for (uint32_t n = 0; n < count; ++n) {
        Node node;
        if (!readNode(r, node))
            return {};
        machine.nodes.push_back(std::move(node));
    }
    if (!r.number(count))
        return {};
    for (uint32_t n = 0; n < count; ++n) {
        Interface i;
        if (!readInterface(r, i))
            return {};
        machine.interfaces.push_back(std::move(i));
    }
    // Bytes left over after the last interface also count as a damaged file.
    return r.done() ? machine : Tree{};
}

// Instance ids match without regard to case. The pointer leads into the tree's node vector, so
// adding or removing nodes makes it stale.
const Node* nodeOf(const Tree& t, std::u16string_view instanceId)
{
    const auto found = std::ranges::find_if(t.nodes, [&](const Node& n) {
        return compat::sameFoldedCase(n.device.instanceId, instanceId);
    });
    return found == t.nodes.end() ? nullptr : &*found;
}

Tree merged(Tree machine, const Hosted& own)
{
    for (const Node& node : own.nodes) {
        const auto under = std::ranges::find_if(machine.nodes, [&](const Node& n) {
            return compat::sameFoldedCase(n.device.instanceId, node.device.instanceId);
        });
        // The machine's node moves to the covered list before the hosted one takes its slot, so
        // that split can put it back in the file.
        if (under != machine.nodes.end()) {
            machine.covered.push_back(std::move(*under));
            *under = node;
        } else {
            machine.nodes.push_back(node);
        }
    }
    // Sorting puts hosted nodes among the machine's: machine handles 1 and 3 with a hosted 2 give
    // 1, 2, 3. Both lists were only appended to until here.
    std::ranges::sort(machine.nodes, {}, &Node::handle);
    machine.interfaces.insert(machine.interfaces.end(), own.interfaces.begin(),
                              own.interfaces.end());
    std::ranges::sort(machine.interfaces, {}, &Interface::order);
    return machine;
}

// Splits the tree into this process's hosted part and the machine's, which it answers.
Tree split(const Tree& t, Hosted& own)
{
    Tree machine;
    // The counters go back to the file even when the new node is hosted and does not. If this
    // process hosts handle 5, the file still says 6 is next, so no other process gives out 5.
    machine.nextHandle = t.nextHandle;
    machine.nextInterface = t.nextInterface;
    // The tree holds copies of the hosted nodes, so the old lists can be dropped and rebuilt; a
    // hosted device erased from the tree vanishes here.
    own.nodes.clear();
    own.interfaces.clear();
    for (const Node& node : t.nodes) {
        if (!node.hosted) {
            machine.nodes.push_back(node);
            continue;
        }
        own.nodes.push_back(node);
        // A hosted node never reaches the file itself. If it lies over a machine node, that node
        // is written in its stead, and other processes go on seeing it.
        const auto under = std::ranges::find_if(t.covered, [&](const Node& n) {
            return compat::sameFoldedCase(n.device.instanceId, node.device.instanceId);
        });
        if (under != t.covered.end())
            machine.nodes.push_back(*under);
    }
    for (const Interface& i : t.interfaces) {
        // An interface goes with the node of its instance id: to this process when that node is
        // hosted, otherwise to the file.
        const Node* node = nodeOf(t, i.entry.instanceId);
        (node != nullptr && node->hosted ? own.interfaces : machine.interfaces).push_back(i);
    }
    return machine;
}

// Runs `use` on the tree, with this process's part and the machine's file locked throughout,
// and keeps what it changed when `change` is set. Lock order: this process's part, then the
// file.
template <typename Use>
void onTree(bool change, Use use)
{
    Hosted& own = hosted();
    // Held while the callback runs, so the callback must not call readTree, changeTree or anything
    // built on them.
    std::lock_guard guard(own.lock);
    compat::withStateFile(kTreeFile, [&](std::string& bytes) {
        Tree t = merged(decode(bytes), own);
        use(t);
        // Leaving before split keeps both the file's bytes and this process's hosted lists as they
        // were.
        if (!change)
            return false;
        bytes = encode(split(t, own));
        return true;
    });
}

template <typename Use>
void readTree(Use use)
{
    // The callback gets a const tree, so a change that would be silently dropped does not compile.
    onTree(false, [&](const Tree& t) { use(t); });
}

template <typename Use>
void changeTree(Use use)
{
    onTree(true, use);
}

// The interfaces of the class a list call names, each path followed by its 0 and the whole by
// one more.
std::u16string interfaceList(const Tree& t, const GUID& classGuid, DEVINSTID_W deviceId,
                             ULONG flags)
{
    std::u16string list;
    for (const Interface& i : t.interfaces) {
        const sim::DeviceInterface& entry = i.entry;
        if (entry.classGuid != classGuid)
            continue;
        if (deviceId != nullptr && !compat::sameFoldedCase(entry.instanceId, deviceId))
            continue;
        const Node* node = nodeOf(t, entry.instanceId);
        // Without the all-devices flag, only interfaces of present devices are listed.
        if ((flags & CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES) == 0 && !node->device.present)
            continue;
        list += entry.path;
        list += u'\0';
    }
    // Added even when nothing matched. Paths "A" and "B" give A, 0, B, 0, 0, which is five units;
    // no match gives a single 0 and a length of 1, not 0.
    list += u'\0';
    return list;
}

// Shared by both list calls: the required pointer is the length for the size call and the buffer
// for the list call.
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
    Hosted& own = hosted();
    std::function<void(std::string_view)> hook;
    {
        std::lock_guard guard(own.lock);
        // The hook is copied under the lock and the copy is called, so a hook that replaces or
        // resets itself does not destroy the function being run.
        hook = own.hook;
    }
    if (hook)
        hook(call);
}

// Returns a copy, because the tree is gone once the lock is released. The search covers absent
// devices too, so callers check presence themselves where it matters.
std::optional<Node> nodeByHandle(DEVINST handle)
{
    std::optional<Node> node;
    readTree([&](const Tree& t) {
        const auto found = std::ranges::find(t.nodes, handle, &Node::handle);
        if (found != t.nodes.end())
            node = *found;
    });
    return node;
}

bool sameKey(const DEVPROPKEY& a, const DEVPROPKEY& b)
{
    return a.fmtid == b.fmtid && a.pid == b.pid;
}

} // namespace

// The length is in WCHARs, not bytes, and includes the closing nulls. It holds only for this
// moment: the tree can change before the list is fetched.
CONFIGRET WINAPI CM_Get_Device_Interface_List_SizeW(PULONG pulLen, LPGUID InterfaceClassGuid,
                                                    DEVINSTID_W pDeviceID, ULONG ulFlags)
{
    if (const std::optional<DWORD> error =
            compat::injectedFailure("CM_Get_Device_Interface_List_SizeW"))
        return CONFIGRET(*error);
    if (const CONFIGRET invalid = checkListArguments(pulLen, InterfaceClassGuid, ulFlags))
        return invalid;
    runHook("CM_Get_Device_Interface_List_SizeW");
    readTree([&](const Tree& t) {
        *pulLen = ULONG(interfaceList(t, *InterfaceClassGuid, pDeviceID, ulFlags).size());
    });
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
    // Run before the list is built, so a test can add an interface between the size call and this
    // one and make a buffer of the reported size too small.
    runHook("CM_Get_Device_Interface_ListW");
    std::u16string list;
    readTree([&](const Tree& t) {
        list = interfaceList(t, *InterfaceClassGuid, pDeviceID, ulFlags);
    });
    // Checked before copying, so a buffer that is too small is left untouched. Both sides count
    // WCHARs.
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
    std::optional<std::u16string> instanceId;
    readTree([&](const Tree& t) {
        const auto found = std::ranges::find_if(t.interfaces, [&](const Interface& i) {
            return compat::sameFoldedCase(i.entry.path, pszDeviceInterface);
        });
        if (found != t.interfaces.end())
            instanceId = found->entry.instanceId;
    });
    // The interface is looked up before the key is judged, so an unknown path is reported as such
    // whatever property was asked for.
    if (!instanceId)
        return CR_NO_SUCH_DEVICE_INTERFACE;
    if (!sameKey(*PropertyKey, DEVPKEY_Device_InstanceId))
        return CR_NO_SUCH_VALUE;
    // In bytes with the closing null: an id of 10 characters needs 22.
    const ULONG bytes = ULONG((instanceId->size() + 1) * sizeof(WCHAR));
    // The caller's size is saved before it is overwritten with the needed one. A caller can thus
    // pass a null buffer with size 0, get CR_BUFFER_SMALL and the size, and call again.
    const ULONG room = *PropertyBufferSize;
    *PropertyBufferSize = bytes;
    if (room < bytes)
        return CR_BUFFER_SMALL;
    *PropertyType = DEVPROP_TYPE_STRING;
    std::memcpy(PropertyBuffer, instanceId->c_str(), bytes);
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Locate_DevNodeW(PDEVINST pdnDevInst, DEVINSTID_W pDeviceID, ULONG ulFlags)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("CM_Locate_DevNodeW"))
        return CONFIGRET(*error);
    // Once the pointer is known to be good the handle is set to 0, so the failures that follow
    // leave no stale handle behind.
    if (pdnDevInst == nullptr)
        return CR_INVALID_POINTER;
    *pdnDevInst = 0;
    if ((ulFlags & ~ULONG(CM_LOCATE_DEVNODE_BITS)) != 0)
        return CR_INVALID_FLAG;
    // No id, or an empty one, names the tree's root, which is not modelled.
    const std::u16string_view id = pDeviceID != nullptr ? pDeviceID : u"";
    // The limit counts the closing null, so an id of exactly MAX_DEVICE_ID_LEN characters is
    // already too long.
    if (id.empty() || id.size() >= MAX_DEVICE_ID_LEN)
        return CR_INVALID_DEVICE_ID;
    runHook("CM_Locate_DevNodeW");
    std::optional<Node> node;
    readTree([&](const Tree& t) {
        if (const Node* found = nodeOf(t, id))
            node = *found;
    });
    // An absent device is found only by a caller that asks for phantoms; to others it looks the
    // same as an unknown id.
    if (!node || (!node->device.present && (ulFlags & CM_LOCATE_DEVNODE_PHANTOM) == 0))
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
    const std::optional<Node> found = nodeByHandle(dnDevInst);
    if (!found)
        return CR_INVALID_DEVNODE;
    const std::u16string& driver = found->device.driver;
    // The driver key is the one property modelled, and a device with an empty driver counts as
    // having none.
    if (ulProperty != CM_DRP_DRIVER || driver.empty())
        return CR_NO_SUCH_VALUE;
    const ULONG bytes = ULONG((driver.size() + 1) * sizeof(WCHAR));
    const ULONG room = *pulLength;
    *pulLength = bytes;
    // The needed size has been stored by now, but the type and buffer are written only on success.
    if (room < bytes)
        return CR_BUFFER_SMALL;
    // The type is optional for the caller, unlike the length.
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
    const std::optional<Node> found = nodeByHandle(dnDevInst);
    if (!found)
        return CR_INVALID_DEVNODE;
    const sim::Device& device = found->device;
    // A handle that names an absent device gives a different error from a handle the tree does not
    // know; CM_Locate_DevNodeW can hand out the former for a phantom.
    if (!device.present)
        return CR_NO_SUCH_DEVINST;
    // The problem number is reported only under the problem flag. Otherwise the device counts as
    // loaded and started, and the number stays 0.
    if (device.hasProblem) {
        *pulStatus = DN_HAS_PROBLEM;
        *pulProblemNumber = device.problem;
    } else {
        *pulStatus = DN_DRIVER_LOADED | DN_STARTED;
    }
    return CR_SUCCESS;
}

namespace {

// Puts the device in the tree, or in the place of the one with its instance id: hosted, or the
// machine's unless it replaces a hosted one.
void putDevice(sim::Device device, bool hostedHere)
{
    changeTree([&](Tree& t) {
        const auto found = std::ranges::find_if(t.nodes, [&](const Node& n) {
            return compat::sameFoldedCase(n.device.instanceId, device.instanceId);
        });
        if (found == t.nodes.end()) {
            // Raising the counter inside the locked change keeps two processes from taking the
            // same handle.
            t.nodes.push_back({t.nextHandle++, std::move(device), std::nullopt, hostedHere});
            return;
        }
        // Saved before the slot is overwritten, and only the first time: a node that is already
        // hosted has its machine node, if any, in the covered list. The replacement keeps the
        // handle and the hosted mark but drops the hardware ids written earlier.
        if (hostedHere && !found->hosted)
            t.covered.push_back(*found);
        *found = {found->handle, std::move(device), std::nullopt, hostedHere || found->hosted};
    });
}

} // namespace

namespace sim {

void addDevice(Device device)
{
    putDevice(std::move(device), false);
}

std::vector<Device> devices()
{
    std::vector<Device> all;
    readTree([&](const Tree& t) {
        for (const Node& node : t.nodes)
            all.push_back(node.device);
    });
    return all;
}

void addDeviceInterface(DeviceInterface deviceInterface)
{
    bool known = false;
    changeTree([&](Tree& t) {
        // Looked up within the same change that adds the interface, so the device cannot disappear
        // in between.
        known = nodeOf(t, deviceInterface.instanceId) != nullptr;
        if (known)
            t.interfaces.push_back({std::move(deviceInterface), t.nextInterface++});
    });
    // Thrown after changeTree has returned, so the exception does not pass through the locked
    // section.
    if (!known)
        throw std::invalid_argument("an interface belongs to a device in the tree");
}

// Removes the hosted device, the machine's device beneath it and the interfaces of that id. An
// unknown id changes nothing. The handle is not given out again, as the counter does not go back.
void removeDevice(std::u16string_view instanceId)
{
    changeTree([&](Tree& t) {
        const auto named = [&](const Node& n) {
            return compat::sameFoldedCase(n.device.instanceId, instanceId);
        };
        std::erase_if(t.nodes, named);
        std::erase_if(t.covered, named);
        std::erase_if(t.interfaces, [&](const Interface& i) {
            return compat::sameFoldedCase(i.entry.instanceId, instanceId);
        });
    });
}

void setDeviceTreeHook(std::function<void(std::string_view call)> hook)
{
    Hosted& own = hosted();
    std::lock_guard guard(own.lock);
    own.hook = std::move(hook);
}

// Takes this process's lock before touching the file, in the order onTree uses. With the file gone
// the counters start at 1 again, so handles from before the reset may name other devices
// afterwards.
void resetDeviceTree()
{
    Hosted& own = hosted();
    std::lock_guard guard(own.lock);
    own.nodes.clear();
    own.interfaces.clear();
    own.hook = nullptr;
    compat::removeStateFile(kTreeFile);
}

} // namespace sim

namespace compat {

void putHostedDevice(sim::Device device)
{
    putDevice(std::move(device), true);
}

// Matches hardware ids only, not compatible ids, and replaces whatever service a device had. The
// instance ids come back in handle order, because the merged tree is sorted that way.
std::vector<std::u16string> bindPresentDevices(std::u16string_view hardwareId,
                                               std::u16string_view service)
{
    std::vector<std::u16string> bound;
    changeTree([&](Tree& t) {
        for (Node& node : t.nodes) {
            const bool matches = std::ranges::any_of(node.device.hardwareIds, [&](const auto& id) {
                return sameFoldedCase(id, hardwareId);
            });
            if (node.device.present && matches) {
                node.device.service = service;
                bound.push_back(node.device.instanceId);
            }
        }
    });
    return bound;
}

void unbindService(std::u16string_view service)
{
    changeTree([&](Tree& t) {
        // Covers absent devices as well, so a device unplugged since it was bound does not keep
        // the service.
        for (Node& node : t.nodes) {
            if (node.device.service == service)
                node.device.service.clear();
        }
    });
}

namespace {

// A written value wins even when it is empty or malformed; the multi-string is built from the ids
// only when none was ever written.
DeviceNode viewOf(const Node& node)
{
    return {node.handle, node.device,
            node.writtenHardwareIds ? *node.writtenHardwareIds
                                    : multiString(node.device.hardwareIds)};
}

// The tree is the caller's to change.
Node* mutableNodeOf(Tree& t, std::u16string_view instanceId)
{
    return const_cast<Node*>(nodeOf(t, instanceId));
}

std::u16string freeInstanceId(const Tree& t, std::u16string_view prefix)
{
    for (unsigned number = 0;; ++number) {
        std::string digits = std::to_string(number);
        // Pads to four digits: 7 becomes 0007, and 12345 stays as it is. The prefix is used as
        // given, so it must bring its own separator.
        digits.insert(0, digits.size() < 4 ? 4 - digits.size() : 0, '0');
        std::u16string id = std::u16string(prefix) + fromUtf8(digits);
        if (nodeOf(t, id) == nullptr)
            return id;
    }
}

// Runs the change on the node; false when the tree lacks it.
bool changeNode(std::u16string_view instanceId, const std::function<void(Node&)>& change)
{
    bool found = false;
    changeTree([&](Tree& t) {
        Node* node = mutableNodeOf(t, instanceId);
        found = node != nullptr;
        if (found)
            change(*node);
    });
    return found;
}

} // namespace

std::u16string multiString(const std::vector<std::u16string>& strings)
{
    std::u16string value;
    for (const std::u16string& text : strings) {
        value += text;
        value += u'\0';
    }
    // The ids "A" and "B" give A, 0, B, 0, 0, while an empty list stays empty instead of becoming
    // a lone null.
    if (!value.empty())
        value += u'\0';
    return value;
}

std::vector<std::u16string> stringsOf(std::u16string_view value)
{
    std::vector<std::u16string> strings;
    while (!value.empty()) {
        // Without a further null, find answers npos and the minimum makes the rest of the value
        // the last string.
        const size_t end = std::min(value.find(u'\0'), value.size());
        if (end == 0)
            break;
        strings.emplace_back(value.substr(0, end));
        // Skips the string and its null. The minimum covers a last string without one: for "AB"
        // end is 2, and removing 3 units would run past the view.
        value.remove_prefix(std::min(end + 1, value.size()));
    }
    return strings;
}

std::vector<DeviceNode> deviceNodes()
{
    std::vector<DeviceNode> nodes;
    readTree([&](const Tree& t) {
        for (const Node& node : t.nodes)
            nodes.push_back(viewOf(node));
    });
    return nodes;
}

std::optional<DeviceNode> deviceNode(std::u16string_view instanceId)
{
    std::optional<DeviceNode> view;
    readTree([&](const Tree& t) {
        if (const Node* node = nodeOf(t, instanceId))
            view = viewOf(*node);
    });
    return view;
}

std::optional<DeviceNode> addNewDevice(sim::Device device, std::u16string_view idPrefix)
{
    std::optional<DeviceNode> added;
    changeTree([&](Tree& t) {
        // The free id is chosen within the change that adds the node, so two processes cannot
        // settle on the same number. An id that is taken leaves the result empty.
        if (device.instanceId.empty())
            device.instanceId = freeInstanceId(t, idPrefix);
        else if (nodeOf(t, device.instanceId) != nullptr)
            return;
        t.nodes.push_back({t.nextHandle++, std::move(device), std::nullopt, false});
        // The view is copied here because the node was moved into a tree that ends with this
        // callback.
        added = viewOf(t.nodes.back());
    });
    return added;
}

bool changeDevice(std::u16string_view instanceId,
                  const std::function<void(sim::Device&)>& change)
{
    // Only the device is handed out: handle, hosted mark and written hardware ids stay. A
    // hardware-id value written earlier is therefore still the one viewOf shows.
    return changeNode(instanceId, [&](Node& node) { change(node.device); });
}

bool writeHardwareIds(std::u16string_view instanceId, std::u16string value)
{
    return changeNode(instanceId, [&](Node& node) {
        // The strings are parsed before the value is moved away. A value of A, 0, 0, B, 0 gives
        // the single id "A", while the stored property keeps all five units.
        node.device.hardwareIds = stringsOf(value);
        node.writtenHardwareIds = std::move(value);
    });
}

} // namespace compat

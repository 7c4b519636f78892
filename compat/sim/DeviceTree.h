#pragma once

// The configuration manager's device tree: device nodes and the device interfaces they
// register, as the CM_* calls of <cfgmgr32.h> find them. The tree is the machine's, kept under
// the namespace root (<sim/Machine.h>) as the registry is, so that the processes a test starts
// find what the test and each other added, changed and removed; only a device that the driver
// host started (<sim/DriverHost.h>) is its process's alone, since its driver runs there. After
// resetDeviceTree the tree is empty.

#include <cfgmgr32.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct Device
{
    std::u16string instanceId; // "ROOT\\DISPLAY\\0000"
    std::u16string deviceClass; // "Display"
    std::u16string enumerator;  // "ROOT"
    std::vector<std::u16string> hardwareIds;
    std::vector<std::u16string> compatibleIds;
    std::u16string description;
    std::u16string service;
    // A device that is not present (a phantom) keeps its node and interfaces, which only the
    // calls that ask for phantoms see.
    bool present = true;
    bool hasProblem = false; // DN_HAS_PROBLEM
    ULONG problem = 0;       // CM_PROB_*, while hasProblem
    unsigned restarts = 0;   // by a property change of its class installer
    // Its driver key below the class keys (CM_DRP_DRIVER), "{class guid}\\0001"; empty: no
    // driver bound.
    std::u16string driver;
};

struct DeviceInterface
{
    GUID classGuid;
    std::u16string path;       // the symbolic link a program opens
    std::u16string instanceId; // of its device, which must be in the tree
};

// Puts the device in the tree, or replaces the one with its instance id.
void addDevice(Device device);
// Adds the interface after those already registered; throws std::invalid_argument when its
// device is not in the tree.
void addDeviceInterface(DeviceInterface deviceInterface);

// The devices in the tree's order, present or not.
std::vector<Device> devices();

// Takes the device out of the tree with its interfaces, as uninstalling it does.
void removeDevice(std::u16string_view instanceId);

// Runs at the start of every CM_* call of the tree, with the call's name, on the caller's
// thread and before the call reads the tree: a test changes the tree between two calls of a
// program, such as its size query of a list and the fetch. Empty: nothing runs.
void setDeviceTreeHook(std::function<void(std::string_view call)> hook);

void resetDeviceTree();

} // namespace sim

#pragma once

#include "base/WideString.h"

#include <windows.h>
#include <cfgmgr32.h>

namespace Vonari {

// The driver's device interface (GUID_DEVINTERFACE_VONARIIDD) and device node, as the
// configuration manager finds them.

// Results of iddInterfaceList.
inline constexpr int kIddInterfaceNone = 0;
inline constexpr int kIddInterfaceFound = 1; // path set
inline constexpr int kIddInterfaceListError = 2;

// The first interface registered, also one of a device that is not present. A list that grows
// between its size query and its fetch is asked for again, up to 8 times in all.
int iddInterfaceList(WideString& path);

// The first interface of a present device; empty when there is none or the list cannot be had.
WideString iddInterfacePath();

// The device node behind the interface, phantom nodes included; false when the interface's
// device instance id cannot be read or names no node.
bool findIddDevNode(const WideString& path, DEVINST& node);

} // namespace Vonari

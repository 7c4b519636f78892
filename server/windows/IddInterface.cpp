#include "windows/IddInterface.h"

#include <windows.h>
#include <cfgmgr32.h>
// What follows defines its GUIDs and property keys in this file rather than only naming them.
#include <initguid.h>

#include "channel/IddChannel.h"

#include <devpkey.h>

#ifdef __MINGW32__
// mingw-w64's cfgmgr32.h leaves it out; Windows declares it from Windows 8 on.
extern "C" DECLSPEC_IMPORT CONFIGRET WINAPI CM_Get_Device_Interface_PropertyW(
    LPCWSTR pszDeviceInterface, const DEVPROPKEY* PropertyKey, DEVPROPTYPE* PropertyType,
    PBYTE PropertyBuffer, PULONG PropertyBufferSize, ULONG ulFlags);
#endif

namespace Vonari {

namespace {

constexpr int kListRounds = 8;

// The first path of the driver's interface list, from one size query and one fetch:
// CR_SUCCESS with the path (empty for an empty list), or the failing call's result.
CONFIGRET firstInterfacePath(ULONG flags, WideString& path)
{
    path.clear();
    GUID interfaceClass = GUID_DEVINTERFACE_VONARIIDD;
    ULONG characters = 0;
    CONFIGRET result =
        CM_Get_Device_Interface_List_SizeW(&characters, &interfaceClass, nullptr, flags);
    // An empty list is its closing 0 alone.
    if (result != CR_SUCCESS || characters < 2)
        return result;
    WideString list(characters, 0);
    result = CM_Get_Device_Interface_ListW(&interfaceClass, nullptr, list.data(), characters,
                                           flags);
    if (result == CR_SUCCESS)
        path = list.c_str();
    return result;
}

} // namespace

int iddInterfaceList(WideString& path)
{
    for (int round = 0; round < kListRounds; ++round) {
        const CONFIGRET result = firstInterfacePath(CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES, path);
        if (result == CR_BUFFER_SMALL)
            continue; // an interface came between the size query and the fetch
        if (result != CR_SUCCESS)
            return kIddInterfaceListError;
        return path.empty() ? kIddInterfaceNone : kIddInterfaceFound;
    }
    path.clear();
    return kIddInterfaceListError;
}

WideString iddInterfacePath()
{
    WideString path;
    if (firstInterfacePath(CM_GET_DEVICE_INTERFACE_LIST_PRESENT, path) != CR_SUCCESS)
        path.clear();
    return path;
}

bool findIddDevNode(const WideString& path, DEVINST& node)
{
    DEVPROPTYPE type = 0;
    ULONG bytes = 0;
    if (CM_Get_Device_Interface_PropertyW(path.c_str(), &DEVPKEY_Device_InstanceId, &type,
                                          nullptr, &bytes, 0)
            != CR_BUFFER_SMALL
        || bytes < sizeof(WCHAR))
        return false;
    WideString instanceId(bytes / sizeof(WCHAR), 0);
    if (CM_Get_Device_Interface_PropertyW(path.c_str(), &DEVPKEY_Device_InstanceId, &type,
                                          reinterpret_cast<PBYTE>(instanceId.data()), &bytes, 0)
            != CR_SUCCESS
        || type != DEVPROP_TYPE_STRING)
        return false;
    return CM_Locate_DevNodeW(&node, instanceId.data(), CM_LOCATE_DEVNODE_PHANTOM) == CR_SUCCESS;
}

} // namespace Vonari

#pragma once

// The driver store's calls of SetupAPI. Simulated: the store is part of the machine
// (<sim/DriverStore.h>); a package is known by its source file, which must exist.
// Also the device information sets over the device tree (<sim/DeviceTree.h>), which the
// machine counts while they are open (<sim/DeviceInfoSets.h>).

#include "basetsd.h"
#include "guiddef.h"
#include "handleapi.h"
#include "minwindef.h"
#include "winnt.h"
#include "winreg.h"

typedef const WCHAR* PCWSTR;
typedef WCHAR* PWSTR;
typedef DWORD* PDWORD;

// Errors of the device installation calls.
#define ERROR_CLASS_MISMATCH ((DWORD)0xE0000201)
#define ERROR_INVALID_CLASS ((DWORD)0xE0000206)
#define ERROR_DEVINST_ALREADY_EXISTS ((DWORD)0xE0000207)
#define ERROR_INVALID_REG_PROPERTY ((DWORD)0xE0000209)
#define ERROR_NO_SUCH_DEVINST ((DWORD)0xE000020B)
#define ERROR_NO_CLASSINSTALL_PARAMS ((DWORD)0xE0000215)

#define SPOST_PATH 1
#define SP_COPY_REPLACEONLY 0x0000002

// Only a path source (SPOST_PATH) without a media location. Copy style 0 stages the package,
// under a published name "oem<N>.inf"; a package already in the store succeeds with the name
// it has. SP_COPY_REPLACEONLY copies only a package already in the store and fails with
// ERROR_FILE_NOT_FOUND for any other. The destination, when a buffer is given, is the
// published file's full path; the component points to the file name in it. A buffer too small
// fails with ERROR_INSUFFICIENT_BUFFER and the size it needs, with the null, as the required
// size.
BOOL WINAPI SetupCopyOEMInfW(PCWSTR sourceInfFileName, PCWSTR oemSourceMediaLocation,
                             DWORD oemSourceMediaType, DWORD copyStyle,
                             PWSTR destinationInfFileName, DWORD destinationInfFileNameSize,
                             PDWORD requiredSize, PWSTR* destinationInfFileNameComponent);
// Removes the package by its published name, flags 0; ERROR_FILE_NOT_FOUND for a name the
// store does not hold.
BOOL WINAPI SetupUninstallOEMInfW(PCWSTR infFileName, DWORD flags, PVOID reserved);

// Device information sets.

typedef PVOID HDEVINFO;
typedef struct HWND__* HWND;
typedef BYTE* PBYTE;
typedef const GUID* LPCGUID;
typedef UINT DI_FUNCTION;

typedef struct _SP_DEVINFO_DATA
{
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;
static_assert(sizeof(void*) != 8 || sizeof(SP_DEVINFO_DATA) == 32);

typedef struct _SP_CLASSINSTALL_HEADER
{
    DWORD cbSize;
    DI_FUNCTION InstallFunction;
} SP_CLASSINSTALL_HEADER, *PSP_CLASSINSTALL_HEADER;

typedef struct _SP_PROPCHANGE_PARAMS
{
    SP_CLASSINSTALL_HEADER ClassInstallHeader;
    DWORD StateChange;
    DWORD Scope;
    DWORD HwProfile;
} SP_PROPCHANGE_PARAMS, *PSP_PROPCHANGE_PARAMS;
static_assert(sizeof(SP_PROPCHANGE_PARAMS) == 20);

#define MAX_CLASS_NAME_LEN 32

// SetupDiGetClassDevsW: only present devices, of every class. Profile is accepted and has no
// effect; device interface sets are not modelled (ERROR_INVALID_FLAGS).
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

#define DICD_GENERATE_ID 0x00000001

#define DIF_REMOVE 0x00000005
#define DIF_PROPERTYCHANGE 0x00000012
#define DIF_REGISTERDEVICE 0x00000019

#define DICS_ENABLE 0x00000001
#define DICS_DISABLE 0x00000002
#define DICS_PROPCHANGE 0x00000003
#define DICS_FLAG_GLOBAL 0x00000001
#define DICS_FLAG_CONFIGSPECIFIC 0x00000002

// Device registry properties: the description and service (REG_SZ), the hardware and
// compatible ids (REG_MULTI_SZ); the class name (REG_SZ) is read only.
#define SPDRP_DEVICEDESC 0x00000000
#define SPDRP_HARDWAREID 0x00000001
#define SPDRP_COMPATIBLEIDS 0x00000002
#define SPDRP_SERVICE 0x00000004
#define SPDRP_CLASS 0x00000007

// Every call checks its handle (ERROR_INVALID_HANDLE) and an SP_DEVINFO_DATA's cbSize
// (ERROR_INVALID_USER_BUFFER); an element is known by its DevInst, and must be in the set
// (ERROR_INVALID_PARAMETER). A set made for a class holds only devices of that class
// (ERROR_CLASS_MISMATCH). The classes known are Display, USB and USBDevice.

// An empty set, of the class when one is given. INVALID_HANDLE_VALUE on failure.
HDEVINFO WINAPI SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND hwndParent);
// The set of the tree's devices of the class (every class with DIGCF_ALLCLASSES), of the
// enumerator when one is named, only the present ones with DIGCF_PRESENT; in the tree's order.
HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND hwndParent,
                                     DWORD flags);
BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet);
// ERROR_NO_MORE_ITEMS past the last element.
BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO deviceInfoSet, DWORD memberIndex,
                                  PSP_DEVINFO_DATA deviceInfoData);
// The class's name with its null; ERROR_INSUFFICIENT_BUFFER when it does not fit, with the
// size needed; ERROR_INVALID_CLASS for a class the machine does not know.
BOOL WINAPI SetupDiClassNameFromGuidW(const GUID* classGuid, PWSTR className,
                                      DWORD classNameSize, PDWORD requiredSize);
// A new device, not yet registered: a node that is not present, which destroying the set
// before DIF_REGISTERDEVICE removes again. With DICD_GENERATE_ID the name is a class-like
// name and the id becomes "ROOT\<NAME>\NNNN", the first number free; without it the name is
// the whole instance id, which must be new (ERROR_DEVINST_ALREADY_EXISTS).
BOOL WINAPI SetupDiCreateDeviceInfoW(HDEVINFO deviceInfoSet, PCWSTR deviceName,
                                     const GUID* classGuid, PCWSTR deviceDescription,
                                     HWND hwndParent, DWORD creationFlags,
                                     PSP_DEVINFO_DATA deviceInfoData);
// The id with its null; ERROR_INSUFFICIENT_BUFFER when it does not fit, with the size needed.
BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData,
                                        PWSTR deviceInstanceId, DWORD deviceInstanceIdSize,
                                        PDWORD requiredSize);
// Adds the tree's device of that id (present or not) to the set, or finds it there;
// ERROR_NO_SUCH_DEVINST when the tree lacks it. Flags 0.
BOOL WINAPI SetupDiOpenDeviceInfoW(HDEVINFO deviceInfoSet, PCWSTR deviceInstanceId,
                                   HWND hwndParent, DWORD openFlags,
                                   PSP_DEVINFO_DATA deviceInfoData);
// Stored as given, in bytes, even a multi-string without its terminators; the tree's ids are
// what the value holds up to its first empty string or its end. An odd size, or a property
// that cannot be written: ERROR_INVALID_DATA, ERROR_INVALID_REG_PROPERTY.
BOOL WINAPI SetupDiSetDeviceRegistryPropertyW(HDEVINFO deviceInfoSet,
                                              PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                              const BYTE* propertyBuffer,
                                              DWORD propertyBufferSize);
// A property the device lacks (an empty text or list): ERROR_INVALID_DATA. A buffer too small:
// ERROR_INSUFFICIENT_BUFFER with the size needed in bytes.
BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO deviceInfoSet,
                                              PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                              PDWORD propertyRegDataType, PBYTE propertyBuffer,
                                              DWORD propertyBufferSize, PDWORD requiredSize);
// Only the property-change parameters of DIF_PROPERTYCHANGE, for an element; a size other
// than theirs: ERROR_INVALID_USER_BUFFER.
BOOL WINAPI SetupDiSetClassInstallParamsW(HDEVINFO deviceInfoSet,
                                          PSP_DEVINFO_DATA deviceInfoData,
                                          PSP_CLASSINSTALL_HEADER classInstallParams,
                                          DWORD classInstallParamsSize);
// DIF_REGISTERDEVICE makes a device this set created present, once; DIF_PROPERTYCHANGE with
// DICS_PROPCHANGE parameters restarts a present device (ERROR_NO_CLASSINSTALL_PARAMS without
// them, ERROR_NO_SUCH_DEVINST when it is not present); DIF_REMOVE takes the device and its
// interfaces out of the tree and the element out of the set. A device the driver host started
// is restarted and removed there too (<sim/DriverHost.h>). Any other function:
// ERROR_INVALID_PARAMETER.
BOOL WINAPI SetupDiCallClassInstaller(DI_FUNCTION installFunction, HDEVINFO deviceInfoSet,
                                      PSP_DEVINFO_DATA deviceInfoData);

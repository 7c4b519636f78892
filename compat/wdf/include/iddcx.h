#pragma once

// The indirect display class extension (version 1.2) as far as the driver calls it. The
// client configuration's callbacks are kept with the device init; the adapter is made at once
// by IddCxAdapterInitAsync and its finished callback comes later, when the host says so.

#include <wdf.h>
#include <windows.h>
#include <wingdi.h>

typedef struct IDDCX_ADAPTER__* IDDCX_ADAPTER;
typedef struct IDDCX_MONITOR__* IDDCX_MONITOR;

typedef struct IDDCX_SWAPCHAIN__* IDDCX_SWAPCHAIN;

// A swap-chain the system assigns to a monitor: its frames are rendered on the adapter with
// that LUID, and the event is set when a new one may be acquired. Deleting the swap-chain
// object (WdfObjectDelete) hands it back to the system.
struct IDARG_IN_SETSWAPCHAIN
{
    IDDCX_SWAPCHAIN hSwapChain;
    HANDLE hNextSurfaceAvailable;
    LUID RenderAdapterLuid;
};

// A monitor's description, as the system reads it; an EDID is given in 128-byte blocks.
typedef enum IDDCX_MONITOR_DESCRIPTION_TYPE {
    IDDCX_MONITOR_DESCRIPTION_TYPE_UNINITIALIZED = 0,
    IDDCX_MONITOR_DESCRIPTION_TYPE_EDID = 1,
} IDDCX_MONITOR_DESCRIPTION_TYPE;

struct IDDCX_MONITOR_DESCRIPTION
{
    UINT Size;
    IDDCX_MONITOR_DESCRIPTION_TYPE Type;
    UINT DataSize; // 0 with pData null: the monitor has no description
    PVOID pData;
};

typedef enum IDDCX_MONITOR_MODE_ORIGIN {
    IDDCX_MONITOR_MODE_ORIGIN_UNINITIALIZED = 0,
    IDDCX_MONITOR_MODE_ORIGIN_MONITORDESCRIPTOR = 1,
    IDDCX_MONITOR_MODE_ORIGIN_DRIVER = 2,
} IDDCX_MONITOR_MODE_ORIGIN;

struct IDDCX_MONITOR_MODE
{
    UINT Size;
    IDDCX_MONITOR_MODE_ORIGIN Origin;
    DISPLAYCONFIG_VIDEO_SIGNAL_INFO MonitorVideoSignalInfo;
};

struct IDDCX_TARGET_MODE
{
    UINT Size;
    DISPLAYCONFIG_TARGET_MODE TargetVideoSignalInfo;
    UINT64 RequiredBandwidth;
};

// The mode callbacks: the system asks first with no buffer (a count of 0) for the number of
// modes, then with a buffer of that many.
struct IDARG_IN_PARSEMONITORDESCRIPTION
{
    IDDCX_MONITOR_DESCRIPTION MonitorDescription;
    UINT MonitorModeBufferInputCount;
    IDDCX_MONITOR_MODE* pMonitorModes;
};

struct IDARG_OUT_PARSEMONITORDESCRIPTION
{
    UINT MonitorModeBufferOutputCount;
    UINT PreferredMonitorModeIdx;
};

struct IDARG_IN_GETDEFAULTDESCRIPTIONMODES
{
    UINT DefaultMonitorModeBufferInputCount;
    IDDCX_MONITOR_MODE* pDefaultMonitorModes;
};

struct IDARG_OUT_GETDEFAULTDESCRIPTIONMODES
{
    UINT DefaultMonitorModeBufferOutputCount;
    UINT PreferredMonitorModeIdx;
};

struct IDARG_IN_QUERYTARGETMODES
{
    IDDCX_MONITOR_DESCRIPTION MonitorDescription;
    UINT TargetModeBufferInputCount;
    IDDCX_TARGET_MODE* pTargetModes;
};

struct IDARG_OUT_QUERYTARGETMODES
{
    UINT TargetModeBufferOutputCount;
};

struct IDARG_IN_ADAPTER_INIT_FINISHED
{
    NTSTATUS AdapterInitStatus;
};

typedef enum IDDCX_PATH_FLAGS {
    IDDCX_PATH_FLAGS_NONE = 0,
    IDDCX_PATH_FLAGS_CHANGED = 1,
    IDDCX_PATH_FLAGS_ACTIVE = 2,
} IDDCX_PATH_FLAGS;

struct IDDCX_PATH
{
    UINT Size;
    IDDCX_MONITOR MonitorObject;
    IDDCX_PATH_FLAGS Flags;
    DISPLAYCONFIG_VIDEO_SIGNAL_INFO TargetVideoSignalInfo;
};

struct IDARG_IN_COMMITMODES
{
    UINT PathCount;
    const IDDCX_PATH* pPaths;
};

typedef void EVT_IDD_CX_DEVICE_IO_CONTROL(WDFDEVICE Device, WDFREQUEST Request,
                                          size_t OutputBufferLength, size_t InputBufferLength,
                                          ULONG IoControlCode);
typedef EVT_IDD_CX_DEVICE_IO_CONTROL* PFN_IDD_CX_DEVICE_IO_CONTROL;
typedef NTSTATUS EVT_IDD_CX_PARSE_MONITOR_DESCRIPTION(
    const IDARG_IN_PARSEMONITORDESCRIPTION* pInArgs, IDARG_OUT_PARSEMONITORDESCRIPTION* pOutArgs);
typedef EVT_IDD_CX_PARSE_MONITOR_DESCRIPTION* PFN_IDD_CX_PARSE_MONITOR_DESCRIPTION;
typedef NTSTATUS EVT_IDD_CX_ADAPTER_INIT_FINISHED(IDDCX_ADAPTER AdapterObject,
                                                  const IDARG_IN_ADAPTER_INIT_FINISHED* pInArgs);
typedef EVT_IDD_CX_ADAPTER_INIT_FINISHED* PFN_IDD_CX_ADAPTER_INIT_FINISHED;
typedef NTSTATUS EVT_IDD_CX_ADAPTER_COMMIT_MODES(IDDCX_ADAPTER AdapterObject,
                                                 const IDARG_IN_COMMITMODES* pInArgs);
typedef EVT_IDD_CX_ADAPTER_COMMIT_MODES* PFN_IDD_CX_ADAPTER_COMMIT_MODES;
typedef NTSTATUS EVT_IDD_CX_MONITOR_GET_DEFAULT_DESCRIPTION_MODES(
    IDDCX_MONITOR MonitorObject, const IDARG_IN_GETDEFAULTDESCRIPTIONMODES* pInArgs,
    IDARG_OUT_GETDEFAULTDESCRIPTIONMODES* pOutArgs);
typedef EVT_IDD_CX_MONITOR_GET_DEFAULT_DESCRIPTION_MODES*
    PFN_IDD_CX_MONITOR_GET_DEFAULT_DESCRIPTION_MODES;
typedef NTSTATUS EVT_IDD_CX_MONITOR_QUERY_TARGET_MODES(IDDCX_MONITOR MonitorObject,
                                                       const IDARG_IN_QUERYTARGETMODES* pInArgs,
                                                       IDARG_OUT_QUERYTARGETMODES* pOutArgs);
typedef EVT_IDD_CX_MONITOR_QUERY_TARGET_MODES* PFN_IDD_CX_MONITOR_QUERY_TARGET_MODES;
typedef NTSTATUS EVT_IDD_CX_MONITOR_ASSIGN_SWAPCHAIN(IDDCX_MONITOR MonitorObject,
                                                     const IDARG_IN_SETSWAPCHAIN* pInArgs);
typedef EVT_IDD_CX_MONITOR_ASSIGN_SWAPCHAIN* PFN_IDD_CX_MONITOR_ASSIGN_SWAPCHAIN;
typedef NTSTATUS EVT_IDD_CX_MONITOR_UNASSIGN_SWAPCHAIN(IDDCX_MONITOR MonitorObject);
typedef EVT_IDD_CX_MONITOR_UNASSIGN_SWAPCHAIN* PFN_IDD_CX_MONITOR_UNASSIGN_SWAPCHAIN;

// The eight callbacks the class extension calls here; the others are not modelled.
struct IDD_CX_CLIENT_CONFIG
{
    UINT Size;
    PFN_IDD_CX_DEVICE_IO_CONTROL EvtIddCxDeviceIoControl;
    PFN_IDD_CX_PARSE_MONITOR_DESCRIPTION EvtIddCxParseMonitorDescription;
    PFN_IDD_CX_ADAPTER_INIT_FINISHED EvtIddCxAdapterInitFinished;
    PFN_IDD_CX_ADAPTER_COMMIT_MODES EvtIddCxAdapterCommitModes;
    PFN_IDD_CX_MONITOR_GET_DEFAULT_DESCRIPTION_MODES EvtIddCxMonitorGetDefaultDescriptionModes;
    PFN_IDD_CX_MONITOR_QUERY_TARGET_MODES EvtIddCxMonitorQueryTargetModes;
    PFN_IDD_CX_MONITOR_ASSIGN_SWAPCHAIN EvtIddCxMonitorAssignSwapChain;
    PFN_IDD_CX_MONITOR_UNASSIGN_SWAPCHAIN EvtIddCxMonitorUnassignSwapChain;
};

inline void IDD_CX_CLIENT_CONFIG_INIT(IDD_CX_CLIENT_CONFIG* pConfig)
{
    *pConfig = {};
    pConfig->Size = sizeof(IDD_CX_CLIENT_CONFIG);
}

NTSTATUS IddCxDeviceInitConfig(PWDFDEVICE_INIT DeviceInit, const IDD_CX_CLIENT_CONFIG* Config);
NTSTATUS IddCxDeviceInitialize(WDFDEVICE Device);

// The adapter's capabilities.
typedef enum IDDCX_ADAPTER_FLAGS {
    IDDCX_ADAPTER_FLAGS_NONE = 0,
    IDDCX_ADAPTER_FLAGS_USE_SMALLEST_MODE = 1,
} IDDCX_ADAPTER_FLAGS;

typedef enum IDDCX_TRANSMISSION_TYPE {
    IDDCX_TRANSMISSION_TYPE_UNINITIALIZED = 0,
    IDDCX_TRANSMISSION_TYPE_WIRED_OTHER = 3,
} IDDCX_TRANSMISSION_TYPE;

typedef enum IDDCX_FEATURE_IMPLEMENTATION {
    IDDCX_FEATURE_IMPLEMENTATION_UNINITIALIZED = 0,
    IDDCX_FEATURE_IMPLEMENTATION_NONE = 1,
} IDDCX_FEATURE_IMPLEMENTATION;

struct IDDCX_ENDPOINT_VERSION
{
    UINT Size;
    UINT MajorVer;
    UINT MinorVer;
    UINT Build;
    UINT64 SKU;
};

struct IDDCX_ENDPOINT_DIAGNOSTIC_INFO
{
    UINT Size;
    IDDCX_TRANSMISSION_TYPE TransmissionType;
    PCWSTR pEndPointFriendlyName;
    PCWSTR pEndPointModelName;
    PCWSTR pEndPointManufacturerName;
    IDDCX_ENDPOINT_VERSION* pHardwareVersion;
    IDDCX_ENDPOINT_VERSION* pFirmwareVersion;
    IDDCX_FEATURE_IMPLEMENTATION GammaSupport;
};

struct IDDCX_ADAPTER_CAPS
{
    UINT Size;
    IDDCX_ADAPTER_FLAGS Flags;
    UINT64 MaxDisplayPipelineRate;
    UINT MaxMonitorsSupported;
    IDDCX_ENDPOINT_DIAGNOSTIC_INFO EndPointDiagnostics;
    UINT StaticDesktopReencodeFrameCount;
};

struct IDARG_IN_ADAPTER_INIT
{
    WDFDEVICE WdfDevice;
    IDDCX_ADAPTER_CAPS* pCaps;
    WDF_OBJECT_ATTRIBUTES* ObjectAttributes;
};

struct IDARG_OUT_ADAPTER_INIT
{
    IDDCX_ADAPTER AdapterObject;
};

// Makes the adapter object at once (with the attributes' context) and starts its
// initialisation; the finished callback follows when the host lets it (<sim/DriverHost.h>).
NTSTATUS IddCxAdapterInitAsync(const IDARG_IN_ADAPTER_INIT* pInArgs,
                               IDARG_OUT_ADAPTER_INIT* pOutArgs);

// The monitor. IddCxMonitorCreate makes the monitor object (with the attributes' context) and
// keeps a copy of its description; the system learns of the monitor at its arrival, asks the
// driver for its modes then and commits a path to it (<sim/Monitors.h>).
struct IDDCX_MONITOR_INFO
{
    UINT Size;
    DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY MonitorType;
    UINT ConnectorIndex;
    IDDCX_MONITOR_DESCRIPTION MonitorDescription;
    GUID MonitorContainerId;
};

struct IDARG_IN_MONITORCREATE
{
    WDF_OBJECT_ATTRIBUTES* ObjectAttributes;
    IDDCX_MONITOR_INFO* pMonitorInfo;
};

struct IDARG_OUT_MONITORCREATE
{
    IDDCX_MONITOR MonitorObject;
};

struct IDARG_OUT_MONITORARRIVAL
{
    LUID OsAdapterLuid;
    UINT OsTargetId;
};

typedef enum IDDCX_UPDATE_REASON {
    IDDCX_UPDATE_REASON_UNINITIALIZED = 0,
    IDDCX_UPDATE_REASON_POWER_CONSTRAINTS = 1,
    IDDCX_UPDATE_REASON_HOST_LINK_BANDWIDTH = 2,
    IDDCX_UPDATE_REASON_DISPLAY_LINK_BANDWIDTH = 3,
    IDDCX_UPDATE_REASON_CONFIGURATION_CONSTRAINTS = 4,
    IDDCX_UPDATE_REASON_OTHER = 5,
} IDDCX_UPDATE_REASON;

struct IDARG_IN_UPDATEMODES
{
    IDDCX_UPDATE_REASON Reason;
    UINT TargetModeCount; // not 0
    IDDCX_TARGET_MODE* pTargetModes;
};

NTSTATUS IddCxMonitorCreate(IDDCX_ADAPTER AdapterObject, const IDARG_IN_MONITORCREATE* pInArgs,
                            IDARG_OUT_MONITORCREATE* pOutArgs);
NTSTATUS IddCxMonitorArrival(IDDCX_MONITOR MonitorObject, IDARG_OUT_MONITORARRIVAL* pOutArgs);
NTSTATUS IddCxMonitorUpdateModes(IDDCX_MONITOR MonitorObject, const IDARG_IN_UPDATEMODES* pInArgs);
NTSTATUS IddCxMonitorDeparture(IDDCX_MONITOR MonitorObject);

// The monitor's hardware cursor: with one declared, the system leaves the pointer out of the
// frames.
typedef enum IDDCX_XOR_CURSOR_SUPPORT {
    IDDCX_XOR_CURSOR_SUPPORT_UNINITIALIZED = 0,
    IDDCX_XOR_CURSOR_SUPPORT_NONE = 1,
    IDDCX_XOR_CURSOR_SUPPORT_FULL = 2,
    IDDCX_XOR_CURSOR_SUPPORT_EMULATION = 3,
} IDDCX_XOR_CURSOR_SUPPORT;

struct IDDCX_CURSOR_CAPS
{
    UINT Size;
    IDDCX_XOR_CURSOR_SUPPORT ColorXorCursorSupport;
    BOOL AlphaCursorSupport;
    UINT MaxX;
    UINT MaxY;
};

struct IDARG_IN_SETUP_HWCURSOR
{
    IDDCX_CURSOR_CAPS CursorInfo;
    HANDLE hNewCursorDataAvailable;
};

NTSTATUS IddCxMonitorSetupHardwareCursor(IDDCX_MONITOR MonitorObject,
                                         const IDARG_IN_SETUP_HWCURSOR* pInArgs);

// The swap-chain's calls (<sim/SwapChains.h>).
struct IDXGIDevice;
struct IDXGIResource;

struct IDARG_IN_SWAPCHAINSETDEVICE
{
    IDXGIDevice* pDevice;
};

struct IDDCX_METADATA
{
    UINT Size;
    UINT PresentationFrameNumber;
    UINT DirtyRectCount;
    UINT MoveRegionCount;
    BOOL HwProtectedSurface;
    UINT64 PresentDisplayQPCTime;
    IDXGIResource* pSurface; // the swap-chain's until the next acquire
};

struct IDARG_OUT_RELEASEANDACQUIREBUFFER
{
    IDDCX_METADATA MetaData;
};

struct IDARG_IN_GETDIRTYRECTS
{
    UINT DirtyRectInCount;
    RECT* pDirtyRects;
};

struct IDARG_OUT_GETDIRTYRECTS
{
    UINT DirtyRectOutCount;
};

HRESULT IddCxSwapChainSetDevice(IDDCX_SWAPCHAIN SwapChainObject,
                                const IDARG_IN_SWAPCHAINSETDEVICE* pInArgs);
// Releases the buffer acquired before and acquires the next; E_PENDING when none is ready.
HRESULT IddCxSwapChainReleaseAndAcquireBuffer(IDDCX_SWAPCHAIN SwapChainObject,
                                              IDARG_OUT_RELEASEANDACQUIREBUFFER* pOutArgs);
// Copies at most DirtyRectInCount rectangles and reports how many the frame has.
HRESULT IddCxSwapChainGetDirtyRects(IDDCX_SWAPCHAIN SwapChainObject,
                                    const IDARG_IN_GETDIRTYRECTS* pInArgs,
                                    IDARG_OUT_GETDIRTYRECTS* pOutArgs);
HRESULT IddCxSwapChainFinishedProcessingFrame(IDDCX_SWAPCHAIN SwapChainObject);

#pragma once

// The driver's entry and the callbacks it registers with the framework and the class
// extension. A callback that receives an object without an IddDevice behind it fails with
// STATUS_INVALID_DEVICE_STATE, and logs it where an entry names it; committing modes and
// unassigning the swap-chain succeed without a word.

#include <iddcx.h>
#include <wdf.h>

extern "C" DRIVER_INITIALIZE DriverEntry;

namespace Vonari {

EVT_WDF_DRIVER_DEVICE_ADD EvtDeviceAdd;
EVT_WDF_DEVICE_D0_ENTRY EvtDeviceD0Entry;
EVT_WDF_FILE_CLEANUP EvtFileCleanup;
EVT_WDF_OBJECT_CONTEXT_CLEANUP EvtDeviceCleanup;
EVT_IDD_CX_PARSE_MONITOR_DESCRIPTION EvtParseMonitorDescription;
EVT_IDD_CX_ADAPTER_INIT_FINISHED EvtAdapterInitFinished;
EVT_IDD_CX_ADAPTER_COMMIT_MODES EvtAdapterCommitModes;
EVT_IDD_CX_MONITOR_GET_DEFAULT_DESCRIPTION_MODES EvtMonitorGetDefaultModes;
EVT_IDD_CX_MONITOR_QUERY_TARGET_MODES EvtMonitorQueryTargetModes;
EVT_IDD_CX_MONITOR_ASSIGN_SWAPCHAIN EvtMonitorAssignSwapChain;
EVT_IDD_CX_MONITOR_UNASSIGN_SWAPCHAIN EvtMonitorUnassignSwapChain;

} // namespace Vonari

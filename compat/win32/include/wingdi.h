/*
 * Lays out the records and flag values through which display devices, display modes and the
 * desktop-to-monitor topology are read. Nothing here runs; what the code keeps is binary layout,
 * so member order, widths and enum sizes are fixed and static_asserts check the totals. Two
 * families share it: DISPLAY_DEVICEW and DEVMODEW describe displays by name, while the
 * DISPLAYCONFIG records identify them by adapter LUID plus id. In the second family a path joins a
 * source to a target and refers by index to entries of a separate mode array, and device-info
 * records turn those ids into names.
 */
#pragma once

// Display-configuration records as far as the code reads them, and the records the display
// enumeration of <winuser.h> fills: display devices and display modes.

#include "minwindef.h"
#include "windef.h"
#include "wingdiobjects.h"

// A fraction keeps rates that are no whole number exact: 60000/1001 is about 59.94 Hz, which an
// integer would lose. Check Denominator for 0 before dividing.
typedef struct DISPLAYCONFIG_RATIONAL
{
    UINT32 Numerator;
    UINT32 Denominator;
} DISPLAYCONFIG_RATIONAL;

typedef struct DISPLAYCONFIG_2DREGION
{
    UINT32 cx;
    UINT32 cy;
} DISPLAYCONFIG_2DREGION;

typedef enum
{
    DISPLAYCONFIG_SCANLINE_ORDERING_UNSPECIFIED = 0,
    DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE = 1,
    // Needs 32 bits, so the enum takes four bytes inside the records; the FORCE_UINT32 members of
    // the enums below do the same.
    DISPLAYCONFIG_SCANLINE_ORDERING_FORCE_UINT32 = 0xFFFFFFFF
} DISPLAYCONFIG_SCANLINE_ORDERING;

// The 64-bit pixelRate comes first and gives the record 8-byte alignment, which passes on to the
// records that hold one.
typedef struct DISPLAYCONFIG_VIDEO_SIGNAL_INFO
{
    UINT64 pixelRate;
    DISPLAYCONFIG_RATIONAL hSyncFreq;
    DISPLAYCONFIG_RATIONAL vSyncFreq;
    DISPLAYCONFIG_2DREGION activeSize;
    // Active pixels plus blanking, so it is this size that relates pixelRate to the refresh rate:
    // 2200 x 1125 at 60 Hz is 148,500,000 pixels a second.
    DISPLAYCONFIG_2DREGION totalSize;
    UINT32 videoStandard;
    DISPLAYCONFIG_SCANLINE_ORDERING scanLineOrdering;
} DISPLAYCONFIG_VIDEO_SIGNAL_INFO;

static_assert(sizeof(DISPLAYCONFIG_VIDEO_SIGNAL_INFO) == 48);

// Counted in WCHARs with the terminating null, not in bytes: 32 units take 64 bytes.
#define CCHDEVICENAME 32
#define CCHFORMNAME 32

// StateFlags of a display adapter.
#define DISPLAY_DEVICE_ATTACHED_TO_DESKTOP 0x00000001
#define DISPLAY_DEVICE_PRIMARY_DEVICE 0x00000004
// StateFlags of a monitor on an adapter.
#define DISPLAY_DEVICE_ACTIVE 0x00000001
#define DISPLAY_DEVICE_ATTACHED 0x00000002

typedef struct _DISPLAY_DEVICEW
{
    DWORD cb; // sizeof(DISPLAY_DEVICEW), set by the caller
    WCHAR DeviceName[32];
    WCHAR DeviceString[128];
    // Bit 0 has a different meaning for an adapter and for a monitor, so know which one the record
    // describes before testing it.
    DWORD StateFlags;
    WCHAR DeviceID[128];
    WCHAR DeviceKey[128];
} DISPLAY_DEVICEW, *PDISPLAY_DEVICEW;

// 4 + 64 + 256 + 4 + 256 + 256 bytes.
static_assert(sizeof(DISPLAY_DEVICEW) == 840);

// dmFields: which members of a DEVMODEW hold a value.
#define DM_POSITION 0x00000020
#define DM_BITSPERPEL 0x00040000
#define DM_PELSWIDTH 0x00080000
#define DM_PELSHEIGHT 0x00100000
#define DM_DISPLAYFREQUENCY 0x00400000

typedef struct _devicemodeW
{
    WCHAR dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize; // sizeof(DEVMODEW), set by the caller
    WORD dmDriverExtra;
    // Width, height and frequency together are 0x00080000 | 0x00100000 | 0x00400000 = 0x00580000.
    DWORD dmFields;
    // Both views take 16 bytes and overlap: writing dmPosition.x also overwrites dmOrientation and
    // dmPaperSize.
    union {
        // Printers.
        struct
        {
            short dmOrientation;
            short dmPaperSize;
            short dmPaperLength;
            short dmPaperWidth;
            short dmScale;
            short dmCopies;
            short dmDefaultSource;
            short dmPrintQuality;
        };
        // Displays.
        struct
        {
            POINTL dmPosition;
            DWORD dmDisplayOrientation;
            DWORD dmDisplayFixedOutput;
        };
    };
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    WCHAR dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    union {
        DWORD dmDisplayFlags;
        DWORD dmNup;
    };
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
} DEVMODEW, *PDEVMODEW;

static_assert(sizeof(DEVMODEW) == 220);

// The display configuration: paths from sources (desktops) to targets (monitor outputs), and
// the modes they name. The source and target mode index fields are read in the virtual-mode-
// aware packing (QDC_VIRTUAL_MODE_AWARE, SDC_VIRTUAL_MODE_AWARE) through the bit fields, and as
// plain indices otherwise.

#include "winnt.h"

// The plain 32-bit index uses this value, the 16-bit halves use 0xffff. All bits set reads as
// invalid in either packing, since both halves are then 0xffff.
#define DISPLAYCONFIG_PATH_MODE_IDX_INVALID 0xffffffff
#define DISPLAYCONFIG_PATH_TARGET_MODE_IDX_INVALID 0xffff
#define DISPLAYCONFIG_PATH_DESKTOP_IMAGE_IDX_INVALID 0xffff
#define DISPLAYCONFIG_PATH_SOURCE_MODE_IDX_INVALID 0xffff
#define DISPLAYCONFIG_PATH_CLONE_GROUP_INVALID 0xffff

#define DISPLAYCONFIG_PATH_ACTIVE 0x00000001
#define DISPLAYCONFIG_PATH_SUPPORT_VIRTUAL_MODE 0x00000008

typedef enum
{
    DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HD15 = 0,
    DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DVI = 4,
    DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI = 5,
    DISPLAYCONFIG_OUTPUT_TECHNOLOGY_LVDS = 6,
    DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL = 10,
    DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EMBEDDED = 11,
    DISPLAYCONFIG_OUTPUT_TECHNOLOGY_UDI_EMBEDDED = 13,
    DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INDIRECT_WIRED = 16,
    // The cast makes this the lowest int, below HD15 at 0, so test it for equality rather than by
    // range.
    DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL = (int)0x80000000,
    DISPLAYCONFIG_OUTPUT_TECHNOLOGY_FORCE_UINT32 = (int)0xFFFFFFFF
} DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY;

typedef enum
{
    DISPLAYCONFIG_ROTATION_IDENTITY = 1,
    DISPLAYCONFIG_ROTATION_FORCE_UINT32 = (int)0xFFFFFFFF
} DISPLAYCONFIG_ROTATION;

typedef enum
{
    DISPLAYCONFIG_SCALING_IDENTITY = 1,
    DISPLAYCONFIG_SCALING_PREFERRED = 128,
    DISPLAYCONFIG_SCALING_FORCE_UINT32 = (int)0xFFFFFFFF
} DISPLAYCONFIG_SCALING;

typedef enum
{
    DISPLAYCONFIG_PIXELFORMAT_32BPP = 4,
    DISPLAYCONFIG_PIXELFORMAT_FORCE_UINT32 = (int)0xFFFFFFFF
} DISPLAYCONFIG_PIXELFORMAT;

typedef enum
{
    DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE = 1,
    DISPLAYCONFIG_MODE_INFO_TYPE_TARGET = 2,
    DISPLAYCONFIG_MODE_INFO_TYPE_DESKTOP_IMAGE = 3,
    DISPLAYCONFIG_MODE_INFO_TYPE_FORCE_UINT32 = (int)0xFFFFFFFF
} DISPLAYCONFIG_MODE_INFO_TYPE;

typedef struct DISPLAYCONFIG_PATH_SOURCE_INFO
{
    LUID adapterId;
    UINT32 id;
    // The first bit field is the low half: modeInfoIdx 0x0002FFFF reads as no clone group and
    // source mode 2. Taken as a plain index, the same value would point far outside the mode
    // array.
    union {
        UINT32 modeInfoIdx;
        struct
        {
            UINT32 cloneGroupId : 16;
            UINT32 sourceModeInfoIdx : 16;
        };
    };
    UINT32 statusFlags;
} DISPLAYCONFIG_PATH_SOURCE_INFO;

typedef struct DISPLAYCONFIG_PATH_TARGET_INFO
{
    LUID adapterId;
    UINT32 id;
    // Same packing as in the source, with the desktop image index in the low half and the target
    // mode index in the high half.
    union {
        UINT32 modeInfoIdx;
        struct
        {
            UINT32 desktopModeInfoIdx : 16;
            UINT32 targetModeInfoIdx : 16;
        };
    };
    DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY outputTechnology;
    DISPLAYCONFIG_ROTATION rotation;
    DISPLAYCONFIG_SCALING scaling;
    DISPLAYCONFIG_RATIONAL refreshRate;
    DISPLAYCONFIG_SCANLINE_ORDERING scanLineOrdering;
    BOOL targetAvailable;
    UINT32 statusFlags;
} DISPLAYCONFIG_PATH_TARGET_INFO;

typedef struct DISPLAYCONFIG_PATH_INFO
{
    DISPLAYCONFIG_PATH_SOURCE_INFO sourceInfo;
    DISPLAYCONFIG_PATH_TARGET_INFO targetInfo;
    UINT32 flags;
} DISPLAYCONFIG_PATH_INFO;

typedef struct DISPLAYCONFIG_TARGET_MODE
{
    DISPLAYCONFIG_VIDEO_SIGNAL_INFO targetVideoSignalInfo;
} DISPLAYCONFIG_TARGET_MODE;

typedef struct DISPLAYCONFIG_SOURCE_MODE
{
    UINT32 width;
    UINT32 height;
    DISPLAYCONFIG_PIXELFORMAT pixelFormat;
    // Desktop coordinates of the top-left corner; negative for a source left of or above the
    // primary one.
    POINTL position;
} DISPLAYCONFIG_SOURCE_MODE;

typedef struct DISPLAYCONFIG_DESKTOP_IMAGE_INFO
{
    // A size held in a point: x is the width, y the height.
    POINTL PathSourceSize;
    RECTL DesktopImageRegion;
    RECTL DesktopImageClip;
} DISPLAYCONFIG_DESKTOP_IMAGE_INFO;

// infoType tells which union member holds data; check it before reading, as the other members
// would reinterpret the same bytes. The target mode is the largest at 48 bytes and sets the
// entry's size.
typedef struct DISPLAYCONFIG_MODE_INFO
{
    DISPLAYCONFIG_MODE_INFO_TYPE infoType;
    UINT32 id;
    LUID adapterId;
    union {
        DISPLAYCONFIG_TARGET_MODE targetMode;
        DISPLAYCONFIG_SOURCE_MODE sourceMode;
        DISPLAYCONFIG_DESKTOP_IMAGE_INFO desktopImageInfo;
    };
} DISPLAYCONFIG_MODE_INFO;

typedef enum
{
    DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME = 1,
    DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME = 2,
    DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_PREFERRED_MODE = 3,
    DISPLAYCONFIG_DEVICE_INFO_FORCE_UINT32 = (int)0xFFFFFFFF
} DISPLAYCONFIG_DEVICE_INFO_TYPE;

// Stands first in each request record below, so a pointer to it is also a pointer to the record.
// The caller fills it in before the query: type selects the record, size is that of the whole
// record (84 for a source name), and adapterId with id names the source or target.
typedef struct DISPLAYCONFIG_DEVICE_INFO_HEADER
{
    DISPLAYCONFIG_DEVICE_INFO_TYPE type;
    UINT32 size;
    LUID adapterId;
    UINT32 id;
} DISPLAYCONFIG_DEVICE_INFO_HEADER;

typedef struct DISPLAYCONFIG_SOURCE_DEVICE_NAME
{
    DISPLAYCONFIG_DEVICE_INFO_HEADER header;
    // The GDI name of the source, which links a path to the DeviceName of the matching
    // DISPLAY_DEVICEW.
    WCHAR viewGdiDeviceName[CCHDEVICENAME];
} DISPLAYCONFIG_SOURCE_DEVICE_NAME;

typedef struct DISPLAYCONFIG_TARGET_DEVICE_NAME_FLAGS
{
    UINT32 value; // bit 0: the friendly name comes from the monitor's EDID
} DISPLAYCONFIG_TARGET_DEVICE_NAME_FLAGS;

typedef struct DISPLAYCONFIG_TARGET_DEVICE_NAME
{
    DISPLAYCONFIG_DEVICE_INFO_HEADER header;
    DISPLAYCONFIG_TARGET_DEVICE_NAME_FLAGS flags;
    DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY outputTechnology;
    UINT16 edidManufactureId;
    UINT16 edidProductCodeId;
    UINT32 connectorInstance;
    WCHAR monitorFriendlyDeviceName[64];
    WCHAR monitorDevicePath[128];
} DISPLAYCONFIG_TARGET_DEVICE_NAME;

typedef struct DISPLAYCONFIG_TARGET_PREFERRED_MODE
{
    DISPLAYCONFIG_DEVICE_INFO_HEADER header;
    UINT32 width;
    UINT32 height;
    DISPLAYCONFIG_TARGET_MODE targetMode;
} DISPLAYCONFIG_TARGET_PREFERRED_MODE;

// A path is 20 bytes of source, 48 of target and 4 of flags; a mode is 16 bytes ahead of a 48-byte
// union.
static_assert(sizeof(DISPLAYCONFIG_PATH_INFO) == 72 && sizeof(DISPLAYCONFIG_MODE_INFO) == 64);
// The preferred mode's members before targetMode end at byte 28; 4 bytes of padding align its
// 64-bit pixelRate, giving 32 + 48 = 80.
static_assert(sizeof(DISPLAYCONFIG_SOURCE_DEVICE_NAME) == 84 &&
              sizeof(DISPLAYCONFIG_TARGET_DEVICE_NAME) == 420 &&
              sizeof(DISPLAYCONFIG_TARGET_PREFERRED_MODE) == 80);

#pragma once

// The channel between the virtual display driver and the server: the device interface, the I/O
// control codes, the records the requests carry, the statuses they complete with, the names of
// the frame ring's textures and the keys of their keyed mutexes. The driver and the server both
// build on this one header.
//
// Every request is a DeviceIoControl on a handle to the interface; input and output buffers
// have exactly the sizes of their records, all integers are little-endian and every record
// begins with IDD_PROTOCOL_VERSION. The driver tells callers apart by handle, not by process.
//
// The driver looks at a request in this order: its device state, the request's file object,
// the buffer sizes of the code, then (for the codes that carry a record) the version, which a
// wrong one answers with IddStatus::kRevisionMismatch before the record's fields are read. A
// plug-in from a handle that does not own an existing monitor is answered busy before that.

#include <guiddef.h>
#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstdint>

// {C6A7F9B4-3E2D-4B18-9A5C-7D1E0F84B62A}
DEFINE_GUID(GUID_DEVINTERFACE_VONARIIDD, 0xC6A7F9B4, 0x3E2D, 0x4B18, 0x9A, 0x5C, 0x7D, 0x1E, 0x0F,
            0x84, 0xB6, 0x2A);

namespace Vonari {

inline constexpr uint32_t IDD_PROTOCOL_VERSION = 2;

// Every code is of device type 0x8000, buffered and open to any access.
constexpr DWORD iddControlCode(DWORD function)
{
    return CTL_CODE(0x8000, function, METHOD_BUFFERED, FILE_ANY_ACCESS);
}

// Control requests. Plug-in (ModeSetRequest -> IddStatusReply): any handle while no monitor
// exists, afterwards only the owner, for whom it changes the modes. Unplug (none ->
// IddStatusReply) and mode update (as plug-in): the owner. Status (none -> IddStatusReply): any
// handle.
inline constexpr DWORD IOCTL_IDD_PLUG_IN = iddControlCode(0x800);
inline constexpr DWORD IOCTL_IDD_UNPLUG = iddControlCode(0x801);
inline constexpr DWORD IOCTL_IDD_UPDATE_MODES = iddControlCode(0x802);
inline constexpr DWORD IOCTL_IDD_STATUS = iddControlCode(0x803);
// Frame requests. Subscribe (FrameSubscribeRequest -> FrameRingInfo): any handle while nobody
// subscribes, afterwards only the subscriber. Next frame (NextFrameRequest -> FrameNotice): the
// subscriber. Unsubscribe (none -> none): any handle, with effect only for the subscriber.
inline constexpr DWORD IOCTL_IDD_SUBSCRIBE_FRAMES = iddControlCode(0x804);
inline constexpr DWORD IOCTL_IDD_NEXT_FRAME = iddControlCode(0x805);
inline constexpr DWORD IOCTL_IDD_UNSUBSCRIBE_FRAMES = iddControlCode(0x806);

inline constexpr uint32_t kIddMaxModes = 32;

// A mode: every field non-zero, width and height at most 2,147,483,647; the vertical rate in
// Hz is refreshNumerator / refreshDenominator.
struct ModeEntry
{
    uint32_t width;
    uint32_t height;
    uint32_t refreshNumerator;
    uint32_t refreshDenominator;
};

struct ModeSetRequest
{
    uint32_t version;
    uint32_t count;          // modes used, 1 to kIddMaxModes
    uint32_t preferredIndex; // below count
    uint32_t reserved;       // sent as 0, not checked
    ModeEntry modes[kIddMaxModes];
};

// Written for every control request, also one that fails.
struct IddStatusReply
{
    uint32_t version;
    uint32_t monitorPresent;
    // With a monitor: the active size the system committed for it, or the preferred mode's
    // before any commit; without one, 0.
    uint32_t width;
    uint32_t height;
    uint32_t reserved; // always 2
    uint32_t targetId; // the system's target id of the monitor, 0 without one
    uint32_t adapterLuidLow;
    LONG adapterLuidHigh;
};

inline constexpr uint32_t kIddMaxSidBytes = 68;

struct FrameSubscribeRequest
{
    uint32_t version;
    uint32_t slotsWanted; // 0 asks for the default ring, more than the most for the most
    uint32_t sidLength;
    // The account that will open the ring's textures; bytes after sidLength are sent as 0 and
    // not read.
    uint8_t sid[kIddMaxSidBytes];
};

inline constexpr uint32_t kIddDefaultSlots = 3;
inline constexpr uint32_t kIddMaxSlots = 4;
// Units of one slot name, its terminating 0 included.
inline constexpr size_t kIddSlotNameUnits = 64;
inline constexpr uint32_t kIddRingFormat = 87; // DXGI_FORMAT_B8G8R8A8_UNORM

struct FrameRingInfo
{
    uint32_t version;
    uint32_t ringId;    // 0 while there is no ring
    uint32_t slotCount; // 0 to kIddMaxSlots
    uint32_t width;
    uint32_t height;
    uint32_t format; // always kIddRingFormat
    // The adapter on which the textures live.
    uint32_t renderLuidLow;
    LONG renderLuidHigh;
    // UTF-16 and 0-terminated; entries at or after slotCount are zero. 16-bit units on every
    // platform, as the wire has them.
    uint16_t slotNames[kIddMaxSlots][kIddSlotNameUnits];
};

struct NextFrameRequest
{
    uint32_t version;
    uint32_t ringId; // the ring whose textures the client has open, 0 when it has none
};

inline constexpr uint32_t kIddMaxRects = 64;

// Texture pixels; right and bottom exclusive.
struct FrameRect
{
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct FrameNotice
{
    uint32_t version;
    uint32_t ringId; // the current ring, 0 when it was just released
    int32_t slot;    // the slot holding the frame, -1 when the notice carries no pixels
    uint32_t flags;  // IDD_FRAME_*
    uint32_t frameNumber;
    uint32_t rectCount;   // 0 to kIddMaxRects
    uint64_t presentTime; // performance-counter ticks
    FrameRect rects[kIddMaxRects]; // changed since the last notice
};

// Notice flags.
// The ring was created, re-created or released; slot is -1 and the client subscribes again.
inline constexpr uint32_t IDD_FRAME_RING_CHANGED = 1;
// The rectangles are not all there: the whole frame counts as changed; rectCount is 0.
inline constexpr uint32_t IDD_FRAME_DIRTY_INCOMPLETE = 2;
// The system withheld the pixels; slot is -1.
inline constexpr uint32_t IDD_FRAME_PROTECTED = 4;
// At least one frame was replaced before it was announced, or could not be published.
inline constexpr uint32_t IDD_FRAME_DROPPED = 8;

static_assert(sizeof(LONG) == 4, "the LUIDs' high halves are 32-bit on the wire");
static_assert(sizeof(ModeEntry) == 16);
static_assert(sizeof(ModeSetRequest) == 528 && offsetof(ModeSetRequest, count) == 4
              && offsetof(ModeSetRequest, preferredIndex) == 8
              && offsetof(ModeSetRequest, reserved) == 12 && offsetof(ModeSetRequest, modes) == 16);
static_assert(sizeof(IddStatusReply) == 32 && offsetof(IddStatusReply, monitorPresent) == 4
              && offsetof(IddStatusReply, width) == 8 && offsetof(IddStatusReply, height) == 12
              && offsetof(IddStatusReply, reserved) == 16
              && offsetof(IddStatusReply, targetId) == 20
              && offsetof(IddStatusReply, adapterLuidLow) == 24
              && offsetof(IddStatusReply, adapterLuidHigh) == 28);
static_assert(sizeof(FrameSubscribeRequest) == 80
              && offsetof(FrameSubscribeRequest, slotsWanted) == 4
              && offsetof(FrameSubscribeRequest, sidLength) == 8
              && offsetof(FrameSubscribeRequest, sid) == 12);
static_assert(sizeof(FrameRingInfo) == 544 && offsetof(FrameRingInfo, ringId) == 4
              && offsetof(FrameRingInfo, slotCount) == 8 && offsetof(FrameRingInfo, width) == 12
              && offsetof(FrameRingInfo, height) == 16 && offsetof(FrameRingInfo, format) == 20
              && offsetof(FrameRingInfo, renderLuidLow) == 24
              && offsetof(FrameRingInfo, renderLuidHigh) == 28
              && offsetof(FrameRingInfo, slotNames) == 32);
static_assert(sizeof(NextFrameRequest) == 8 && offsetof(NextFrameRequest, ringId) == 4);
static_assert(sizeof(FrameRect) == 16);
static_assert(sizeof(FrameNotice) == 1056 && offsetof(FrameNotice, ringId) == 4
              && offsetof(FrameNotice, slot) == 8 && offsetof(FrameNotice, flags) == 12
              && offsetof(FrameNotice, frameNumber) == 16 && offsetof(FrameNotice, rectCount) == 20
              && offsetof(FrameNotice, presentTime) == 24 && offsetof(FrameNotice, rects) == 32);

// The statuses the channel's requests complete with, besides the framework's own buffer
// errors. <ntstatus.h> names them STATUS_*; NTSTATUS is a LONG.
namespace IddStatus {
inline constexpr LONG kSuccess = LONG(0x00000000);
// Plug-in while another handle owns the monitor; subscribe while another handle subscribes.
inline constexpr LONG kDeviceBusy = LONG(0x80000011);
inline constexpr LONG kInfoLengthMismatch = LONG(0xC0000004); // a buffer of the wrong size
// A mode list or a SID against the rules.
inline constexpr LONG kInvalidParameter = LONG(0xC000000D);
// An unknown code, or a request without a file object.
inline constexpr LONG kInvalidDeviceRequest = LONG(0xC0000010);
// Unplug or mode update by a handle that does not own the monitor.
inline constexpr LONG kAccessDenied = LONG(0xC0000022);
inline constexpr LONG kRevisionMismatch = LONG(0xC0000059); // a version other than 2
// Mode update without a monitor; plug-in before the adapter exists.
inline constexpr LONG kDeviceNotReady = LONG(0xC00000A3);
// No device state; a next-frame request from a handle that does not subscribe.
inline constexpr LONG kInvalidDeviceState = LONG(0xC0000184);
} // namespace IddStatus

// The SID of a subscription, as the request carries it and the driver keeps it: a valid SID
// (as IsValidSid judges it: revision 1, at most 15 sub-authorities) whose length (8 to
// kIddMaxSidBytes) is 8 bytes of header and 4 a sub-authority.
inline bool isValidSubscriberSid(const uint8_t (&sid)[kIddMaxSidBytes], uint32_t sidLength)
{
    constexpr uint32_t kHeaderBytes = 8;
    if (sidLength < kHeaderBytes || sidLength > kIddMaxSidBytes)
        return false;
    const uint8_t subAuthorities = sid[1];
    return IsValidSid(const_cast<uint8_t*>(sid)) != FALSE
           && sidLength == kHeaderBytes + 4u * subAuthorities;
}

// The name a ring slot's texture is published under: "Global\VonariIdd-%s-%u", with %s the 32
// lower-case hexadecimal digits of 16 random bytes drawn afresh for each slot, and %u the slot.
inline void writeSlotName(const uint8_t (&random)[16], uint32_t slot,
                          uint16_t (&name)[kIddSlotNameUnits])
{
    constexpr char kPrefix[] = "Global\\VonariIdd-";
    constexpr char kDigits[] = "0123456789abcdef";
    size_t at = 0;
    for (const char* c = kPrefix; *c != 0; ++c)
        name[at++] = uint16_t(*c);
    for (const uint8_t byte : random) {
        name[at++] = uint16_t(kDigits[byte >> 4]);
        name[at++] = uint16_t(kDigits[byte & 0xF]);
    }
    name[at++] = u'-';
    char digits[10];
    size_t count = 0;
    do {
        digits[count++] = char('0' + slot % 10);
        slot /= 10;
    } while (slot != 0);
    while (count > 0)
        name[at++] = uint16_t(digits[--count]);
    while (at < kIddSlotNameUnits)
        name[at++] = 0;
}

// Keys of a slot's keyed mutex. The driver takes a free slot with AcquireSync(free, 0 ms),
// copies the frame and releases it as published; the server takes the announced slot with
// AcquireSync(published, kIddServerAcquireMs), copies it and releases it as free. The driver
// takes back a published slot it never announced with AcquireSync(published, 0 ms) and
// ReleaseSync(free).
inline constexpr uint64_t kIddSlotKeyFree = 0;
inline constexpr uint64_t kIddSlotKeyPublished = 1;
inline constexpr DWORD kIddServerAcquireMs = 100;

} // namespace Vonari

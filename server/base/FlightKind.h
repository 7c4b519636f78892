#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Vonari {

// What a flight record measures. Span kinds carry durations; mark kinds carry only a value.
// The numbers travel in the stream, so they never change.
enum class FlightKind : uint16_t
{
    Wait = 0, // span, capture: grab start until a frame arrived or the grab gave up
    Acquire = 1, // span, capture: frame arrival until the grab ended
    Reduce = 2, // span, capture: resizing to the output size
    Readback = 3, // span, capture: GPU staging texture to CPU memory
    Damage = 4, // span, capture: working out the changed region
    Publish = 5, // span, frame pump: handing a frame to the sessions
    Convert = 6, // span, session: translating to the client's pixel format
    Encode = 7, // span, session: encoding one update's rectangles
    Write = 8, // span, session: flushing one update to the link
    Input = 9, // span, session: handling one client message
    Size = 10, // named only
    Queue = 11, // bytes queued on the link
    OnLink = 12, // microseconds waited for the link to drain since the previous update
    OnScreen = 13, // microseconds waited for new screen content since the previous update
    Rtt = 14, // the link's round-trip time in microseconds
    Frame = 15, // bytes the update put on the link
    Dropped = 16, // the pump skipped a capture turn for want of a free image
    Refresh = 17, // the session fell back to a whole-screen update
    Deferred = 18, // rectangles an update cap left for later
    TileSent = 19, // tiles sent with their pixels
    TileNamed = 20, // tiles sent as a reference to one the client holds
    Copied = 21, // pixels covered by screen-to-screen copies
    Unwritable = 22, // the link's cumulative writer-blocked time in microseconds
    LinkRate = 23, // the link's send rate in KiB per second
    Flight = 24, // the link's congestion window in bytes
    Outstanding = 25, // the link's bytes queued plus in flight
    Age = 26, // microseconds since the oldest damage the update carries was taken
    Update = 27, // the update's running number in its session, from 1
    Source = 28, // named only
    Grab = 29, // named only
    GrabLost = 30, // named only
    HelperWork = 31, // named only
    RingWait = 32, // named only
    Produced = 33, // a frame was produced; value = low 32 bits of its serial
    PointerQueued = 34, // pointer position queued; x in the high 16 bits, y in the low 16
    PointerSent = 35, // pointer position sent; value as for PointerQueued
};

// The names a viewer sees, indexed by kind.
inline constexpr std::array<const char*, 36> kFlightKindNames = {
    "wait",     "acquire",  "reduce",     "readback", "damage",      "publish",
    "convert",  "encode",   "write",      "input",    "size",        "queue",
    "onlink",   "onscreen", "rtt",        "frame",    "dropped",     "refresh",
    "deferred", "tilesent", "tilenamed",  "copied",   "unwritable",  "linkrate",
    "flight",   "outstanding", "age",     "update",   "source",      "grab",
    "grablost", "helperwork", "ringwait", "produced", "pointerqueued", "pointersent",
};
static_assert(kFlightKindNames.size() == static_cast<size_t>(FlightKind::PointerSent) + 1);

} // namespace Vonari

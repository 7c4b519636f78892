#pragma once

namespace Vonari {

// Turns Ctrl+C and Ctrl+Break into stop requests. The console runs the handler on a thread of
// its own, which posts the shutdown to the main thread, or forces the exit while a shutdown
// already runs, which the main thread, busy stopping, could not do. The handler is removed on
// destruction.
class StopSignalRelay
{
public:
    // ignoreInterrupt: Ctrl+C is ignored instead, for a server the tray runs, which shares
    // the tray's console and its Ctrl+C.
    explicit StopSignalRelay(bool ignoreInterrupt);
    ~StopSignalRelay();

    StopSignalRelay(const StopSignalRelay&) = delete;
    StopSignalRelay& operator=(const StopSignalRelay&) = delete;

private:
    const bool ignoresInterrupt;
};

} // namespace Vonari

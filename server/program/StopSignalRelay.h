#pragma once

#include <thread>

namespace Vonari {

// Turns SIGINT and SIGTERM into stop requests. The handler only writes the signal into a
// pipe; this object's thread reads it and posts the shutdown to the main thread, or forces the
// exit while a shutdown already runs, which the main thread, busy stopping, could not do.
// One per process; the handlers are uninstalled and the thread joined on destruction.
class StopSignalRelay
{
public:
    // ignoreInterrupt: SIGINT is ignored instead, for a server the tray runs, which shares
    // the tray's console and its Ctrl+C.
    explicit StopSignalRelay(bool ignoreInterrupt);
    ~StopSignalRelay();

    StopSignalRelay(const StopSignalRelay&) = delete;
    StopSignalRelay& operator=(const StopSignalRelay&) = delete;

private:
    void run();

    int readEnd = -1;
    int writeEnd = -1;
    std::thread relay;
};

} // namespace Vonari

#pragma once

// The system's side of a hosted driver's monitors (<iddcx.h>). As Windows does, the system asks
// the driver for a monitor's modes when it arrives (its description parsed, or the default modes
// when it has none, then the target modes) and commits a path to it; it takes the target modes
// a mode update carries and commits again. Every call into the driver is made from the
// system's own thread and waited for within a time limit, so a driver that calls the class
// extension while holding a lock its callbacks take shows as a late call, not as a hang.
//
// The path the system commits on its own is the monitor active in the target mode of the size
// of its preferred monitor mode, else in its first target mode; none without target modes.

#include <iddcx.h>
#include <wdf.h>

#include <chrono>
#include <string_view>
#include <vector>

namespace sim {

// A monitor as the system knows it.
struct MonitorRecord
{
    IDDCX_MONITOR handle = nullptr;
    DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY type{};
    UINT connectorIndex = 0;
    GUID containerId{};
    IDDCX_MONITOR_DESCRIPTION_TYPE descriptionType{};
    std::vector<BYTE> description; // a copy, as IddCxMonitorCreate was given it
    bool arrived = false;
    bool departed = false;
    LUID adapterLuid{}; // reported at arrival
    UINT targetId = 0;
    // The driver's answers to the system's last mode questions.
    unsigned modeQueries = 0;
    bool askedDefaultModes = false; // the monitor had no description
    NTSTATUS monitorModesStatus = 0;
    std::vector<IDDCX_MONITOR_MODE> monitorModes;
    UINT preferredMonitorMode = 0;
    NTSTATUS targetModesStatus = 0;
    // From the query, or from the last mode update.
    std::vector<IDDCX_TARGET_MODE> targetModes;
    unsigned modeUpdates = 0;
    IDDCX_UPDATE_REASON updateReason{};
    // What the system committed on its own last; pathCommitted is false before that.
    bool pathCommitted = false;
    DISPLAYCONFIG_VIDEO_SIGNAL_INFO committedSignal{};
};

// The monitors the device's driver created, oldest first, departed ones included.
std::vector<MonitorRecord> monitorsOf(std::u16string_view instanceId);

// From now on until the machine's reset the system asks and commits nothing on its own: a test
// runs those steps itself with the calls below.
void holdMonitorSteps();
// Asks the driver for the modes of the device's newest monitor, as the system does at arrival;
// STATUS_IO_TIMEOUT for calls that came back late, STATUS_INVALID_DEVICE_STATE without a
// monitor, else the status of the last question.
NTSTATUS queryMonitorModes(std::u16string_view instanceId);
// Hands the paths to the driver's commit through the device's adapter; the driver's status,
// STATUS_IO_TIMEOUT for a late answer.
NTSTATUS commitPaths(std::u16string_view instanceId, std::vector<IDDCX_PATH> paths);

// How many of the system's calls into a driver came back late since the machine's reset.
unsigned lateDriverCalls();
// How long the system waits for a call into a driver: 5 seconds, until a test sets another
// limit for itself.
void setDriverCallLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds driverCallLimit();

// The next call of one class-extension monitor function (named as Windows names it) stops at
// its start until resumed, or for at most driverCallLimit(); for a test that looks at the
// driver while one of its calls waits in the class extension.
void pauseNextCall(std::string_view function);
// True once the armed call has stopped; false if it has not within the limit.
bool waitUntilPaused(std::chrono::milliseconds limit);
void resumePausedCall();

// Stops the system's thread once every call has come back, and forgets holds, pauses, late
// calls and the limit; the driver host's reset does it before it removes the devices.
void resetMonitors();

} // namespace sim

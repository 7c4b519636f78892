// The class extension's monitor calls and the system's side of a monitor: its mode questions
// and its commits, made on the system's own thread (<sim/Monitors.h>).

#include "Failures.h"
#include "FrameworkObjects.h"
#include "MonitorObject.h"
#include "MonitorTargets.h"
#include "SwapChainSteps.h"
#include "SystemCallThread.h"

#include <ntstatus.h>
#include <sim/DriverHost.h>
#include <sim/Monitors.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace {

// The EDID's block size: a description of another length is refused.
constexpr UINT kEdidBlock = 128;
// The system's target ids of an adapter's connectors start here.
constexpr UINT kFirstTargetId = 0x1100;

// A call armed to stop at its start, and whether it has.
struct Pause
{
    // Guards the fields below. `changed` serves both sides: the test waits on it for `stopped`,
    // the paused call for `resumed`.
    std::mutex lock;
    std::condition_variable changed;
    // Empty when no call is armed.
    std::string armed;
    bool stopped = false;
    bool resumed = false;
};

Pause& pauseState()
{
    // Built on first use and shared by the driver's calls and the test that steers them.
    static Pause state;
    return state;
}

// Stops here while this call is the armed one, until resumed or the limit passes.
void pausePoint(std::string_view function)
{
    Pause& p = pauseState();
    std::unique_lock guard(p.lock);
    if (p.armed != function)
        return;
    // Disarmed at once, so that one arming stops one call. `stopped` stays set, so a test that
    // starts to wait later still sees it.
    p.armed.clear();
    p.stopped = true;
    p.changed.notify_all();
    // The wait lets go of the lock, so resumePausedCall can take it; after the limit the call goes
    // on as if resumed. driverCallLimit() takes the Holding lock while this one is held, so no
    // code may take the two in the opposite order.
    p.changed.wait_for(guard, sim::driverCallLimit(), [&] { return p.resumed; });
}

constexpr std::chrono::milliseconds kDefaultCallLimit{5000};

// What a test changed of the system's ways.
struct Holding
{
    std::mutex lock;
    // While set, arrivals and mode updates change the record but run none of the system's steps.
    bool held = false;
    // Bounds both a run on the system's thread and the time a paused call waits.
    std::chrono::milliseconds limit = kDefaultCallLimit;
};

Holding& holding()
{
    static Holding state;
    return state;
}

bool stepsHeld()
{
    // The lock is released on return, so the answer is a snapshot: a hold set a moment later does
    // not stop steps already under way.
    Holding& h = holding();
    std::lock_guard guard(h.lock);
    return h.held;
}

// The driver's side of a mode question asked twice, as the system asks it: for the count, then
// with a buffer of that many.
template <typename Mode, typename Ask>
NTSTATUS askTwice(Ask ask, std::vector<Mode>& modes, UINT& preferred)
{
    // Emptied first, so that a failure on either ask leaves no modes behind.
    modes.clear();
    UINT count = 0;
    NTSTATUS status = ask(0u, static_cast<Mode*>(nullptr), count, preferred);
    // A driver that succeeds with a count of zero is not asked again: the result is success with
    // no modes.
    if (!NT_SUCCESS(status) || count == 0)
        return status;
    std::vector<Mode> buffer(count);
    UINT filled = 0;
    status = ask(count, buffer.data(), filled, preferred);
    if (NT_SUCCESS(status)) {
        // The second answer may differ from the first. After a count of 5, a second answer of 3
        // keeps 3 modes, and one of 9 keeps 5, the length of the buffer.
        buffer.resize(std::min(filled, count));
        modes = std::move(buffer);
    }
    return status;
}

// The driver's answer to the system's question on a monitor's modes.
struct MonitorModes
{
    // Stands when the driver has no callback for the question.
    NTSTATUS status = STATUS_NOT_SUPPORTED;
    std::vector<IDDCX_MONITOR_MODE> modes;
    UINT preferred = 0;
};

// Asks for the monitor modes: those its description gives, else the driver's defaults.
MonitorModes askMonitorModes(compat::MonitorObject& monitor,
                             const IDDCX_MONITOR_DESCRIPTION& given)
{
    const IDD_CX_CLIENT_CONFIG& driver = monitor.device().classExtension();
    const IDDCX_MONITOR handle = monitor.monitorHandle();
    MonitorModes answer;
    // The description's size alone picks the question. A driver that lacks the matching callback
    // is not asked the other one, and the status stays STATUS_NOT_SUPPORTED.
    if (given.DataSize != 0 && driver.EvtIddCxParseMonitorDescription != nullptr) {
        answer.status = askTwice<IDDCX_MONITOR_MODE>(
            [&](UINT capacity, IDDCX_MONITOR_MODE* buffer, UINT& count, UINT& index) {
                const IDARG_IN_PARSEMONITORDESCRIPTION in{given, capacity, buffer};
                IDARG_OUT_PARSEMONITORDESCRIPTION out{};
                const NTSTATUS status = driver.EvtIddCxParseMonitorDescription(&in, &out);
                count = out.MonitorModeBufferOutputCount;
                // Taken as the driver gives it; the users of the index check it against the number
                // of modes.
                index = out.PreferredMonitorModeIdx;
                return status;
            },
            answer.modes, answer.preferred);
    } else if (given.DataSize == 0 && driver.EvtIddCxMonitorGetDefaultDescriptionModes != nullptr) {
        answer.status = askTwice<IDDCX_MONITOR_MODE>(
            [&](UINT capacity, IDDCX_MONITOR_MODE* buffer, UINT& count, UINT& index) {
                const IDARG_IN_GETDEFAULTDESCRIPTIONMODES in{capacity, buffer};
                IDARG_OUT_GETDEFAULTDESCRIPTIONMODES out{};
                const NTSTATUS status =
                    driver.EvtIddCxMonitorGetDefaultDescriptionModes(handle, &in, &out);
                count = out.DefaultMonitorModeBufferOutputCount;
                index = out.PreferredMonitorModeIdx;
                return status;
            },
            answer.modes, answer.preferred);
    }
    return answer;
}

IDDCX_MONITOR_DESCRIPTION descriptionOf(std::vector<BYTE>& description,
                                        IDDCX_MONITOR_DESCRIPTION_TYPE type)
{
    // The result points into the vector, which has to outlive it unchanged. No bytes give size 0
    // and a null pointer, the same form validDescription accepts for a monitor without a
    // description.
    return {sizeof(IDDCX_MONITOR_DESCRIPTION), type, UINT(description.size()),
            description.empty() ? nullptr : description.data()};
}

compat::MonitorSize sizeOf(const IDDCX_MONITOR_MODE& mode)
{
    const DISPLAYCONFIG_2DREGION size = mode.MonitorVideoSignalInfo.activeSize;
    return {size.cx, size.cy};
}

// The preferred and the first of the monitor modes; nothing without modes.
std::optional<std::pair<compat::MonitorSize, compat::MonitorSize>>
preferredAndFirst(const std::vector<IDDCX_MONITOR_MODE>& modes, UINT preferred)
{
    if (modes.empty())
        return std::nullopt;
    // The index comes from the driver and may be out of range: with 3 modes, an index of 7 falls
    // back to the first.
    const IDDCX_MONITOR_MODE& chosen = preferred < modes.size() ? modes[preferred] : modes.front();
    return std::pair{sizeOf(chosen), sizeOf(modes.front())};
}

// The system's questions on a monitor's modes, its answers kept in the monitor's record.
NTSTATUS queryModes(compat::MonitorObject& monitor)
{
    const IDD_CX_CLIENT_CONFIG& driver = monitor.device().classExtension();
    // Works on a copy, so the monitor's lock is not held while the driver's callbacks run and a
    // callback may use the monitor itself.
    const sim::MonitorRecord known = monitor.record();
    std::vector<BYTE> description = known.description;
    IDDCX_MONITOR_DESCRIPTION given = descriptionOf(description, known.descriptionType);
    const IDDCX_MONITOR handle = monitor.monitorHandle();

    MonitorModes asked = askMonitorModes(monitor, given);

    std::vector<IDDCX_TARGET_MODE> targetModes;
    NTSTATUS targetStatus = STATUS_NOT_SUPPORTED;
    if (driver.EvtIddCxMonitorQueryTargetModes != nullptr) {
        // Target modes come with no preferred index; this only fills askTwice's parameter.
        UINT unused = 0;
        // Asked even when the monitor modes failed, so the record shows both answers.
        targetStatus = askTwice<IDDCX_TARGET_MODE>(
            [&](UINT capacity, IDDCX_TARGET_MODE* buffer, UINT& count, UINT&) {
                const IDARG_IN_QUERYTARGETMODES in{given, capacity, buffer};
                IDARG_OUT_QUERYTARGETMODES out{};
                const NTSTATUS status = driver.EvtIddCxMonitorQueryTargetModes(handle, &in, &out);
                count = out.TargetModeBufferOutputCount;
                return status;
            },
            targetModes, unused);
    }

    // Stored in one change, so a reader sees the answers of one round together and not a mixture
    // of two.
    monitor.change([&](sim::MonitorRecord& record) {
        ++record.modeQueries;
        record.askedDefaultModes = description.empty();
        record.monitorModesStatus = asked.status;
        record.monitorModes = std::move(asked.modes);
        record.preferredMonitorMode = asked.preferred;
        record.targetModesStatus = targetStatus;
        record.targetModes = std::move(targetModes);
    });
    // A failure on the monitor modes comes first. If those succeed but the driver has no target
    // callback, the result is STATUS_NOT_SUPPORTED.
    return NT_SUCCESS(asked.status) ? targetStatus : asked.status;
}

// The monitor's target in the display configuration, as its modes were answered at arrival.
void addTarget(compat::MonitorObject& monitor)
{
    // Needs the answers queryModes stored, so it has to run after it. Without monitor modes there
    // is no size to give and no target is added.
    const sim::MonitorRecord known = monitor.record();
    if (const auto sizes = preferredAndFirst(known.monitorModes, known.preferredMonitorMode))
        compat::addMonitorTarget(known, sizes->first, sizes->second);
}

// The target's preferred mode after a mode update, asked afresh without touching the record.
void preferAgain(compat::MonitorObject& monitor)
{
    const sim::MonitorRecord known = monitor.record();
    std::vector<BYTE> description = known.description;
    const IDDCX_MONITOR_DESCRIPTION given = descriptionOf(description, known.descriptionType);
    const MonitorModes asked = askMonitorModes(monitor, given);
    // A failed or empty answer leaves the target's preferred mode as it is.
    if (!NT_SUCCESS(asked.status))
        return;
    if (const auto sizes = preferredAndFirst(asked.modes, asked.preferred))
        compat::preferOnMonitorTarget(known, sizes->first);
}

NTSTATUS commit(compat::Device& device, const std::vector<IDDCX_PATH>& paths)
{
    const PFN_IDD_CX_ADAPTER_COMMIT_MODES commitModes =
        device.classExtension().EvtIddCxAdapterCommitModes;
    // Read afresh for each commit, since a new adapter replaces the one before. Null before the
    // first adapter and after the device's removal.
    const IDDCX_ADAPTER adapter = device.currentAdapter();
    if (commitModes == nullptr || adapter == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    // Points into `paths`, which therefore has to live until the callback returns.
    const IDARG_IN_COMMITMODES in{UINT(paths.size()), paths.data()};
    const NTSTATUS status = commitModes(adapter, &in);
    // Assignment follows only a commit the driver accepted.
    if (NT_SUCCESS(status))
        compat::assignAfterCommit(device, paths);
    return status;
}

// The path the system picks on its own (see <sim/Monitors.h>), when it has a mode to pick.
std::optional<IDDCX_PATH> chosenPath(compat::MonitorObject& monitor)
{
    const sim::MonitorRecord known = monitor.record();
    if (known.targetModes.empty())
        return std::nullopt;
    // The first target mode is the fallback; the first one of the preferred monitor mode's size
    // wins over it. With 1920x1080 preferred and targets of 1280x720, 1920x1080 at 60 Hz and
    // 1920x1080 at 144 Hz, the second is picked, as only the size is compared.
    const IDDCX_TARGET_MODE* chosen = &known.targetModes.front();
    if (known.preferredMonitorMode < known.monitorModes.size()) {
        const DISPLAYCONFIG_2DREGION wanted =
            known.monitorModes[known.preferredMonitorMode].MonitorVideoSignalInfo.activeSize;
        const auto sameSize = std::ranges::find_if(known.targetModes, [&](const auto& mode) {
            const DISPLAYCONFIG_2DREGION size =
                mode.TargetVideoSignalInfo.targetVideoSignalInfo.activeSize;
            return size.cx == wanted.cx && size.cy == wanted.cy;
        });
        if (sameSize != known.targetModes.end())
            chosen = &*sameSize;
    }
    IDDCX_PATH path{};
    path.Size = sizeof(IDDCX_PATH);
    path.MonitorObject = monitor.monitorHandle();
    path.Flags = IDDCX_PATH_FLAGS(IDDCX_PATH_FLAGS_ACTIVE | IDDCX_PATH_FLAGS_CHANGED);
    // Copied by value: `chosen` points into the local record, which is gone after the return.
    path.TargetVideoSignalInfo = chosen->TargetVideoSignalInfo.targetVideoSignalInfo;
    return path;
}

void commitChosen(compat::MonitorObject& monitor)
{
    // Without target modes nothing is committed and the record stays as it was.
    const std::optional<IDDCX_PATH> path = chosenPath(monitor);
    if (!path)
        return;
    commit(monitor.device(), {*path});
    monitor.change([&](sim::MonitorRecord& record) {
        record.pathCommitted = true;
        record.committedSignal = path->TargetVideoSignalInfo;
    });
}

// Runs the system's steps on its thread; the call keeps the device, and so the monitor, alive
// should it come back late.
NTSTATUS onSystemThread(compat::MonitorObject& monitor, void (*steps)(compat::MonitorObject&))
{
    // Works only on a device owned by a shared_ptr, as shared_from_this demands. The monitor can
    // go in by reference because the device owns it and the captured pointer holds the device.
    std::shared_ptr<compat::Device> device = monitor.device().shared_from_this();
    const bool inTime = compat::SystemCallThread::process().run(
        [device, &monitor = monitor, steps] { steps(monitor); },
        sim::driverCallLimit());
    // Tells only whether the steps came back in time. What the driver answered to the mode
    // questions is found in the monitor's record.
    return inTime ? STATUS_SUCCESS : STATUS_IO_TIMEOUT;
}

compat::MonitorObject* newestMonitor(compat::Device& device)
{
    const std::vector<compat::MonitorObject*> all = device.monitors();
    // The list is oldest first, so the last is the newest, whether it has departed or not.
    return all.empty() ? nullptr : all.back();
}

bool validDescription(const IDDCX_MONITOR_DESCRIPTION& description)
{
    if (description.Size != sizeof(IDDCX_MONITOR_DESCRIPTION))
        return false;
    // No description means size 0 and a null pointer together; a size without data, or data
    // without a size, is refused.
    if (description.DataSize == 0 || description.pData == nullptr)
        return description.DataSize == 0 && description.pData == nullptr;
    // Whole blocks only: 128 and 256 bytes pass, 200 leaves a remainder of 72 and is refused.
    return description.Type == IDDCX_MONITOR_DESCRIPTION_TYPE_EDID
           && description.DataSize % kEdidBlock == 0;
}

} // namespace

NTSTATUS IddCxMonitorCreate(IDDCX_ADAPTER AdapterObject, const IDARG_IN_MONITORCREATE* pInArgs,
                            IDARG_OUT_MONITORCREATE* pOutArgs)
{
    // Comes before the pause and the checks, so an injected failure neither stops at the pause nor
    // makes a monitor.
    if (const std::optional<NTSTATUS> status = compat::injectedStatus("IddCxMonitorCreate"))
        return *status;
    // Stops before any state is read, so what a test changes during the pause is seen by the
    // checks below.
    pausePoint("IddCxMonitorCreate");
    if (AdapterObject == nullptr || pInArgs == nullptr || pOutArgs == nullptr
        || pInArgs->pMonitorInfo == nullptr)
        return STATUS_INVALID_PARAMETER;
    const IDDCX_MONITOR_INFO& info = *pInArgs->pMonitorInfo;
    compat::Device& device = compat::objectOf<compat::AdapterObject>(AdapterObject)->device();
    // Connectors count from 0: an adapter with a maximum of 2 takes 0 and 1 and refuses 2.
    if (info.Size != sizeof(IDDCX_MONITOR_INFO) || !validDescription(info.MonitorDescription)
        || info.ConnectorIndex >= device.lastCaps().maxMonitorsSupported)
        return STATUS_INVALID_PARAMETER;
    // Made after all the checks, because the device keeps a monitor until it goes itself and a
    // refused call must not leave one behind.
    compat::MonitorObject* monitor = device.makeMonitor(pInArgs->ObjectAttributes);
    const auto* data = static_cast<const BYTE*>(info.MonitorDescription.pData);
    monitor->change([&](sim::MonitorRecord& record) {
        record.type = info.MonitorType;
        record.connectorIndex = info.ConnectorIndex;
        record.containerId = info.MonitorContainerId;
        record.descriptionType = info.MonitorDescription.Type;
        // The bytes are copied, so the driver may free its description after the call. Without a
        // description both ends are null and the copy is empty.
        record.description.assign(data, data + info.MonitorDescription.DataSize);
    });
    pOutArgs->MonitorObject = monitor->monitorHandle();
    return STATUS_SUCCESS;
}

NTSTATUS IddCxMonitorArrival(IDDCX_MONITOR MonitorObject, IDARG_OUT_MONITORARRIVAL* pOutArgs)
{
    if (const std::optional<NTSTATUS> status = compat::injectedStatus("IddCxMonitorArrival"))
        return *status;
    pausePoint("IddCxMonitorArrival");
    if (MonitorObject == nullptr || pOutArgs == nullptr)
        return STATUS_INVALID_PARAMETER;
    auto* monitor = compat::objectOf<compat::MonitorObject>(MonitorObject);
    const sim::MonitorRecord known = monitor->record();
    // A monitor arrives once. One that has departed cannot come back; the driver has to create
    // another.
    if (known.arrived || known.departed)
        return STATUS_INVALID_DEVICE_STATE;
    const LUID luid = monitor->device().adapterLuid();
    // Connector 2, for example, gets 0x1100 + 2 = 0x1102.
    const UINT targetId = kFirstTargetId + known.connectorIndex;
    // Written before the steps run, so that the copies of the record they take carry the LUID and
    // the target id. Both hold even if the steps run out of time.
    monitor->change([&](sim::MonitorRecord& record) {
        record.arrived = true;
        record.adapterLuid = luid;
        record.targetId = targetId;
    });
    pOutArgs->OsAdapterLuid = luid;
    pOutArgs->OsTargetId = targetId;
    if (stepsHeld())
        return STATUS_SUCCESS;
    // The order matters: queryModes stores the modes that commitChosen picks from and addTarget
    // takes its sizes from. The lambda captures nothing, since it has to convert to a plain
    // function pointer.
    return onSystemThread(*monitor, [](compat::MonitorObject& arrived) {
        queryModes(arrived);
        commitChosen(arrived);
        addTarget(arrived);
    });
}

NTSTATUS IddCxMonitorUpdateModes(IDDCX_MONITOR MonitorObject, const IDARG_IN_UPDATEMODES* pInArgs)
{
    if (const std::optional<NTSTATUS> status = compat::injectedStatus("IddCxMonitorUpdateModes"))
        return *status;
    pausePoint("IddCxMonitorUpdateModes");
    if (MonitorObject == nullptr || pInArgs == nullptr || pInArgs->TargetModeCount == 0
        || pInArgs->pTargetModes == nullptr)
        return STATUS_INVALID_PARAMETER;
    // The list is the driver's and is copied before use. One entry of a wrong size refuses the
    // whole update, with the record untouched.
    const std::vector<IDDCX_TARGET_MODE> modes(pInArgs->pTargetModes,
                                               pInArgs->pTargetModes + pInArgs->TargetModeCount);
    if (std::ranges::any_of(modes,
                            [](const auto& m) { return m.Size != sizeof(IDDCX_TARGET_MODE); }))
        return STATUS_INVALID_PARAMETER;
    auto* monitor = compat::objectOf<compat::MonitorObject>(MonitorObject);
    const sim::MonitorRecord known = monitor->record();
    if (!known.arrived || known.departed)
        return STATUS_INVALID_DEVICE_STATE;
    // Replaces the target modes and leaves the monitor modes alone, so commitChosen matches the
    // new list against the preferred mode known from before.
    monitor->change([&](sim::MonitorRecord& record) {
        ++record.modeUpdates;
        record.updateReason = pInArgs->Reason;
        record.targetModes = modes;
    });
    if (stepsHeld())
        return STATUS_SUCCESS;
    // The commit uses the list just stored; preferAgain then asks the driver for the monitor modes
    // anew, for the display target alone.
    return onSystemThread(*monitor, [](compat::MonitorObject& updated) {
        commitChosen(updated);
        preferAgain(updated);
    });
}

NTSTATUS IddCxMonitorDeparture(IDDCX_MONITOR MonitorObject)
{
    if (const std::optional<NTSTATUS> status = compat::injectedStatus("IddCxMonitorDeparture"))
        return *status;
    pausePoint("IddCxMonitorDeparture");
    if (MonitorObject == nullptr)
        return STATUS_INVALID_PARAMETER;
    auto* monitor = compat::objectOf<compat::MonitorObject>(MonitorObject);
    bool already = false;
    // Read and set in one change, so that of two departures at the same time just one does the
    // teardown below. A monitor that never arrived may depart as well.
    monitor->change([&](sim::MonitorRecord& record) {
        already = record.departed;
        record.departed = true;
    });
    if (!already) {
        // The monitor's object is not destroyed here: the device keeps it, and its record can
        // still be read.
        compat::unassignAtDeparture(*monitor);
        compat::removeMonitorTarget(monitor->record());
    }
    return already ? STATUS_INVALID_DEVICE_STATE : STATUS_SUCCESS;
}

namespace sim {

std::vector<MonitorRecord> monitorsOf(std::u16string_view instanceId)
{
    std::vector<MonitorRecord> records;
    // The shared pointer holds the device, and so its monitors, during the loop. An unknown
    // instance id gives an empty list, and departed monitors are listed too.
    if (const std::shared_ptr<compat::Device> device = compat::startedDevice(instanceId))
        for (compat::MonitorObject* monitor : device->monitors())
            records.push_back(monitor->record());
    return records;
}

void holdMonitorSteps()
{
    Holding& h = holding();
    std::lock_guard guard(h.lock);
    // Lasts until resetMonitors. queryMonitorModes and commitPaths do not look at it, so a test
    // can hold the automatic steps and run its own.
    h.held = true;
}

NTSTATUS queryMonitorModes(std::u16string_view instanceId)
{
    const std::shared_ptr<compat::Device> device = compat::startedDevice(instanceId);
    compat::MonitorObject* monitor = device != nullptr ? newestMonitor(*device) : nullptr;
    if (monitor == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    // Shared with the call, because a driver that answers late writes to it after this function
    // has returned, when a local would be gone.
    auto status = std::make_shared<NTSTATUS>(STATUS_IO_TIMEOUT);
    const bool inTime = compat::SystemCallThread::process().run(
        [device, monitor, status] { *status = queryModes(*monitor); },
        driverCallLimit());
    // The shared status is read only when the call ended in time, so a late write cannot meet this
    // read.
    return inTime ? *status : STATUS_IO_TIMEOUT;
}

NTSTATUS commitPaths(std::u16string_view instanceId, std::vector<IDDCX_PATH> paths)
{
    const std::shared_ptr<compat::Device> device = compat::startedDevice(instanceId);
    if (device == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    auto status = std::make_shared<NTSTATUS>(STATUS_IO_TIMEOUT);
    // Paths, device and status all belong to the call, so a late one still has valid data. The
    // arrays the driver sees are these moved paths.
    const bool inTime = compat::SystemCallThread::process().run(
        [device, paths = std::move(paths), status] { *status = commit(*device, paths); },
        driverCallLimit());
    return inTime ? *status : STATUS_IO_TIMEOUT;
}

void setDriverCallLimit(std::chrono::milliseconds limit)
{
    Holding& h = holding();
    std::lock_guard guard(h.lock);
    // Calls and pauses read the limit as they begin, so a change applies to those that follow.
    h.limit = limit;
}

std::chrono::milliseconds driverCallLimit()
{
    Holding& h = holding();
    std::lock_guard guard(h.lock);
    return h.limit;
}

unsigned lateDriverCalls()
{
    return compat::SystemCallThread::process().late();
}

void pauseNextCall(std::string_view function)
{
    Pause& p = pauseState();
    std::lock_guard guard(p.lock);
    // One function can be armed at a time, and a new name replaces the last. The flags are cleared
    // along with it, or a resume left from an earlier pause would let the call straight through.
    p.armed = function;
    p.stopped = false;
    p.resumed = false;
}

bool waitUntilPaused(std::chrono::milliseconds limit)
{
    Pause& p = pauseState();
    std::unique_lock guard(p.lock);
    // True at once when the call has stopped already, even if it has been resumed since; false
    // when the limit passes first.
    return p.changed.wait_for(guard, limit, [&] { return p.stopped; });
}

void resumePausedCall()
{
    Pause& p = pauseState();
    std::lock_guard guard(p.lock);
    // Stays set until the next arming, so a resume that comes before the armed call reaches its
    // pause lets that call pass without waiting.
    p.resumed = true;
    p.changed.notify_all();
}

void resetMonitors()
{
    // Lets a paused call go before the system's thread is stopped below.
    resumePausedCall();
    {
        Pause& p = pauseState();
        std::lock_guard guard(p.lock);
        p.armed.clear();
        // `resumed` is left set: a paused call that has not woken yet still has to find it true,
        // or it would wait on until the limit. pauseNextCall clears it.
        p.stopped = false;
    }
    compat::SystemCallThread::process().stop();
    compat::resetMonitorTargets();
    Holding& h = holding();
    // Taken after the Pause lock has been released, which keeps to the order pausePoint uses.
    std::lock_guard guard(h.lock);
    h.held = false;
    h.limit = kDefaultCallLimit;
}

} // namespace sim

/*
 * Drives a tablet from its normal USB mode to an open pipe as a state machine, advanced by one
 * worker thread. Each step first looks after an existing pipe, then tries to open a device already
 * in accessory mode, then waits for a pending switch, and only then asks other devices to switch.
 * The step's return value is the pause before the next one, which a wake of the watcher cuts
 * short. What must last between steps sits in members that only the worker touches while it runs;
 * the published status has its own mutex.
 */
#include "usb/UsbAoaHost.h"

#include "base/MutexLock.h"
#include "usb/UsbAccessoryCandidates.h"
#include "usb/UsbAccessoryIdentity.h"
#include "usb/UsbAccessorySwitch.h"
#include "usb/UsbDeviceHandle.h"
#include "usb/UsbDeviceList.h"
#include "usb/UsbDeviceNodeDiagnosis.h"
#include "usb/UsbFormat.h"
#include "usb/UsbLog.h"
#include "usb/UsbPortPath.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace Vonari {

namespace {

int64_t nanoseconds(std::chrono::milliseconds duration)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
}

bool contains(const std::vector<std::string>& ports, const std::string& port)
{
    return std::ranges::find(ports, port) != ports.end();
}

// The detail of a refused open or claim, with what the system knows of the device's node.
std::string withDiagnosis(const std::string& detail, const AccessoryCandidate& candidate,
                          int interfaceNumber)
{
    // An interfaceNumber of -1 is passed when the open fails before an interface has been looked
    // up.
    return detail + ": "
        + diagnoseDeviceNode(candidate.vendorId, candidate.productId, interfaceNumber);
}

std::string labelOf(const AccessoryCandidate& candidate)
{
    return formatVidPid(candidate.vendorId, candidate.productId);
}

} // namespace

UsbAoaHost::UsbAoaHost(Clock& clock, Clock& pollClock)
    : clock_(clock), watcher_(pollClock)
{
}

UsbAoaHost::~UsbAoaHost()
{
    stop();
}

void UsbAoaHost::setOnPipe(std::function<void(std::shared_ptr<UsbAoaPipe>)> handler)
{
    onPipe_ = std::move(handler);
}

void UsbAoaHost::setOnPipeLost(std::function<void()> handler)
{
    onPipeLost_ = std::move(handler);
}

void UsbAoaHost::setOnStatus(std::function<void(const UsbStatus&)> handler)
{
    onStatus_ = std::move(handler);
}

bool UsbAoaHost::start()
{
    if (running_.load())
        return true;
    setState(UsbStatus::Starting);
    if (!context_.init(true)) {
        setFault(context_.lastFault(), "libusb could not be initialised");
        return false;
    }
    // A run starts with nothing pending from an earlier one.
    releaseRequested_.store(false);
    reenumPort_.clear();
    refusedPorts_.clear();
    settlePort_.clear();
    openFailures_ = 0;
    recycled_ = false;
    woke_ = false;
    // Set before the thread exists, because run() tests it first and would return at once on
    // false.
    running_.store(true);
    watcher_.start();
    worker_ = std::thread([this] { run(); });
    return true;
}

void UsbAoaHost::stop()
{
    // The exchange lets one call through, so the destructor may follow an explicit stop. After a
    // failed start it also returns here, and the published fault stays.
    if (!running_.exchange(false))
        return;
    // Comes after running_ is cleared: a worker asleep in pause() wakes, sees false and ends,
    // instead of sleeping out a delay of up to three seconds.
    watcher_.wake();
    worker_.join();
    // Only after the join, since the worker waits on the watcher and recycleBackend() may start it
    // again.
    watcher_.stop();
    // Before the context: the pipe's cancellations come back on the context's event thread.
    if (pipe_) {
        pipe_->stop();
        pipe_.reset();
    }
    context_.exit();
    setState(UsbStatus::Disabled);
}

void UsbAoaHost::requestRelease()
{
    // The flag goes up before the wake, so that the step the wake brings on finds it.
    releaseRequested_.store(true);
    watcher_.wake();
}

UsbStatus UsbAoaHost::status() const
{
    MutexLock lock(statusMutex_);
    return status_;
}

void UsbAoaHost::run()
{
    while (running_.load()) {
        const std::chrono::milliseconds delay = step();
        // A stop that arrived during the step ends the loop here, without a further sleep.
        if (!running_.load())
            break;
        woke_ = pause(delay);
    }
}

bool UsbAoaHost::pause(std::chrono::milliseconds delay)
{
    const int64_t deadline = clock_.nowNs() + nanoseconds(delay);
    // A wait that ends without a wake before the deadline is resumed, so the delay is kept in full
    // unless a wake or stop cuts it short.
    while (running_.load() && clock_.nowNs() < deadline) {
        if (watcher_.wait(clock_, deadline))
            return true;
    }
    return false;
}

std::chrono::milliseconds UsbAoaHost::step()
{
    // The exchange comes first in the test, so a request made while there is no pipe is used up
    // here and cannot drop a pipe opened later.
    if (releaseRequested_.exchange(false) && pipe_) {
        usbLogInfo("releasing the pipe");
        dropPipe();
    }

    if (pipe_ && pipe_->isOpen()) {
        // Only a wake says that something on the bus may have changed.
        if (!woke_)
            return kIdleDelay;
        woke_ = false;
        if (accessoryStillPresent())
            return kIdleDelay;
        usbLogInfo("the accessory has left the bus; releasing the pipe");
        // With the accessory gone, devices that were refused earlier get another try.
        refusedPorts_.clear();
        dropPipe();
    }

    // Optional only so that it can go before a rebuild, which takes its devices with it.
    std::optional<UsbDeviceList> list(std::in_place, context_.get());
    if (list->count() < 0) {
        usbLogOnce("enumerate", "could not enumerate USB devices");
        return kIdleDelay;
    }
    // Done before the candidates are gone through, so that a refusal which has lapsed no longer
    // holds back a switch in this same step.
    forgetVacantRefusals(*list);
    const std::vector<AccessoryCandidate> candidates = scanCandidates(*list);

    // While a switch is pending, only the switched device counts, back at its own port.
    const auto target = std::ranges::find_if(candidates, [&](const AccessoryCandidate& candidate) {
        return candidate.accessoryMode
            && (reenumPort_.empty() || candidate.portPath == reenumPort_);
    });
    if (target != candidates.end()) {
        switch (openAccessory(*target)) {
        case OpenResult::Opened:
            reenumPort_.clear();
            refusedPorts_.clear();
            openFailures_ = 0;
            recycled_ = false;
            return kIdleDelay;
        // Not counted as a failure; the same device is simply tried again after 100 ms.
        case OpenResult::Settling:
            return kPromptDelay;
        case OpenResult::Fault:
            // The count runs until a good open resets it. Faults one to nine each return the
            // three-second delay, and the tenth rebuilds; from the eleventh on, recycled_ keeps it
            // to the delay alone.
            if (++openFailures_ >= kOpenFaultsBeforeRebuild && !recycled_) {
                recycled_ = true;
                list.reset();
                recycleBackend();
                return kPromptDelay;
            }
            return kFaultDelay;
        }
    }

    if (!reenumPort_.empty()) {
        // While the deadline runs, the step ends here, so no second device is switched meanwhile.
        // At 100 ms a step, the six seconds allow about sixty looks.
        if (clock_.nowNs() < reenumDeadlineNs_)
            return kPromptDelay;
        usbLogWarning("device at " + reenumPort_ + " did not return in accessory mode");
        // The exchange ends the pending switch and marks the port refused in one go. Without the
        // mark, the loop below would switch the same device again on every round.
        refusedPorts_.push_back(std::exchange(reenumPort_, {}));
        setFault(UsbStatus::SwitchRefused, "no accessory device appeared");
        return kFaultDelay;
    }

    for (const AccessoryCandidate& candidate : candidates) {
        if (candidate.accessoryMode || contains(refusedPorts_, candidate.portPath))
            continue;
        // False moves on to the next candidate. Such a device is not marked as refused, so it is
        // asked again in later steps; only a switch that ran out of time marks a port.
        if (switchToAccessory(candidate))
            return kPromptDelay;
    }
    // A fault of a refused switch has been published; the host goes on looking.
    setState(UsbStatus::Searching);
    return kIdleDelay;
}

void UsbAoaHost::dropPipe()
{
    // Callers make sure that a pipe is held. It is stopped and let go before the owner hears of
    // it, so the handler runs when pipe_ is already empty.
    pipe_->stop();
    pipe_.reset();
    reenumPort_.clear();
    setState(UsbStatus::Searching);
    if (onPipeLost_)
        onPipeLost_();
}

bool UsbAoaHost::accessoryStillPresent()
{
    const UsbDeviceList list(context_.get());
    // Without a listing there is no sign that it left.
    if (list.count() < 0)
        return true;
    // Any device in accessory mode counts, whichever port it is at.
    return std::ranges::any_of(scanCandidates(list), &AccessoryCandidate::accessoryMode);
}

void UsbAoaHost::forgetVacantRefusals(const UsbDeviceList& list)
{
    // A refused device that has left its port is switched again when one comes back there:
    // the refusal is for the device that stayed, not for the socket.
    if (refusedPorts_.empty())
        return;
    std::vector<std::string> occupied;
    for (libusb_device* device : list.devices())
        occupied.push_back(usbPortPath(device));
    std::erase_if(refusedPorts_, [&](const std::string& port) {
        if (contains(occupied, port))
            return false;
        usbLogDebug("nothing at " + port + " any more; a device there will be switched again");
        return true;
    });
}

// Returns true only once START has been accepted and the wait for the device's return is set up;
// on false no switch is pending.
bool UsbAoaHost::switchToAccessory(const AccessoryCandidate& candidate)
{
    setState(UsbStatus::Probing);
    const std::string label = labelOf(candidate);
    UsbDeviceHandle handle;
    if (const int rc = handle.open(candidate.device); rc != LIBUSB_SUCCESS) {
        const std::string detail = withDiagnosis(label, candidate, -1);
        usbLogOnce("open:" + candidate.portPath,
                   "cannot open " + detail + ": " + libusb_error_name(rc));
        setFault(openErrorFault(rc), detail);
        return false;
    }

    uint16_t version = 0;
    // Below 2 covers both a negative libusb error and a short answer. An ordinary device that does
    // not know the request ends up here, so it is no fault.
    if (requestAccessoryProtocol(handle.get(), version) < 2) {
        usbLogDebug(label + " did not answer the AOA version request");
        return false;
    }
    if (version == 0) {
        usbLogDebug(label + " reports AOA version 0, which is not usable");
        return false;
    }
    usbLogInfo(label + " speaks AOA version " + std::to_string(version));

    setState(UsbStatus::Switching);
    for (int index = 0; index < kAccessoryIdentityCount; ++index) {
        const std::string text = accessoryIdentity(index);
        if (index == kAccessoryDescriptionIndex)
            usbLogInfo("accessory identity: this computer is \"" + text + "\"");
        else if (index == kAccessorySerialIndex)
            usbLogInfo("accessory identity: known on the network as \"" + text + "\"");
        // One rejected string ends the attempt before START, so the device is never started with
        // part of its identity.
        if (const int rc = sendAccessoryString(handle.get(), index, text); rc < 0) {
            usbLogWarning("accessory identity rejected at string " + std::to_string(index) + ": "
                          + libusb_error_name(rc));
            setFault(UsbStatus::SwitchRefused, "identity rejected");
            return false;
        }
    }
    if (const int rc = startAccessoryMode(handle.get()); rc < 0) {
        usbLogWarning(std::string("accessory START rejected: ") + libusb_error_name(rc));
        setFault(UsbStatus::SwitchRefused, "START rejected");
        return false;
    }

    handle.close();
    reenumPort_ = candidate.portPath;
    // The six seconds count from the accepted START, not from the beginning of the probe.
    reenumDeadlineNs_ = clock_.nowNs() + nanoseconds(kReenumerationWait);
    setState(UsbStatus::WaitingReenum);
    usbLogInfo("switch requested; waiting for the accessory device at " + reenumPort_);
    return true;
}

UsbAoaHost::OpenResult UsbAoaHost::openAccessory(const AccessoryCandidate& candidate)
{
    setState(UsbStatus::Opening);
    const std::string label = labelOf(candidate);
    const std::optional<AccessoryEndpoints> endpoints = findAccessoryInterface(candidate.device);
    // A missing interface is a fault at once, without the settling time that refused opens and
    // claims get.
    if (!endpoints) {
        setFault(UsbStatus::NoAccessoryInterface, label + " has no accessory interface");
        return OpenResult::Fault;
    }

    // A device fresh on the bus may refuse for a moment while the system binds its driver.
    const auto refused = [&](UsbStatus::Fault fault, const char* settlingLine,
                             const std::string& detail) {
        // Inside the window nothing is published and the state stays at opening; once it has
        // passed, every further refusal at that port is a fault straight away.
        if (settleExpired(candidate.portPath)) {
            setFault(fault, detail);
            return OpenResult::Fault;
        }
        usbLogDebug(settlingLine + detail);
        return OpenResult::Settling;
    };
    UsbDeviceHandle handle;
    if (const int rc = handle.open(candidate.device); rc != LIBUSB_SUCCESS) {
        return refused(openErrorFault(rc), "open refused, still settling: ",
                       withDiagnosis(label, candidate, endpoints->interfaceNumber));
    }
    if (const int rc = handle.claim(endpoints->interfaceNumber); rc != LIBUSB_SUCCESS) {
        const std::string what =
            "interface " + std::to_string(endpoints->interfaceNumber) + " of " + label;
        return refused(claimErrorFault(rc), "claim refused, still settling: ",
                       withDiagnosis(what, candidate, endpoints->interfaceNumber));
    }

    // Read while this handle still owns the device; release() below gives it up.
    const std::string serial = handle.serialNumber();
    std::shared_ptr<UsbAoaPipe> pipe = UsbAoaPipe::create(handle.get(), *endpoints, clock_);
    if (!pipe) {
        setFault(UsbStatus::TransferError, "could not create the USB pipe");
        return OpenResult::Fault;
    }
    // Only after create() succeeded: on the failure path above, the handle still belongs to this
    // object. From here on, the pipe's stop releases the interface and closes the device.
    handle.release(); // the pipe's now

    settlePort_.clear();
    pipe_ = std::move(pipe);
    {
        // Filled in before the change to ready, so that the status published with it already
        // carries them. The block ends first because setState() takes the same mutex.
        MutexLock lock(statusMutex_);
        status_.vid = candidate.vendorId;
        status_.pid = candidate.productId;
        status_.serial = serial;
    }
    setState(UsbStatus::Ready);
    usbLogInfo("accessory open: " + label + (serial.empty() ? "" : " serial " + serial));
    if (onPipe_)
        onPipe_(pipe_);
    return OpenResult::Opened;
}

// Tracks one port at a time. A first refusal at 0 ms sets the deadline to 2500 and returns false;
// one at 2400 still settles, one at 2500 has expired. A refusal at another port starts a new
// window.
bool UsbAoaHost::settleExpired(const std::string& portPath)
{
    const int64_t now = clock_.nowNs();
    if (portPath == settlePort_)
        return now >= settleDeadlineNs_;
    settlePort_ = portPath;
    settleDeadlineNs_ = now + nanoseconds(kSettleWindow);
    return false;
}

// The caller must have let go of its device list first, because the context is torn down here.
void UsbAoaHost::recycleBackend()
{
    usbLogWarning("the accessory device will not open; rebuilding the USB stack before giving up "
                  "on it");
    // A pipe still held belongs to the old context and must not outlive it.
    if (pipe_)
        dropPipe();
    watcher_.stop();
    context_.exit();
    // Ports noted under the old context are forgotten, so the next refused open gets a fresh
    // settling window.
    settlePort_.clear();
    reenumPort_.clear();
    const bool up = context_.init(true);
    // In either case: the worker sleeps on the watcher between its steps, and a stopped
    // watcher would not let it sleep at all.
    watcher_.start();
    if (up)
        setState(UsbStatus::Searching);
    else
        setFault(context_.lastFault(), "libusb could not be restarted");
}

void UsbAoaHost::setState(UsbStatus::State state)
{
    {
        MutexLock lock(statusMutex_);
        // Steps set the same state over and over; only a change is logged and published.
        if (status_.state == state)
            return;
        status_.state = state;
        // Leaving a fault clears its cause and text. The device's ids and serial are left as they
        // were.
        if (state != UsbStatus::Faulted) {
            status_.fault = UsbStatus::NoFault;
            status_.detail.clear();
        }
    }
    usbLogInfo(std::string("state: ") + usbStateWord(state));
    publish();
}

// Unlike setState(), this publishes even when the same fault is already set, so the handler may
// hear it repeatedly.
void UsbAoaHost::setFault(UsbStatus::Fault fault, const std::string& detail)
{
    {
        MutexLock lock(statusMutex_);
        status_.state = UsbStatus::Faulted;
        status_.fault = fault;
        status_.detail = detail;
    }
    std::string message = usbFaultMessage(fault);
    if (!detail.empty())
        message += " (" + detail + ")";
    usbLogOnce(std::string("fault:") + usbFaultWord(fault), message);
    publish();
}

void UsbAoaHost::publish()
{
    if (!onStatus_)
        return;
    // The handler gets a copy and runs without the mutex, so it may itself call status().
    const UsbStatus copy = status();
    onStatus_(copy);
}

} // namespace Vonari

/*
 * Keeps a virtual monitor on the Windows desktop in the size, scale and arrangement last
 * requested, and puts the user's own desktop back when it goes. apply hands a request to a watcher
 * thread by posting to its hidden window and waits for the outcome; the watcher plugs the monitor
 * in through the driver, arranges it, measures what was reached and publishes that. The same
 * window hears desktop, wake-up and lid events, on which the watcher corrects the display or puts
 * up a substitute when the PC has no screen. Requests, published state, window handle and display
 * path are shared under mutex_; the saved desktop, panel mode and busy flag belong to the running
 * watcher.
 */
#include "windows/WinDisplay.h"

#include "base/Log.h"
#include "base/MutexLock.h"
#include "base/TimeUnits.h"
#include "windows/ArrangementRetry.h"
#include "windows/DisplayConfig.h"
#include "windows/DisplayList.h"
#include "windows/DisplayLog.h"
#include "windows/DisplayLogLine.h"
#include "windows/DisplayMode.h"
#include "windows/DisplayScale.h"
#include "windows/ScaleRecord.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

namespace Vonari {
namespace {

// The path shows up in the display configuration, and an arranged display on the desktop,
// within this many lookups 50 ms apart (5 s).
constexpr int kLookups = 100;
constexpr DWORD kLookupPauseMs = 50;
// The monitor takes up a new preferred mode within five reads 100 ms apart.
constexpr int kPreferredModeReads = 5;
constexpr std::chrono::milliseconds kPreferredModePause{100};
// Passes that put the primary display's scale back, 200 ms apart.
constexpr int kScalePasses = 8;
constexpr DWORD kScalePauseMs = 200;
constexpr int kLeastScale = 100;
constexpr int kMostScale = 500;
// The scale of a substitute whose mode came without one.
constexpr int kPlainScale = 100;
// The watchdog puts the virtual display back this often within a run of desktop changes less
// than 5 s apart, and then leaves it to whatever keeps moving it.
constexpr int kMostCorrections = 3;
constexpr std::chrono::milliseconds kCorrectionQuiet{5000};
// A substitute that could not be put up is tried again on an event this long after the failure
// at the earliest, so that a driver that keeps failing is not asked at every desktop change.
constexpr std::chrono::milliseconds kSubstituteRetry{5000};

// The caller gives the watcher this long for a request.
constexpr std::chrono::milliseconds kApplyWait{15000};
// Posted to the watcher's window: a request is pending.
constexpr UINT kRequestPending = WM_APP + 1;
constexpr WCHAR kWatcherClass[] = W("VonariDisplayWatcher");

// The tablet's own panel, for a PC whose screen was never seen.
const PanelMode kBuiltInPanel{1584, 1184, 150, {}};

bool hasSize(const PanelMode& mode)
{
    return mode.width > 0 && mode.height > 0;
}

// Sets the flag for a scope and gives it back its earlier value on every way out.
class FlagHold
{
public:
    // A nested hold finds the flag already true and puts true back, so only the outermost one
    // clears it.
    explicit FlagHold(bool& flag) : flag_(flag), before_(std::exchange(flag, true)) {}
    ~FlagHold() { flag_ = before_; }

    FlagHold(const FlagHold&) = delete;
    FlagHold& operator=(const FlagHold&) = delete;

private:
    bool& flag_;
    const bool before_;
};

// Requests reach the display only once the host has found their backing within a frame's
// sides (the tray's DISPLAY lines), so the size fits the display configuration's fields.
int32_t backingWidth(const DisplayRequest& request)
{
    return int32_t(requestedMode(request).backingWidth());
}

int32_t backingHeight(const DisplayRequest& request)
{
    return int32_t(requestedMode(request).backingHeight());
}

// Joins the two halves of the adapter's LUID into one comparable number: low 0x10 and high 0x2
// give 0x200000010.
uint64_t adapterLuidOf(const IddStatusReply& status)
{
    return uint64_t(status.adapterLuidLow) | uint64_t(uint32_t(status.adapterLuidHigh)) << 32;
}

DisplayArrangement wantedArrangement(const DisplayRequest& request)
{
    return request.mirror ? DisplayArrangement::Mirrored : DisplayArrangement::Separate;
}

const char* arrangingVerb(bool mirror)
{
    return mirror ? "mirror" : "extend";
}

} // namespace

WinDisplay::WinDisplay(Clock& clock) : clock_(clock) {}

WinDisplay::~WinDisplay()
{
    // The watcher uses control_ until it is joined, so stop has to come before the handle is
    // closed.
    stop();
    closeIddControl(control_);
}

bool WinDisplay::start()
{
    if (running_)
        return true;
    // Done before the watcher exists, so that a scale an earlier run could not put back is not
    // read and saved as the user's own by saveWhatChanges.
    restoreLeftoverScale();
    PanelMode remembered;
    if (readPanelMode(remembered))
        panel_ = std::move(remembered);
    {
        MutexLock lock(mutex_);
        // A stopped_ left over from an earlier run would end the wait below at once and make apply
        // refuse every request.
        ready_ = false;
        stopped_ = false;
    }
    watcher_ = std::thread(&WinDisplay::watcherMain, this);
    bool ready = false;
    {
        MutexLock lock(mutex_);
        // watcherMain sets one of the two flags once openWatch has returned, so start learns of
        // success and failure alike; the loop also covers spurious wake-ups.
        while (!ready_ && !stopped_)
            wake_.wait(lock.native());
        ready = ready_ && !stopped_;
    }
    if (!ready) {
        // watcherMain is already on its way out here. The thread must still be joined, because
        // destroying or reassigning a joinable std::thread terminates the process.
        watcher_.join();
        return false;
    }
    running_ = true;
    return true;
}

// Ends the watcher through its own window, so that teardown runs on the watcher thread between
// messages and never in the middle of a request. Calling it without a running watcher is harmless:
// only running_ is cleared.
void WinDisplay::stop()
{
    if (!watcher_.joinable()) {
        running_ = false;
        return;
    }
    {
        MutexLock lock(mutex_);
        stopped_ = true;
        // closeWatch clears window_ under the same lock, so the handle posted to here is one the
        // watcher has not given up yet. A null handle means the watcher is past its loop, and only
        // the join is left.
        if (window_ != nullptr)
            PostMessageW(window_, WM_CLOSE, 0, 0);
    }
    watcher_.join();
    running_ = false;
    // teardown publishes the empty state on an orderly close, but a watcher whose loop ended some
    // other way has not done so; after the join nothing can overwrite this one.
    publish(DisplayState{});
}

// Starts the watcher when needed, then leaves the request in pendingRequest_ and waits for the
// watcher's answer. True means the display was set up or taken down, or, when the watcher was busy
// with an earlier request, only that this one has been queued.
bool WinDisplay::apply(const DisplayRequest& request)
{
    if (!running_ && !start())
        return false;
    const int64_t deadline = deadlineIn(clock_, kApplyWait);
    MutexLock lock(mutex_);
    latestRequest_ = request;
    pendingRequest_ = request;
    // runRequests compares this number before and after its work, which is how it notices a
    // request that arrived while it was busy and for which no message was posted.
    ++requestSerial_;
    // The watcher takes this one up, the newest, as soon as it is through with the earlier one.
    if (working_)
        return true;
    // A watcher that has ended hears nothing more; stop clears the way for a new start.
    if (stopped_ || window_ == nullptr)
        return false;
    pending_ = true;
    // Cleared under the lock before the message goes out, so that the answer to an earlier request
    // cannot be taken for the answer to this one.
    done_ = false;
    PostMessageW(window_, kRequestPending, 0, 0);
    const bool answered = clock_.waitUntil(lock, wake_, deadline, [this] {
        mutex_.assertHeld();
        return done_ || stopped_;
    });
    // Running out of time does not withdraw the request: pending_ and the posted message stay, and
    // the watcher still carries it out when it gets there.
    if (!answered) {
        logError("virtual display did not respond within %lldms",
                 static_cast<long long>(kApplyWait.count()));
        return false;
    }
    return result_;
}

DisplayRequest WinDisplay::appliedRequest()
{
    MutexLock lock(mutex_);
    return appliedRequest_;
}

DisplayState WinDisplay::state()
{
    MutexLock lock(mutex_);
    return published_;
}

bool WinDisplay::isRunning()
{
    return running_;
}

// Compares the published state with the one last reported and remembers the new one, so each
// change is answered with true once. lastReported_ has no lock, so calls must come from one
// thread.
bool WinDisplay::stateChanged()
{
    DisplayState now = state();
    DisplayState seen = lastReported_;
    // The server keeps these two in its own copy.
    seen.requestId = now.requestId;
    seen.settled = now.settled;
    if (now == seen)
        return false;
    lastReported_ = std::move(now);
    return true;
}

// Names the virtual display's device only while it is a separate display with a known name. For a
// mirror, or with no virtual display, the target stays as constructed.
CaptureTarget WinDisplay::captureTarget()
{
    MutexLock lock(mutex_);
    CaptureTarget target;
    if (!published_.mirror && !virtualPath_.gdiName.empty()) {
        target.primary = false;
        target.device = virtualPath_.gdiName;
    }
    return target;
}

// The thread's whole life: open the window and the driver, tell start how that went, handle
// messages until the window closes, then release everything. closeWatch also runs after a failed
// openWatch, which may have got halfway.
void WinDisplay::watcherMain(WinDisplay* policy)
{
    const bool ready = policy->openWatch();
    {
        MutexLock lock(policy->mutex_);
        policy->ready_ = ready;
        if (!ready)
            policy->stopped_ = true;
    }
    policy->wake_.notify_all();
    if (ready) {
        MSG message;
        // GetMessageW gives 0 for the quit message and -1 for an error; comparing with > 0 ends
        // the loop on both.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    policy->closeWatch();
    {
        MutexLock lock(policy->mutex_);
        // Wakes an apply that is still waiting when the watcher ends and gives it a false result,
        // instead of leaving it to run into its time limit.
        policy->stopped_ = true;
        policy->done_ = true;
        policy->result_ = false;
    }
    policy->wake_.notify_all();
}

bool WinDisplay::openWatch()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &WinDisplay::watcherWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWatcherClass;
    // A later start registers again.
    if (RegisterClassW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    // Top-level, so that the broadcast display and power messages reach it; never shown.
    const HWND window = CreateWindowExW(0, kWatcherClass, W(""), 0, 0, 0, 0, 0, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr)
        return false;
    {
        MutexLock lock(mutex_);
        window_ = window;
    }
    // Set before the lid notification is registered, so that the power messages that follow find
    // the policy; until then the window procedure passes messages to the default handling.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    lidNotification_ = RegisterPowerSettingNotification(window, &GUID_LIDSWITCH_STATE_CHANGE,
                                                        DEVICE_NOTIFY_WINDOW_HANDLE);
    if (lidNotification_ == nullptr)
        DisplayLogLine("lid") << "cannot watch the lid switch; a closed lid will only be noticed "
                                 "if it takes the panel off the desktop";
    // The driver is opened last and decides the result: without it start fails, and watcherMain's
    // closeWatch takes the window and the lid notification down again.
    return openIddControl(control_);
}

// Has to run on the watcher thread, since Windows lets only the thread that created a window
// destroy it.
void WinDisplay::closeWatch()
{
    HWND window = nullptr;
    {
        MutexLock lock(mutex_);
        // Taken out under the lock first, so that apply and stop see null from here on and post
        // nothing to a window about to go.
        window = std::exchange(window_, nullptr);
    }
    if (window != nullptr) {
        if (lidNotification_ != nullptr)
            UnregisterPowerSettingNotification(lidNotification_);
        lidNotification_ = nullptr;
        // Closed by WM_CLOSE already when the message loop ran to its end.
        if (IsWindow(window))
            DestroyWindow(window);
    }
    closeIddControl(control_);
}

LRESULT CALLBACK WinDisplay::watcherWindowProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam)
{
    // Null for the messages sent during CreateWindowExW, which arrive before openWatch has stored
    // the pointer.
    auto* const policy = reinterpret_cast<WinDisplay*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (policy == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case kRequestPending:
        policy->runRequests();
        return 0;
    case WM_DISPLAYCHANGE:
        policy->onDesktopChanged();
        return 0;
    case WM_POWERBROADCAST:
        // One wake-up can bring both resume events; the second review then finds nothing changed
        // and does nothing.
        if (wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND)
            policy->reviewSubstitute("this PC woke up");
        else if (wParam == PBT_POWERSETTINGCHANGE && lParam != 0)
            policy->onPowerSetting(*reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam));
        return TRUE;
    case WM_CLOSE:
        // The display is taken down while the driver handle is still open. DestroyWindow then
        // delivers WM_DESTROY at once, whose quit message ends the loop in watcherMain.
        policy->teardown();
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Works through requests until none newer is left, always taking the newest and skipping those in
// between. A message that finds nothing pending, because an earlier pass already took its request,
// returns at once.
void WinDisplay::runRequests()
{
    for (;;) {
        DisplayRequest request;
        uint64_t serial = 0;
        {
            MutexLock lock(mutex_);
            if (!pending_)
                return;
            pending_ = false;
            working_ = true;
            request = pendingRequest_;
            serial = requestSerial_;
        }
        // Runs without the lock: it can take seconds, takes mutex_ itself through the setters, and
        // state and apply must stay callable meanwhile.
        const bool result = applyRequest(request);
        {
            MutexLock lock(mutex_);
            working_ = false;
            result_ = result;
            // Say request 1 is being applied when request 2 arrives: its apply sees working_ and
            // returns true, and the serial here is 1 against 2. The loop runs again, and the
            // caller waiting on request 1 gets the outcome of request 2.
            if (serial != requestSerial_) {
                // A newer request came meanwhile; done waits for its outcome.
                pending_ = true;
                continue;
            }
            done_ = true;
        }
        wake_.notify_all();
        return;
    }
}

// Decides what is really put up: the request itself, or a substitute when the request is off and
// the PC has no screen to show. The result is that of the teardown or of reconcile.
bool WinDisplay::applyRequest(const DisplayRequest& request)
{
    setLatestRequest(request);
    // Measured before anything changes, since the PC's own desktop can only be read while no
    // virtual display is up.
    measurePanel();
    const DisplayRequest effective = effectiveRequestFor(request);
    const bool substitute = effective.enabled && !request.enabled;
    if (substitute && !substitute_)
        DisplayLogLine("standin") << "this PC has no screen of its own to look at, so a display "
                                     "of ours is standing in for it at "
                                  << effective.width << "x" << effective.height << " at "
                                  << effective.scale << "% (" << substituteMode().label << ")";
    // Set before reconcile, because saveWhatChanges and publishReached read it to tell a
    // substitute from a display the user asked for.
    substitute_ = substitute;
    setAppliedRequest(effective);
    if (!effective.enabled)
        return teardown();
    const bool reconciled = reconcile(effective);
    if (!reconciled && substitute)
        substituteFailed(request);
    return reconciled;
}

// Nothing stands in, and nothing of the attempt is left plugged in or saved: the asked request
// is what holds, so the next event sees the substitute still to be put up.
void WinDisplay::substituteFailed(const DisplayRequest& asked)
{
    teardown();
    setAppliedRequest(asked);
    // reviewSubstitute holds back a new substitute until this moment; a request from the caller
    // goes through applyRequest and is not held back.
    substituteRetryAtNs_ = deadlineIn(clock_, kSubstituteRetry);
}

// Tracks the lid in lidShut_, which hasScreenToShow weighs, and then reviews the substitute. Other
// power settings and data too short for a DWORD are ignored.
void WinDisplay::onPowerSetting(const POWERBROADCAST_SETTING& setting)
{
    if (setting.PowerSetting != GUID_LIDSWITCH_STATE_CHANGE || setting.DataLength < sizeof(DWORD))
        return;
    DWORD value = 0;
    // Data is a byte array inside the message, so the value is copied out instead of read through
    // a cast pointer. For the lid switch 0 means shut.
    std::memcpy(&value,
                reinterpret_cast<const BYTE*>(&setting) + offsetof(POWERBROADCAST_SETTING, Data),
                sizeof value);
    const bool shut = value == 0;
    if (shut == lidShut_)
        return;
    lidShut_ = shut;
    // One number carries two counts: the low 32 bits are the displays on the desktop, the high 32
    // bits those of them that are plugged in.
    const uint64_t counts = countDesktopDisplays(virtualAdapterLuid());
    DisplayLogLine("lid") << "the lid is " << (shut ? "shut" : "open") << "; this PC has "
                          << uint32_t(counts) << " display(s) on the desktop, "
                          << uint32_t(counts >> 32) << " of them plugged in";
    reviewSubstitute(shut ? "the lid was shut" : "the lid was opened");
}

// Brings the desktop to the request: save what will change, tell the driver, wait for the monitor,
// arrange it, then correct mode and scale by measurement. The pauses before that last step add up
// to at most 10.5 s (5 s, 0.5 s and 5 s) of the 15 s apply waits. True means the display is up; a
// mode, scale or arrangement that was missed is logged and published as it is.
bool WinDisplay::reconcile(const DisplayRequest& request)
{
    // While this is held, onDesktopChanged and reviewSubstitute return at once, so the changes
    // made here are not mistaken for someone else's and answered with another reconcile.
    const FlagHold busy(busy_);
    const int width = backingWidth(request);
    const int height = backingHeight(request);

    logSectionHeader("reconcile");
    DisplayLogLine("display") << "asked for " << request.width << "x" << request.height
                              << (request.hidpi ? " hidpi" : " lodpi") << " at " << request.scale
                              << "%"
                              << (request.mirror ? ", mirroring this PC"
                                                 : ", as a separate display")
                              << " (backing " << width << "x" << height << ")";
    logDisplayList("display", "before");

    saveWhatChanges();

    std::vector<DisplayMode> modes = displayModeList();
    const DisplayMode wanted = requestedMode(request);
    // The driver is given the whole list and the index to prefer. A size missing from the list is
    // appended: with 12 known modes the new one gets index 12.
    auto entry = std::ranges::find(modes, wanted);
    if (entry == modes.end())
        entry = modes.insert(modes.end(), wanted);
    const int preferredIndex = int(std::distance(modes.begin(), entry));

    IddStatusReply status{};
    if (!tellDriver(modes, preferredIndex, status))
        return false;

    const uint64_t adapterLuid = adapterLuidOf(status);
    DisplayPath path;
    if (!waitForPath(adapterLuid, status.targetId, path)) {
        logError("the virtual display never appeared in the display configuration");
        unplug();
        return false;
    }
    waitForPreferredMode(path, width, height);
    if (!arrange(request, adapterLuid, status.targetId, path))
        return false;

    // The scale is held between 100 and 500 percent: a request for 50 aims at 100, one for 600 at
    // 500. Success is then measured against the clamped value.
    const ArrangementGoal goal{wantedArrangement(request), width, height,
                               std::clamp(request.scale, kLeastScale, kMostScale)};
    const ArrangementOutcome outcome = retryArrangement(path, goal);
    reportWhatWasNotReached(goal, outcome, path, request.mirror);
    publishReached(request, outcome, path, status.targetId);
    return true;
}

void WinDisplay::reportWhatWasNotReached(const ArrangementGoal& goal,
                                         const ArrangementOutcome& outcome,
                                         const DisplayPath& path, bool mirror)
{
    if (!outcome.modeOk) {
        DisplayLogLine("topology") << "GAVE UP on the mode: the desktop is " << outcome.width << "x"
                                   << outcome.height << " rather than " << goal.width << "x"
                                   << goal.height;
        logDisplayList("topology", "after giving up on the mode");
        logError("the virtual display is at %dx%d rather than the %dx%d that was asked for",
                 outcome.width, outcome.height, goal.width, goal.height);
    }
    if (!outcome.scaleOk) {
        DisplayLogLine("topology") << "the scale did not reach " << goal.scale << "%; it is "
                                   << outcome.scale << "%";
        logError("the display is scaled %d%% rather than the %d%% that was asked for",
                 outcome.scale, goal.scale);
    }
    if (!outcome.arrangementOk) {
        DisplayLogLine("topology") << "GAVE UP on the arrangement: the virtual display is "
                                   << arrangementWord(displayArrangement(path)) << " rather than "
                                   << arrangementWord(goal.arrangement);
        logDisplayList("topology", "after giving up on the arrangement");
        logError("the virtual display is not %s as asked", mirror ? "mirrored" : "extended");
    }
}

// Publishes what the desktop reached; requestId, settled and the extra fields stay as they are.
void WinDisplay::publishReached(const DisplayRequest& request, const ArrangementOutcome& outcome,
                                const DisplayPath& path, uint32_t targetId)
{
    DisplayState reached = state();
    reached.enabled = true;
    // The desktop is measured in backing pixels while the state speaks of the requested size: a
    // hidpi desktop measured at 3200x2000 is published as 1600x1000. When the size could not be
    // measured, the requested one stands in.
    const int divisor = request.hidpi ? 2 : 1;
    reached.width = outcome.sizeKnown ? outcome.width / divisor : request.width;
    reached.height = outcome.sizeKnown ? outcome.height / divisor : request.height;
    reached.hidpi = request.hidpi;
    reached.scale = outcome.scale;
    reached.standin = substitute_;
    // A missed arrangement is looked up afresh, so that the state, and captureTarget with it,
    // follows the desktop and not the wish.
    reached.mirror = outcome.arrangementOk
                         ? request.mirror
                         : displayArrangement(path) == DisplayArrangement::Mirrored;
    reached.targetId = targetId;
    DisplayPath primary;
    reached.primaryTargetId = findPrimaryPath(primary) ? primary.targetId : 0;
    publish(reached);
}

// Saves the topology and the primary display's scale as they are before the first change after
// a teardown, a substitute's included, so that a request made while a substitute stands puts
// back the user's desktop rather than the substitute's. What was saved for a substitute alone
// is not the user's to put back, and gets its display-scale.txt only once a request of the
// user's changes the desktop.
void WinDisplay::saveWhatChanges()
{
    // Only the first call after a teardown saves; later ones would record a desktop that already
    // has the virtual display on it. The save counts as the substitute's at first, and a user's
    // request clears that further down in the same call.
    if (!savedBefore_) {
        savedBefore_ = true;
        savedForSubstitute_ = true;
        topologySaved_ = captureTopology(savedTopology_);
        DisplayPath primary;
        // A scale of 0 stands for unknown: nothing is remembered then, and putBackScale has
        // nothing to restore.
        const int scale = topologySaved_ && findPrimaryPath(primary) ? getDisplayScale(primary) : 0;
        if (scale != 0) {
            primaryAtSave_ = primary;
            savedPrimaryScale_ = scale;
        }
    }
    // Passes only for a user's request, and only the first time; after that the record is written
    // and the save is the user's.
    if (substitute_ || !savedForSubstitute_)
        return;
    savedForSubstitute_ = false;
    if (savedPrimaryScale_ != 0)
        saveScaleRecord(monitorDevicePath(primaryAtSave_), savedPrimaryScale_);
}

// Plugs the monitor in, or gives a present one the new preference; the status then names it.
bool WinDisplay::tellDriver(const std::vector<DisplayMode>& modes, int preferredIndex,
                            IddStatusReply& status)
{
    const bool present =
        onDriver([&](HANDLE control) { return iddStatus(control, status); })
        && status.monitorPresent != 0;
    // Skips a needless attach when the driver already has this preference. preferredSent_ is
    // emptied whenever the device is lost or the monitor torn down, and an empty value equals no
    // mode, so the attach then goes ahead.
    if (present && preferredSent_ == modes[size_t(preferredIndex)]) {
        DisplayLogLine("driver", !displayLogVerbose())
            << "already attached, preferring mode " << preferredIndex << "; nothing to tell it";
        return true;
    }
    DisplayLogLine("driver") << (present ? "telling the driver to prefer mode "
                                         : "attaching the monitor, preferring mode ")
                             << preferredIndex << " of " << modes.size();
    if (!onDriver([&](HANDLE control) { return iddAttach(control, modes, preferredIndex); })) {
        DisplayLogLine("driver") << "FAILED to create the virtual display";
        logError("cannot create the virtual display");
        preferredSent_.reset();
        return false;
    }
    preferredSent_ = modes[size_t(preferredIndex)];
    monitorPlugged_ = true;
    // Read again after attaching, because reconcile needs the adapter and target id of the monitor
    // as it is now, and the first status may have been taken with none present.
    if (!onDriver([&](HANDLE control) { return iddStatus(control, status); })
        || status.monitorPresent == 0) {
        DisplayLogLine("driver") << "the driver reports nothing attached";
        return false;
    }
    return true;
}

bool WinDisplay::waitForPath(uint64_t adapterLuid, uint32_t targetId, DisplayPath& found)
{
    for (int lookup = 0; lookup < kLookups; ++lookup) {
        if (findVirtualPath(adapterLuid, targetId, found)) {
            // Stored as soon as it is found, so that teardown can detach the display even when a
            // later step of reconcile fails.
            setVirtualPath(found);
            return true;
        }
        Sleep(kLookupPauseMs);
    }
    return false;
}

// The size is put right by measurement later, so a monitor slow to prefer it is only logged.
void WinDisplay::waitForPreferredMode(const DisplayPath& path, int width, int height)
{
    const int64_t startNs = clock_.nowNs();
    int preferredWidth = 0;
    int preferredHeight = 0;
    bool reached = false;
    for (int read = 0; read < kPreferredModeReads && !reached; ++read) {
        reached = preferredMode(path, preferredWidth, preferredHeight)
                  && preferredWidth == width && preferredHeight == height;
        if (!reached)
            clock_.pause(kPreferredModePause);
    }
    const int64_t elapsedMs = (clock_.nowNs() - startNs) / kNsPerMs;
    if (reached) {
        DisplayLogLine("topology", !displayLogVerbose())
            << "the monitor prefers " << preferredWidth << "x" << preferredHeight << " after "
            << elapsedMs << "ms";
        return;
    }
    DisplayLogLine("topology") << "the monitor still prefers " << preferredWidth << "x"
                               << preferredHeight << " rather than " << width << "x" << height
                               << " after " << elapsedMs
                               << "ms; carrying on, since the size is put right by measurement "
                                  "rather than by this";
}

// Mirrors or extends the virtual display when it is not as asked; false, with the monitor
// unplugged again, when that fails.
bool WinDisplay::arrange(const DisplayRequest& request, uint64_t adapterLuid, uint32_t targetId,
                         DisplayPath& path)
{
    const DisplayArrangement wanted = wantedArrangement(request);
    const DisplayArrangement current = displayArrangement(path);
    const char* reason = nullptr;
    // A separate display of the wrong size is no reason to rebuild, since retryArrangement
    // corrects the mode later. A mirror is also rebuilt when its shared size is wrong or
    // unreadable.
    if (current != wanted) {
        reason = "the arrangement is wrong";
    } else if (request.mirror) {
        int width = 0;
        int height = 0;
        if (!readDesktopMode(path, width, height))
            reason = "the clone group's size cannot be read";
        else if (width != backingWidth(request) || height != backingHeight(request))
            reason = "the clone group is the wrong size";
    }
    {
        DisplayLogLine line("topology");
        line << "the virtual display is currently " << arrangementWord(current)
             << "; it should be " << arrangementWord(wanted);
        if (reason != nullptr)
            line << " - rebuilding because " << reason;
        else
            line << " - leaving it alone";
    }
    if (reason == nullptr)
        return true;

    const bool arranged = request.mirror ? makeMirrored(path) : makeExtended(path);
    if (!arranged) {
        DisplayLogLine("topology") << "FAILED to " << arrangingVerb(request.mirror)
                                   << " onto the virtual display";
        logDisplayList("topology", "after the failed arrangement");
        logError("cannot %s onto the virtual display", arrangingVerb(request.mirror));
        unplug();
        return false;
    }
    logDisplayList("topology", "after arranging");
    // Arranging can change the path, so it is looked up afresh and handed back to reconcile
    // through the reference. A device name on the desktop is the sign that the display has
    // arrived.
    for (int lookup = 0; lookup < kLookups; ++lookup) {
        if (findVirtualPath(adapterLuid, targetId, path))
            setVirtualPath(path);
        if (!desktopDeviceName(path).empty())
            return true;
        Sleep(kLookupPauseMs);
    }
    logError("the virtual display was arranged but has not appeared on the desktop");
    // Still true: the display may only be slow, and the measuring that follows in reconcile
    // reports what was really reached.
    return true;
}

// Takes the virtual display off the desktop, unplugs it and puts back what was saved, whatever
// state an earlier attempt left. It always returns true, so a request to switch off succeeds even
// when there was nothing to remove.
bool WinDisplay::teardown()
{
    const FlagHold busy(busy_);
    substitute_ = false;
    const DisplayPath path = virtualPath();
    // Taken before the path and the state are cleared. The path counts too, because a reconcile
    // that failed after finding it has published nothing.
    const bool shown = state().enabled || !path.empty();
    if (!path.empty())
        detachVirtualDisplay(path);
    // monitorPlugged_ covers an attach the driver accepted but that never led to a path.
    if (shown || monitorPlugged_)
        unplug();
    setVirtualPath(DisplayPath{});
    preferredSent_.reset();
    // Only the user's own desktop goes back, and only once this policy changed it; a record of
    // a scale never changed is dropped.
    const bool userSaved = savedBefore_ && !savedForSubstitute_;
    // If the user's request failed before a display was found, nothing was shown and the topology
    // is left alone; only the scale record goes.
    if (shown && userSaved) {
        if (topologySaved_)
            restoreTopology(savedTopology_);
        putBackScale();
    } else if (shown || userSaved) {
        deleteScaleRecord();
    }
    forgetSaved();
    publish(DisplayState{});
    return true;
}

void WinDisplay::unplug()
{
    onDriver(&iddDetach);
    monitorPlugged_ = false;
}

// Runs a driver request and, when the device behind the handle has gone, reopens it and tries once
// more. A request may thus run twice and must bear that.
bool WinDisplay::onDriver(const std::function<bool(HANDLE)>& request)
{
    if (request(control_))
        return true;
    // A driver that still answers has refused the request itself, so reopening would not help.
    if (iddAnswers(control_))
        return false;
    if (control_ != INVALID_HANDLE_VALUE)
        DisplayLogLine("driver") << "the driver's device went away under the control handle; "
                                    "opening it again";
    closeIddControl(control_);
    // The monitor went with the device.
    monitorPlugged_ = false;
    preferredSent_.reset();
    return openIddControl(control_) && request(control_);
}

void WinDisplay::forgetSaved()
{
    savedBefore_ = false;
    savedForSubstitute_ = false;
    topologySaved_ = false;
    primaryAtSave_ = DisplayPath{};
    savedPrimaryScale_ = 0;
}

// A scale that will not go back keeps display-scale.txt, so that the next start tries again.
void WinDisplay::putBackScale()
{
    if (savedPrimaryScale_ == 0) {
        deleteScaleRecord();
        return;
    }
    // Each pass reads the scale before setting it, so the record is deleted only once the old
    // value has been seen in place. All eight passes take about 1.6 s.
    for (int pass = 0; pass < kScalePasses; ++pass) {
        if (getDisplayScale(primaryAtSave_) == savedPrimaryScale_) {
            deleteScaleRecord();
            return;
        }
        setDisplayScale(primaryAtSave_, savedPrimaryScale_);
        Sleep(kScalePauseMs);
    }
}

// The adapter's number lets countDesktopDisplays tell our display from the PC's own; 0 when the
// driver does not answer or no monitor is attached.
uint64_t WinDisplay::virtualAdapterLuid()
{
    IddStatusReply status{};
    if (!onDriver([&](HANDLE control) { return iddStatus(control, status); })
        || status.monitorPresent == 0)
        return 0;
    return adapterLuidOf(status);
}

// With the lid shut, a panel still on the desktop does not count as a screen. One display with
// none plugged in gives false when shut and true when open; a plugged-in monitor on the desktop
// gives true either way.
bool WinDisplay::hasScreenToShow()
{
    const uint64_t counts = countDesktopDisplays(virtualAdapterLuid());
    const uint32_t onDesktop = uint32_t(counts);
    const uint32_t pluggedIn = uint32_t(counts >> 32);
    return onDesktop > 0 && (pluggedIn > 0 || !lidShut_);
}

DisplayRequest WinDisplay::effectiveRequest()
{
    return effectiveRequestFor(latestRequest());
}

// Every source of the substitute mode gives a size, so a substitute can always be put up.
DisplayRequest WinDisplay::effectiveRequestFor(const DisplayRequest& latest)
{
    // A client that asked for a display gets its request unchanged; the substitute is considered
    // only when the request is off.
    if (latest.enabled || hasScreenToShow())
        return latest;
    const PanelMode mode = substituteMode().mode;
    DisplayRequest substitute;
    substitute.enabled = true;
    substitute.width = mode.width;
    substitute.height = mode.height;
    substitute.hidpi = false;
    substitute.mirror = false; // there is no screen of the PC's own to mirror
    substitute.scale = mode.scale > 0 ? mode.scale : kPlainScale;
    return substitute;
}

// Tries the sources from best to weakest and takes the first with a size: the mode held in panel_,
// the saved one, the panel's preferred mode, then the built-in default. The label only explains
// the choice in the log.
WinDisplay::SubstituteMode WinDisplay::substituteMode()
{
    if (hasSize(panel_))
        return {panel_, "measured while the lid was open"};
    PanelMode remembered;
    if (readPanelMode(remembered) && hasSize(remembered))
        return {remembered, "remembered from an earlier run"};
    DisplayPath panelPath;
    PanelMode preferred;
    if (findPanelPath(panelPath) && preferredMode(panelPath, preferred.width, preferred.height) &&
        hasSize(preferred))
        return {preferred, "the panel's own preferred mode"};
    return {kBuiltInPanel, "nothing known about this PC's screen, so the KV-4's own"};
}

void WinDisplay::measurePanel()
{
    // With our display up, or no screen to show, the primary desktop is not the PC's own, and its
    // size would be remembered as the panel's.
    if (state().enabled || !virtualPath().empty() || !hasScreenToShow())
        return;
    SavedTopology topology;
    DisplayPath primary;
    int width = 0;
    int height = 0;
    // A reading that fails at any step leaves the remembered mode as it was.
    if (!captureTopology(topology) || !findPrimaryPath(primary) ||
        !readDesktopMode(primary, width, height) || width <= 0 || height <= 0)
        return;
    const int scale = getDisplayScale(primary);
    WideString device = monitorDevicePath(primary);
    if (width == panel_.width && height == panel_.height && scale == panel_.scale)
        return;
    panel_ = PanelMode{width, height, scale, std::move(device)};
    panel_.save();
    DisplayLogLine("panel") << "this PC's own desktop is " << width << "x" << height << " at "
                            << scale
                            << "%; that is what a display of ours would stand in at if the lid "
                               "took it away";
}

// Compares what should be up now with what was last applied and acts only on a difference. While a
// client's display is asked for, both are the same request, so lid and wake-up events leave it
// alone.
void WinDisplay::reviewSubstitute(const char* cause)
{
    if (busy_ || requestPending())
        return;
    const DisplayRequest latest = latestRequest();
    const DisplayRequest effective = effectiveRequestFor(latest);
    const bool substitute = effective.enabled && !latest.enabled;
    const DisplayRequest applied = appliedRequest();
    // The details count only when a display should be up: two switched-off requests of different
    // sizes are the same. The last term catches a display that stays on but changes between the
    // user's and a substitute.
    const bool changed =
        effective.enabled != applied.enabled ||
        (effective.enabled &&
         (effective.width != applied.width || effective.height != applied.height ||
          effective.hidpi != applied.hidpi || effective.mirror != applied.mirror ||
          effective.scale != applied.scale)) ||
        substitute != substitute_;
    // The waiting time applies only to putting up a new substitute. After a failure at 100 s,
    // events before 105 s are ignored; taking a substitute away or resizing it is never delayed.
    if (!changed || (substitute && !substitute_ && clock_.nowNs() < substituteRetryAtNs_))
        return;

    if (substitute) {
        logSectionHeader("standin");
        DisplayLogLine("standin") << cause
                                  << ", and this PC has no screen left while a client is "
                                     "watching; putting a display of ours in its place at "
                                  << effective.width << "x" << effective.height << " at "
                                  << effective.scale << "% (" << substituteMode().label << ")";
    } else if (substitute_) {
        logSectionHeader("standin");
        DisplayLogLine("standin") << cause
                                  << ", and this PC has a screen of its own again; taking the "
                                     "stand-in away and leaving the desktop to it";
    }
    substitute_ = substitute;
    setAppliedRequest(effective);
    if (!effective.enabled) {
        teardown();
    } else if (!reconcile(effective)) {
        if (substitute)
            substituteFailed(latest);
        else
            publish(DisplayState{});
    }
}

// First settles whether a substitute is needed, then checks that the virtual display is still as
// applied and puts it back if not, within the limit on corrections.
void WinDisplay::onDesktopChanged()
{
    if (busy_)
        return;
    DisplayLogLine("display") << "the desktop changed, and it was not us";
    logDisplayList("display", "as found");
    measurePanel();
    reviewSubstitute("the desktop changed");

    // Read only now, since reviewSubstitute may just have put up a display or taken one away.
    const DisplayPath path = virtualPath();
    if (!state().enabled || path.empty())
        return;
    const DisplayRequest applied = appliedRequest();
    const std::string reason = correctionReason(path, applied);
    if (reason.empty()) {
        DisplayLogLine("display", !displayLogVerbose())
            << "the virtual display is still as asked; nothing to put right";
        return;
    }
    const int64_t now = clock_.nowNs();
    // Changes needing correction at 0, 2, 4 and 6 s count 1 to 4: three are put right and the
    // fourth is left. The time is noted even then, so it takes more than 5 s without such a change
    // before corrections resume.
    if (now - lastCorrectionNs_ > std::chrono::nanoseconds(kCorrectionQuiet).count())
        correctionCount_ = 0;
    lastCorrectionNs_ = now;
    ++correctionCount_;
    if (correctionCount_ > kMostCorrections) {
        DisplayLogLine("display") << "STANDING DOWN: " << reason << ", but it has been put back "
                                  << correctionCount_ - 1
                                  << " times already and keeps changing. Something else is "
                                     "rearranging the desktop; leaving it alone.";
        return;
    }
    DisplayLogLine("display") << "putting it back: " << reason << " (correction "
                              << correctionCount_ << " of " << kMostCorrections << ")";
    logError("the virtual display was removed from the desktop; restoring it");
    // Publishing the empty state after a failure also stops further corrections, as the next
    // desktop change finds no display enabled.
    if (!reconcile(applied))
        publish(DisplayState{});
}

// Returns the first thing that differs from the applied request, worded for the log, or an empty
// string when nothing does. Being on the desktop is checked first, because arrangement and size
// mean nothing without it.
std::string WinDisplay::correctionReason(const DisplayPath& path, const DisplayRequest& applied)
{
    if (!isPathActive(path))
        return "it is no longer on the desktop";
    // A mirror needs another display on the desktop to mirror.
    const bool othersOnDesktop = uint32_t(countDesktopDisplays(virtualAdapterLuid())) > 0;
    // When the PC's last own display has gone, a mirror is expected to stand alone; otherwise it
    // would be rebuilt in vain at each desktop change.
    const DisplayArrangement wanted =
        othersOnDesktop ? wantedArrangement(applied) : DisplayArrangement::Separate;
    const DisplayArrangement current = displayArrangement(path);
    if (current != wanted)
        return std::string("it is ") + arrangementWord(current) + " rather than " +
               arrangementWord(wanted);
    int width = 0;
    int height = 0;
    if (!readDesktopMode(path, width, height))
        return "its size cannot be read";
    if (width != backingWidth(applied) || height != backingHeight(applied))
        return "it is " + std::to_string(width) + "x" + std::to_string(height) + " rather than " +
               std::to_string(backingWidth(applied)) + "x" +
               std::to_string(backingHeight(applied));
    return {};
}

DisplayPath WinDisplay::virtualPath()
{
    MutexLock lock(mutex_);
    return virtualPath_;
}

// The watcher writes the path while captureTarget may read it from the caller's thread, so both
// sides go through the lock and work on copies.
void WinDisplay::setVirtualPath(const DisplayPath& path)
{
    MutexLock lock(mutex_);
    virtualPath_ = path;
}

// Replaces the state whole, so a reader never sees one half changed; a caller that wants to keep
// fields, as publishReached does, starts from a copy of state().
void WinDisplay::publish(const DisplayState& state)
{
    MutexLock lock(mutex_);
    published_ = state;
}

void WinDisplay::setLatestRequest(const DisplayRequest& request)
{
    MutexLock lock(mutex_);
    latestRequest_ = request;
}

// A request the caller handed over and the watcher has not taken up yet is already the latest
// request; the request loop decides on the substitute for it next.
bool WinDisplay::requestPending()
{
    MutexLock lock(mutex_);
    return pending_;
}

DisplayRequest WinDisplay::latestRequest()
{
    MutexLock lock(mutex_);
    return latestRequest_;
}

void WinDisplay::setAppliedRequest(const DisplayRequest& request)
{
    MutexLock lock(mutex_);
    appliedRequest_ = request;
}

} // namespace Vonari

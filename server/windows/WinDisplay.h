#pragma once

#include "base/Clock.h"
#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"
#include "core/DisplayRequest.h"
#include "core/DisplayState.h"
#include "core/SysDisplay.h"
#include "windows/ArrangementRetry.h"
#include "windows/DisplayMode.h"
#include "windows/DisplayPath.h"
#include "windows/DisplayTopology.h"
#include "windows/IddControl.h"
#include "windows/PanelMode.h"

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Vonari {

// The Windows virtual display policy: it plugs the driver's virtual monitor in, puts it on the
// desktop as a mirror or a separate display at the asked mode and scale, and takes it away
// again, putting back the topology and the primary display's scale it changed.
//
// While a client watches a PC that has no screen it can show, a virtual display stands in for
// the PC's own screen at the panel's mode, even when none was asked for: the substitute.
//
// Threads: every call comes from one thread, the caller's. The work (reconcile, teardown, the
// substitute's review and the desktop watchdog) runs on the policy's watcher thread, which owns
// the driver's control handle and a hidden window that hears the desktop's changes, resume and
// the lid; it takes no lock while it works. The mutex guards the hand-off to the watcher, the
// latest request and what the caller copies out: the published state, the applied request and
// the virtual path.
class WinDisplay final : public SysDisplay
{
public:
    // A substitute's mode and where it came from, in words for the log.
    struct SubstituteMode
    {
        PanelMode mode;
        const char* label = "";
    };

    // clock times the caller's wait for the watcher, a failed substitute's retry and the
    // corrections' quiet time.
    explicit WinDisplay(Clock& clock);
    // Stops the policy, then closes the control handle, which unplugs a monitor it still owns.
    ~WinDisplay() override;

    WinDisplay(const WinDisplay&) = delete;
    WinDisplay& operator=(const WinDisplay&) = delete;

    // Starts the watcher and waits until it has its window and the driver's control handle, or
    // has failed.
    bool start() override;
    // Has the watcher tear the virtual display down and end, and publishes the reset state.
    void stop() override;
    // Hands the request to the watcher and waits for its outcome, 15 s of the system's tick
    // count at most; true at once while the watcher still works on an earlier request, which
    // it follows with the newest.
    bool apply(const DisplayRequest& request) override;
    DisplayRequest appliedRequest() override;
    DisplayState state() override;
    bool isRunning() override;
    // Whether the published state differs from the one last reported, requestId and settled
    // aside.
    bool stateChanged() override;
    // The virtual display while it extends the desktop and has a device name, else the primary.
    CaptureTarget captureTarget() override;

private:
    static void watcherMain(WinDisplay* policy);
    static LRESULT CALLBACK watcherWindowProc(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam);
    // The watcher's set-up: its window, the lid notification and the control handle; false
    // when it cannot watch.
    bool openWatch();
    void closeWatch();
    // Takes pending requests up, the newest each time, until none is left.
    void runRequests();
    // Acts on one request the caller handed over; the result apply reports.
    bool applyRequest(const DisplayRequest& request);
    void onPowerSetting(const POWERBROADCAST_SETTING& setting);

    // Brings the virtual display to the enabled request and publishes what it reached; false,
    // with the published state left as it was, when the driver or the display configuration
    // failed.
    bool reconcile(const DisplayRequest& request);
    // Takes the virtual display away and puts the saved topology and scale back; always true.
    bool teardown();

    // The adapter LUID of the driver's monitor while one is present, else 0; displays are
    // counted without this adapter.
    uint64_t virtualAdapterLuid();
    // The latest request, or a substitute for a disabled one while the PC has no screen it can
    // show.
    DisplayRequest effectiveRequest();
    SubstituteMode substituteMode();
    // Refreshes the panel record, and panel-mode.txt, from the PC's own desktop while the
    // virtual display is off and that desktop can be seen.
    void measurePanel();
    // Brings the substitute in or takes it away when the effective request changed; the cause
    // opens the log line.
    void reviewSubstitute(const char* cause);
    // After a substitute's reconcile failed: takes what it left away, and the next try waits.
    void substituteFailed(const DisplayRequest& asked);
    // The desktop watchdog, for WM_DISPLAYCHANGE: puts a disturbed virtual display back, and
    // stands down when something else keeps rearranging the desktop.
    void onDesktopChanged();

    // At least one display on the desktop, and one plugged in or the lid open.
    bool hasScreenToShow();
    DisplayRequest effectiveRequestFor(const DisplayRequest& latest);
    // Why the virtual display must be put back; empty when it is as asked.
    std::string correctionReason(const DisplayPath& path, const DisplayRequest& applied);
    // Steps of reconcile; each false is a failed reconcile.
    void saveWhatChanges();
    bool tellDriver(const std::vector<DisplayMode>& modes, int preferredIndex,
                    IddStatusReply& status);
    bool waitForPath(uint64_t adapterLuid, uint32_t targetId, DisplayPath& found);
    void waitForPreferredMode(const DisplayPath& path, int width, int height);
    bool arrange(const DisplayRequest& request, uint64_t adapterLuid, uint32_t targetId,
                 DisplayPath& path);
    void reportWhatWasNotReached(const ArrangementGoal& goal, const ArrangementOutcome& outcome,
                                 const DisplayPath& path, bool mirror);
    void publishReached(const DisplayRequest& request, const ArrangementOutcome& outcome,
                        const DisplayPath& path, uint32_t targetId);
    void putBackScale();
    // Unplugs the monitor through the control handle.
    void unplug();
    // Sends a request through the control handle. When it fails and the handle's device no
    // longer answers (the driver's device was restarted or updated under it), the handle is
    // opened again on the device present now and the request sent once more.
    bool onDriver(const std::function<bool(HANDLE)>& request);
    void forgetSaved();

    DisplayPath virtualPath();
    void setVirtualPath(const DisplayPath& path);
    void publish(const DisplayState& state);
    void setLatestRequest(const DisplayRequest& request);
    DisplayRequest latestRequest();
    bool requestPending();
    void setAppliedRequest(const DisplayRequest& request);

    // Owns the virtual monitor while one is plugged in.
    HANDLE control_ = INVALID_HANDLE_VALUE;

    // Whether what the desktop was before this policy's first change since a teardown has been
    // taken, and whether only a substitute has changed it since.
    bool savedBefore_ = false;
    bool savedForSubstitute_ = false;
    SavedTopology savedTopology_;
    bool topologySaved_ = false;
    DisplayPath primaryAtSave_;
    int32_t savedPrimaryScale_ = 0; // percent; 0: none saved

    // The preferred mode last given to the driver; none while nothing was. Every mode outside
    // the advertised ones is appended at one index, so the mode, not its index, tells whether
    // the driver has it.
    std::optional<DisplayMode> preferredSent_;
    // Plugged in through the control handle and not unplugged since, whatever the driver's
    // status says.
    bool monitorPlugged_ = false;

    // The desktop watchdog's corrections.
    int32_t correctionCount_ = 0;
    int64_t lastCorrectionNs_ = 0; // on the clock

    // Set while a reconcile or a teardown runs, so that the events they cause are not acted on.
    bool busy_ = false;

    Clock& clock_;
    std::thread watcher_;
    Mutex mutex_;
    std::condition_variable wake_;
    // The watcher's hidden window, while it has one.
    HWND window_ GUARDED_BY(mutex_) = nullptr;

    // The hand-off from the caller to the watcher.
    DisplayRequest pendingRequest_ GUARDED_BY(mutex_);
    uint64_t requestSerial_ GUARDED_BY(mutex_) = 0;
    bool pending_ GUARDED_BY(mutex_) = false;
    bool done_ GUARDED_BY(mutex_) = false;
    bool result_ GUARDED_BY(mutex_) = false;
    bool working_ GUARDED_BY(mutex_) = false;
    bool ready_ GUARDED_BY(mutex_) = false;
    bool stopped_ GUARDED_BY(mutex_) = false;
    DisplayRequest latestRequest_ GUARDED_BY(mutex_);

    bool substitute_ = false;
    // A substitute whose reconcile failed is not tried again before this time on the clock.
    int64_t substituteRetryAtNs_ = 0;
    bool lidShut_ = false;
    HPOWERNOTIFY lidNotification_ = nullptr;
    PanelMode panel_; // written by start before the watcher runs, then by the watcher

    DisplayRequest appliedRequest_ GUARDED_BY(mutex_);
    // The virtual monitor's path as last found; empty while not found.
    DisplayPath virtualPath_ GUARDED_BY(mutex_);
    DisplayState published_ GUARDED_BY(mutex_);
    bool running_ = false;
    DisplayState lastReported_;
};

} // namespace Vonari

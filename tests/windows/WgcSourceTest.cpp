/*
 * Tests of Windows.Graphics.Capture as a screen source, against a simulated runtime, compositor
 * and clock. They go from the support probe, through the apartments that threads enter and leave,
 * to a source that starts, hands frames to a callback, restarts and stops, and end with the
 * capture built on top of it. A typical scenario adds a display, arranges a failure or scripts a
 * frame, runs the source, and then checks log lines and counts of what is still held. Order
 * matters: the support answer is kept, so an arranged failure meets the probe or the start
 * depending on whether wgcSupported() was asked before.
 */
#include "windows/WgcSource.h"

#include "core/SharedCaptureTarget.h"
#include "support/FreshProcess.h"
#include "support/LogCapture.h"
#include "support/MachineClock.h"
#include "support/SimDisplay.h"
#include "support/SimulatedTime.h"
#include "windows/CaptureSourceChoice.h"
#include "windows/RuntimeApartment.h"
#include "windows/WinCapture.h"

#include <roapi.h>
#include <sim/Cursors.h>
#include <sim/Direct3D.h>
#include <sim/Dxgi.h>
#include <sim/GraphicsCapture.h>
#include <sim/Machine.h>
#include <sim/Modules.h>
#include <sim/WindowsVersion.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The runtime's functions are bound and its support is probed once per process, so each
// scenario runs in a process of its own.

namespace Vonari {
namespace {

using Lines = std::vector<std::string>;

const char16_t* const kWgcDisplay = u"\\\\.\\DISPLAY1";
// What the sources of a test that moves no capture follow.
const SharedCaptureTarget kPrimary;
// What they pace their restarts on.
MachineClock machine;
// What a start logs on the 64x32 display that the tests put at 0,0, when the session takes the
// dirty-region setting. Without that setter the line ends before the comma that introduces the
// damage.
const std::string kWgcStarted =
    "capturing 64x32 at 0,0 through Windows.Graphics.Capture, with damage from the compositor";

// No object of the runtime or of Direct3D is left, no frame is open and the apartment this
// thread entered has been left again.
void expectRuntimeReleased()
{
    // Some callers check this while their WgcSource still exists, so a source that failed or was
    // stopped has to let go by itself and cannot leave it to its destructor. Call it on the thread
    // that entered the apartment.
    EXPECT_EQ(sim::liveComObjects(), 0u);
    EXPECT_EQ(sim::captureFramesOpen(), 0u);
    EXPECT_EQ(sim::runtimeApartments(), 0);
}

TEST(WgcSupportTest, TheProbeAsksTheBuildTheRuntimeAndTheSessionOnceEach)
{
    struct Row
    {
        const char* name;
        DWORD build;
        std::function<void()> arrange;
        bool supported;
    };
    // The rows that expect a no use build 22631, far above the limit, so that the build cannot be
    // the reason and only the arranged step can.
    const Row rows[] = {
        {"FirstBuildWithCapture", 18362, [] {}, true},
        {"MissingActivation", 22631,
         [] { sim::removeExport(u"combase.dll", "RoGetActivationFactory"); }, false},
        {"MissingStringReference", 22631,
         [] { sim::removeExport(u"combase.dll", "WindowsCreateStringReference"); }, false},
        {"MissingApartment", 22631, [] { sim::removeExport(u"combase.dll", "RoInitialize"); },
         false},
        {"MissingCombase", 22631, [] { sim::removeModule(u"combase.dll"); }, false},
        {"ApartmentRefused", 22631,
         [] { sim::failNext("RoInitialize", ERROR_NOT_ENOUGH_MEMORY); }, false},
        {"NotSupported", 22631, [] { sim::setCaptureSupported(false); }, false},
        {"SupportUnknown", 22631,
         [] { sim::failNext("IGraphicsCaptureSessionStatics::IsSupported", ERROR_GEN_FAILURE); },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        runInFreshProcess([&row] {
            sim::setWindowsBuild(row.build);
            row.arrange();
            // This is the first question in the process, so the arranged state meets the probe
            // itself. The probe has to leave nothing behind with either answer.
            EXPECT_EQ(wgcSupported(), row.supported);
            expectRuntimeReleased();
        });
    }
}

TEST(WgcSupportTest, ABuildBefore18362IsNoWithoutTouchingTheRuntime)
{
    runInFreshProcess([] {
        // One below the first build that is accepted. Both start() and wgcSupported() must stop at
        // the build, before combase.dll is even loaded.
        sim::setWindowsBuild(18361);
        addSimDisplay(0, 0, 64, 32, true);
        WgcSource source(kPrimary, machine);
        EXPECT_FALSE(source.start());
        EXPECT_FALSE(wgcSupported());
        EXPECT_EQ(sim::runtimeCalls(), 0u);
        EXPECT_EQ(sim::loadCount(u"combase.dll"), 0u);
    });
}

TEST(WgcSupportTest, AnApartmentOfTheOtherKindIsUsedAndLeftAsItWas)
{
    runInFreshProcess([] {
        // In a single-threaded apartment a later multithreaded RoInitialize fails with
        // RPC_E_CHANGED_MODE. The runtime can be used all the same, but such a call enters nothing
        // and so must not be paired with RoUninitialize.
        ASSERT_EQ(RoInitialize(RO_INIT_SINGLETHREADED), S_OK);
        addSimDisplay(0, 0, 64, 32, true);
        {
            WgcSource source(kPrimary, machine);
            LogCapture log;
            EXPECT_TRUE(source.start());
            EXPECT_EQ(log.lines(LogStream::output), Lines{kWgcStarted});
        }
        // Only the test's own apartment is left: neither the probe nor the source left it.
        EXPECT_EQ(sim::runtimeApartments(), 1);
        // The refusal shows that the thread is still single-threaded. It adds no entry, so the one
        // RoUninitialize below balances the first RoInitialize and brings the count to 0.
        EXPECT_EQ(RoInitialize(RO_INIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        RoUninitialize();
        expectRuntimeReleased();
    });
}

TEST(WgcSupportTest, TheAnswerIsAskedForOncePerProcess)
{
    runInFreshProcess([] {
        EXPECT_TRUE(wgcSupported());
        const unsigned calls = sim::runtimeCalls();
        // From here the runtime would say no, so a yes with an unchanged call count can only be
        // the stored answer.
        sim::setCaptureSupported(false);
        EXPECT_TRUE(wgcSupported());
        EXPECT_EQ(sim::runtimeCalls(), calls);
    });
}

// A thread of the test's own that runs one job at a time while the test waits, as the capture
// thread runs the grabs.
class JobThread
{
public:
    // The thread begins to serve at once. That is why thread_ is declared last: the mutex, the
    // condition, the job and the flag are constructed before serve() touches them.
    JobThread() : thread_([this] { serve(); }) {}

    ~JobThread()
    {
        {
            // Setting the flag under the mutex keeps serve() from missing it between testing its
            // condition and going to sleep. The join then keeps the members alive until serve()
            // has returned.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    void run(std::function<void()> job)
    {
        // A non-empty job_ means that work is waiting or running. The wait gives up mutex_, and
        // serve() holds it for the whole job, so run() cannot return in the middle of one and what
        // the job captured by reference stays alive. The ten seconds therefore bound how long a
        // job waits to be picked up, not how long it runs. A job must not call run() on the same
        // object, since its thread already holds the mutex.
        std::unique_lock lock(mutex_);
        job_ = std::move(job);
        changed_.notify_all();
        EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !job_; }));
    }

private:
    void serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return job_ || stopping_; });
            // Stopping goes before a job that is still waiting, which is then not run.
            if (stopping_)
                return;
            job_();
            // The empty job_ is what run() waits for, so it is cleared only after the job has
            // returned, and still under the mutex.
            job_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool stopping_ = false;
    std::thread thread_;
};

TEST(RuntimeApartmentTest, OnlyTheThreadThatEnteredTheApartmentLeavesIt)
{
    runInFreshProcess([] {
        ASSERT_EQ(RoInitialize(RO_INIT_SINGLETHREADED), S_OK);
        std::unique_ptr<RuntimeApartment> entered;
        // The new thread has no apartment yet, so its RuntimeApartment enters one and owns it,
        // whatever kind this thread is in.
        std::thread([&entered] {
            entered = std::make_unique<RuntimeApartment>();
            EXPECT_TRUE(entered->owned());
            EXPECT_TRUE(entered->usable());
        }).join();
        // Let go of here, it leaves this thread's own apartment alone.
        entered.reset();
        EXPECT_EQ(sim::runtimeApartments(), 1);
        {
            // On this single-threaded thread the object enters nothing: the runtime is usable but
            // the apartment is not owned, so its destructor leaves nothing and the count stays at
            // 1.
            const RuntimeApartment other;
            EXPECT_FALSE(other.owned());
            EXPECT_TRUE(other.usable());
        }
        EXPECT_EQ(sim::runtimeApartments(), 1);
        RoUninitialize();
    });
}

TEST(RuntimeApartmentTest, AnApartmentLetGoOfElsewhereIsLeftByItsThreadAtItsNextCall)
{
    runInFreshProcess([] {
        JobThread entering;
        std::unique_ptr<RuntimeApartment> entered;
        // Whatever the thread held before is its own, and stays.
        for (const int held : {0, 1}) {
            SCOPED_TRACE(held);
            // The counts are read inside the jobs because an apartment belongs to the thread that
            // entered it. In the round with 1 held, the thread's own call brings it to 1 and the
            // object to 2.
            entering.run([&] {
                for (int i = 0; i < held; ++i)
                    EXPECT_TRUE(SUCCEEDED(RoInitialize(RO_INIT_MULTITHREADED)));
                entered = std::make_unique<RuntimeApartment>();
                EXPECT_TRUE(entered->owned());
                EXPECT_EQ(sim::runtimeApartments(), held + 1);
            });
            // Let go of on the test's thread, which cannot leave an apartment for another one. The
            // next job still finds held + 1 until it asks for the owed ones to be left.
            entered.reset();
            entering.run([&] {
                EXPECT_EQ(sim::runtimeApartments(), held + 1);
                RuntimeApartment::leaveOwedApartments();
                EXPECT_EQ(sim::runtimeApartments(), held);
                // What is owed is left once. In the round with 1 held, leaving again would take
                // the count from 1 to 0 and give up the thread's own entry.
                RuntimeApartment::leaveOwedApartments();
                EXPECT_EQ(sim::runtimeApartments(), held);
            });
        }
        // A new apartment on the thread leaves first what the thread owes.
        entering.run([&] { entered = std::make_unique<RuntimeApartment>(); });
        entered.reset();
        entering.run([&] {
            // The thread arrives with 2 entries: its own from the round with 1 held, and the owed
            // one. Leaving the owed one and entering again gives 2, while entering alone would
            // give 3.
            const RuntimeApartment again;
            EXPECT_EQ(sim::runtimeApartments(), 2);
        });
        // Balances the RoInitialize that the thread called itself in the round with 1 held.
        entering.run([] { RoUninitialize(); });
    });
}

TEST(WgcSourceTest, AStartThatFailsAtAnyStepSaysWhatItSaysAndReleasesEverything)
{
    struct Row
    {
        const char* name;
        std::function<void()> arrange; // after the support probe
        Lines errors;
    };
    // Rows with an empty list fail without a line of their own. The code 0x8007001f is
    // ERROR_GEN_FAILURE, 31 or 0x1f, in the form of an HRESULT. NoPoolFactory passes 2 to let the
    // activation of the item's factory through and fail the one after it.
    const Row rows[] = {
        {"ApartmentRefused", [] { sim::failNext("RoInitialize", ERROR_NOT_ENOUGH_MEMORY); }, {}},
        {"NoDisplay", [] { sim::resetDisplays(); }, {"no attached display found"}},
        {"NoDevice", [] { sim::failNext("D3D11CreateDevice", ERROR_GEN_FAILURE); },
         {"D3D11CreateDevice failed: 0x8007001f"}},
        {"NoRuntimeDevice",
         [] { sim::failNext("CreateDirect3D11DeviceFromDXGIDevice", ERROR_GEN_FAILURE); },
         {"could not present the D3D device to the Windows Runtime"}},
        {"NoClassName",
         [] { sim::failNext("WindowsCreateStringReference", ERROR_GEN_FAILURE); },
         {"no GraphicsCaptureItem factory"}},
        {"NoItemFactory", [] { sim::failNext("RoGetActivationFactory", ERROR_GEN_FAILURE); },
         {"no GraphicsCaptureItem factory"}},
        {"NoItem",
         [] { sim::failNext("IGraphicsCaptureItemInterop::CreateForMonitor", ERROR_GEN_FAILURE); },
         {"CreateForMonitor failed: 0x8007001f"}},
        {"NoItemSize",
         [] { sim::failNext("IGraphicsCaptureItem::get_Size", ERROR_GEN_FAILURE); }, {}},
        {"NoPoolFactory",
         [] { sim::failNext("RoGetActivationFactory", ERROR_GEN_FAILURE, 2); }, {}},
        {"NoPool",
         [] {
             sim::failNext("IDirect3D11CaptureFramePoolStatics2::CreateFreeThreaded",
                           ERROR_GEN_FAILURE);
         },
         {"CreateFreeThreaded failed: 0x8007001f"}},
        {"NoSession",
         [] {
             sim::failNext("IDirect3D11CaptureFramePool::CreateCaptureSession", ERROR_GEN_FAILURE);
         },
         {}},
        {"NotStarted",
         [] { sim::failNext("IGraphicsCaptureSession::StartCapture", ERROR_GEN_FAILURE); },
         {"StartCapture failed"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        runInFreshProcess([&row] {
            addSimDisplay(0, 0, 64, 32, true);
            // Gets the probe out of the way. Otherwise an arranged RoInitialize or
            // RoGetActivationFactory failure would hit the probe, and start() would refuse before
            // it came to the step the row is about.
            ASSERT_TRUE(wgcSupported());
            row.arrange();
            LogCapture log;
            {
                WgcSource source(kPrimary, machine);
                EXPECT_FALSE(source.start());
                EXPECT_EQ(source.device(), nullptr);
                expectRuntimeReleased();
            }
            // Read after the source is gone, so a line from its destructor would show up here too.
            EXPECT_EQ(log.lines(LogStream::output), Lines{});
            EXPECT_EQ(log.lines(LogStream::error), row.errors);
        });
    }
}

TEST(WgcSourceTest, WithoutTheBridgeToTheRuntimeTheDeviceIsNotPresented)
{
    runInFreshProcess([] {
        addSimDisplay(0, 0, 64, 32, true);
        // A missing export has to end like the failing call in the table above, with the same
        // error line. It does not turn the support answer into a no: start() still gets as far as
        // the device.
        sim::removeExport(u"d3d11.dll", "CreateDirect3D11DeviceFromDXGIDevice");
        LogCapture log;
        WgcSource source(kPrimary, machine);
        EXPECT_FALSE(source.start());
        EXPECT_EQ(log.lines(LogStream::error),
                  Lines{"could not present the D3D device to the Windows Runtime"});
        expectRuntimeReleased();
    });
}

// What a grab handed over, copied while the callback ran.
struct WgcTakenFrame
{
    int32_t width = 0;
    int32_t height = 0;
    bool damageValid = false;
    bool wholeFrame = false;
    std::vector<Rect> dirty;
    std::vector<uint8_t> pixels;
};

class WgcFrames
{
public:
    // Grabs once; the frame is kept as the callback saw it.
    int32_t grab(WgcSource& source, bool take = true)
    {
        // Cleared for each grab because frame keeps its old contents when the callback does not
        // run; only this flag tells whether they belong to the latest grab. The result is the
        // source's own: 1 for a frame that was taken, 0 for none or for one refused through take.
        called = false;
        return source.grab([this, take](const Grab& grab) {
            called = true;
            frame.width = grab.width;
            frame.height = grab.height;
            frame.damageValid = grab.damageValid;
            frame.wholeFrame = grab.wholeFrame;
            frame.dirty.assign(grab.dirty, grab.dirty + grab.dirtyCount);
            // Read inside the callback because the source closes the frame before grab() returns;
            // a texture or a rectangle pointer kept for later could not be relied on.
            frame.pixels = sim::texturePixels(grab.texture);
            EXPECT_EQ(grab.format, 87);
            EXPECT_EQ(grab.rotation, 1);
            EXPECT_TRUE(grab.newImage);
            EXPECT_FALSE(grab.unchanged);
            EXPECT_FALSE(grab.cpuStable);
            return take;
        });
    }

    WgcTakenFrame frame;
    bool called = false;
};

std::vector<uint8_t> presentedDesktop(uint8_t value)
{
    sim::DesktopPresent present;
    // 64 x 32 pixels of 4 bytes, 8192 bytes that all hold the value. It fits the 64x32 display
    // only, and is returned for comparison with the grabbed texture.
    present.pixels.assign(std::size_t(64) * 32 * 4, value);
    sim::presentDesktop(kWgcDisplay, present);
    return present.pixels;
}

TEST(WgcSourceTest, FramesCarryTheDesktopWithTheCompositorsDamageClippedToIt)
{
    struct Case
    {
        const char* name;
        std::vector<sim::CaptureRegion> regions;
        std::vector<Rect> dirty;
    };
    // A region is x, y, width, height; a Rect is top, left, bottom, right. So {1, 2, 3, 4} becomes
    // {2, 1, 2 + 4, 1 + 3}, which is {2, 1, 6, 4}. {-5, 20, 100, 40} spans -5 to 95 across and 20
    // to 60 down, and is cut to 0 to 64 and 20 to 32. {5, 5, 0, 9} has no width and {70, 0, 5, 5}
    // begins beyond the 64 columns, so both are dropped.
    const Case cases[] = {
        {"EmptyListIsTheWholeFrame", {}, {}},
        {"RegionsInside", {{1, 2, 3, 4}, {10, 0, 54, 32}}, {{2, 1, 6, 4}, {0, 10, 32, 64}}},
        {"RegionBeyondTheContent", {{-5, 20, 100, 40}}, {{20, 0, 32, 64}}},
        {"EmptyRegionsAreLeftOut", {{5, 5, 0, 9}, {70, 0, 5, 5}, {1, 1, 1, 1}}, {{1, 1, 2, 2}}},
    };
    runInFreshProcess([&cases] {
        addSimDisplay(0, 0, 64, 32, true);
        WgcSource source(kPrimary, machine);
        LogCapture log;
        ASSERT_TRUE(source.start());
        EXPECT_EQ(log.lines(LogStream::output), Lines{kWgcStarted});
        const sim::CaptureSessionSettings set = sim::lastCaptureSessionSettings();
        EXPECT_EQ(set.cursorCapture, 0);
        EXPECT_EQ(set.borderRequired, 0);
        EXPECT_EQ(set.dirtyRegionMode, 0); // ReportOnly
        WgcFrames frames;
        // The first frame is there at once.
        EXPECT_EQ(frames.grab(source), 1);
        // Nothing new composed: no frame.
        EXPECT_EQ(frames.grab(source), 0);
        EXPECT_FALSE(frames.called);
        uint8_t value = 0x10;
        for (const Case& test : cases) {
            SCOPED_TRACE(test.name);
            // Each case gets a value of its own, 0x11 to 0x14, so pixels left over from an earlier
            // frame cannot pass the comparison.
            const std::vector<uint8_t> pixels = presentedDesktop(++value);
            sim::scriptCaptureFrame(kWgcDisplay, {.dirty = test.regions});
            EXPECT_EQ(frames.grab(source), 1);
            EXPECT_EQ(frames.frame.width, 64);
            EXPECT_EQ(frames.frame.height, 32);
            // An empty list is still valid damage: it means that everything may have changed, and
            // wholeFrame says so. Missing damage information is a different state, with
            // damageValid false.
            EXPECT_TRUE(frames.frame.damageValid);
            EXPECT_EQ(frames.frame.wholeFrame, test.dirty.empty());
            EXPECT_EQ(frames.frame.dirty, test.dirty);
            EXPECT_EQ(frames.frame.pixels, pixels);
            EXPECT_EQ(sim::captureFramesOpen(), 0u);
        }
        // A frame the callback refuses is closed as well.
        presentedDesktop(0x77);
        // A refused frame gives 0, just as no frame does; the called flag tells the two apart.
        EXPECT_EQ(frames.grab(source, false), 0);
        EXPECT_TRUE(frames.called);
        EXPECT_EQ(sim::captureFramesOpen(), 0u);
    });
}

TEST(WgcSourceTest, WithoutTheRegionsOfTheCompositorFramesCarryNoDamage)
{
    struct Row
    {
        const char* name;
        std::function<void()> arrange;
        const char* started;
    };
    // In the first row the session takes the setting, so the start still announces damage and only
    // the frames turn out to lack it. In the second the missing setter is noticed at the start,
    // and the line does not mention damage.
    const Row rows[] = {
        {"FrameWithoutRegions", [] { sim::removeFrameDirtyRegions(); }, kWgcStarted.c_str()},
        {"SessionWithoutTheSetter",
         [] { sim::removeCaptureSessionSetter(sim::CaptureSessionSetter::DirtyRegionMode); },
         "capturing 64x32 at 0,0 through Windows.Graphics.Capture"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        runInFreshProcess([&row] {
            addSimDisplay(0, 0, 64, 32, true);
            row.arrange();
            // The pointer and border setters may be missing too: the capture goes on.
            sim::removeCaptureSessionSetter(sim::CaptureSessionSetter::CursorCapture);
            sim::removeCaptureSessionSetter(sim::CaptureSessionSetter::Border);
            WgcSource source(kPrimary, machine);
            LogCapture log;
            ASSERT_TRUE(source.start());
            EXPECT_EQ(log.lines(LogStream::output), Lines{row.started});
            WgcFrames frames;
            // A region is scripted on purpose, to show that it is not passed on. The frame must
            // not claim to be wholly damaged either: its damage is simply unknown.
            sim::scriptCaptureFrame(kWgcDisplay, {.dirty = {{1, 1, 4, 4}}});
            EXPECT_EQ(frames.grab(source), 1);
            EXPECT_FALSE(frames.frame.damageValid);
            EXPECT_FALSE(frames.frame.wholeFrame);
            EXPECT_TRUE(frames.frame.dirty.empty());
            EXPECT_EQ(sim::captureFramesOpen(), 0u);
        });
    }
}

TEST(WgcSourceTest, ANewResolutionRemakesThePoolAndCostsOneFrame)
{
    runInFreshProcess([] {
        addSimDisplay(0, 0, 64, 32, true);
        WgcSource source(kPrimary, machine);
        LogCapture log;
        ASSERT_TRUE(source.start());
        WgcFrames frames;
        EXPECT_EQ(frames.grab(source), 1);
        // The first frame of the new size comes through a pool made for 64x32. The grab closes it
        // without handing it over and remakes the pool, so the callback does not run.
        sim::scriptCaptureFrame(kWgcDisplay, {.width = 40, .height = 20, .dirty = {}});
        EXPECT_EQ(frames.grab(source), 0);
        EXPECT_FALSE(frames.called);
        EXPECT_EQ(sim::capturePoolsRecreated(), 1u);
        EXPECT_EQ(sim::captureFramesOpen(), 0u);
        // The pool now fits, so the second frame of this size is handed over and the count of
        // remakes stays at 1.
        sim::scriptCaptureFrame(kWgcDisplay, {.width = 40, .height = 20, .dirty = {}});
        EXPECT_EQ(frames.grab(source), 1);
        EXPECT_EQ(frames.frame.width, 40);
        EXPECT_EQ(frames.frame.height, 20);
        int32_t width = 0;
        int32_t height = 0;
        source.size(width, height);
        EXPECT_EQ(width, 40);
        EXPECT_EQ(height, 20);
        EXPECT_EQ(sim::capturePoolsRecreated(), 1u);
    });
}

TEST(WgcSourceTest, ADisplayChangeRestartsOnTheOtherMonitor)
{
    runInFreshProcess([] {
        addSimDisplay(0, 0, 64, 32, true);
        addSimDisplay(64, 0, 48, 24, false);
        // This test moves the capture, so it needs a target of its own in place of the constant
        // kPrimary.
        SharedCaptureTarget target;
        WgcSource source(target, machine);
        LogCapture log;
        ASSERT_TRUE(source.start());
        EXPECT_FALSE(source.displayChanged());
        target.set({.primary = false, .index = 1, .device = u"\\\\.\\DISPLAY2"});
        EXPECT_TRUE(source.displayChanged());
        // The call that reports a change also uses it up, so asking again without a new target
        // gives false.
        EXPECT_FALSE(source.displayChanged());
        EXPECT_EQ(log.lines(LogStream::output),
                  (Lines{kWgcStarted, "display changed: 48x24 at 64,0",
                         "capturing 48x24 at 64,0 through Windows.Graphics.Capture,"
                         " with damage from the compositor"}));
        // The second display begins at 64 and is 48 wide, so its right edge is 64 + 48 = 112.
        const RECT rect = source.rect();
        EXPECT_EQ(rect.left, 64);
        EXPECT_EQ(rect.right, 112);
        WgcFrames frames;
        EXPECT_EQ(frames.grab(source), 1);
        EXPECT_EQ(frames.frame.width, 48);

        // Back to the first one, whose start fails: still a change, and the next grab starts.
        target.set({});
        // Only the next creation fails. The restart inside displayChanged() meets it and leaves no
        // device, while the grab after it succeeds without the test passing a second first: this
        // failure does not hold back the next try.
        sim::failNext("D3D11CreateDevice", ERROR_GEN_FAILURE);
        EXPECT_TRUE(source.displayChanged());
        EXPECT_EQ(source.device(), nullptr);
        EXPECT_EQ(frames.grab(source), 1);
        EXPECT_EQ(frames.frame.width, 64);
    });
}

TEST(WgcSourceTest, AStoppedCaptureTriesToStartOnceASecondAndTellsACauseOnce)
{
    runInFreshProcess([] {
        addSimDisplay(0, 0, 64, 32, true);
        // Asked ahead, so that the probe's own runtime calls are not counted with those of the
        // turns.
        ASSERT_TRUE(wgcSupported());
        WgcSource source(kPrimary, machine);
        WgcFrames frames;
        LogCapture log;
        // Turns within a second try to start once: enter the runtime's apartment and leave it.
        unsigned runtimeCalls = sim::runtimeCalls();
        // Twenty grabs may add exactly two runtime calls, the pair of a single try; a try on every
        // turn would add 40. Each batch expects a try to be due when it begins, and takes over the
        // count for the next one.
        const auto grabTurns = [&] {
            for (int turn = 0; turn < 20; ++turn)
                EXPECT_EQ(frames.grab(source), 0);
            EXPECT_EQ(sim::runtimeCalls(), runtimeCalls + 2);
            runtimeCalls = sim::runtimeCalls();
        };
        const std::string noDevice = "D3D11CreateDevice failed: 0x8007001f";
        const std::string notPresented = "could not present the D3D device to the Windows Runtime";

        // Unlike failNext this stays in force until failNoMore, so the try of the next second
        // fails for the same cause and has nothing new to tell.
        sim::failEvery("D3D11CreateDevice", ERROR_GEN_FAILURE);
        grabTurns();
        EXPECT_EQ(log.lines(LogStream::error), Lines{noDevice});
        passSimulatedSeconds(1);
        grabTurns();
        EXPECT_EQ(log.lines(LogStream::error), Lines{noDevice});

        // Another cause is news.
        sim::failNoMore("D3D11CreateDevice");
        sim::failEvery("CreateDirect3D11DeviceFromDXGIDevice", ERROR_GEN_FAILURE);
        passSimulatedSeconds(1);
        grabTurns();
        EXPECT_EQ(log.lines(LogStream::error), (Lines{noDevice, notPresented}));

        // It starts again, and after that the first cause is news again.
        sim::failNoMore("CreateDirect3D11DeviceFromDXGIDevice");
        passSimulatedSeconds(1);
        EXPECT_EQ(frames.grab(source), 1);
        EXPECT_EQ(log.lines(LogStream::output), Lines{kWgcStarted});
        source.stop();
        sim::failEvery("D3D11CreateDevice", ERROR_GEN_FAILURE);
        passSimulatedSeconds(1);
        // The successful start and the stop made runtime calls of their own, so the count is read
        // afresh before the next batch.
        runtimeCalls = sim::runtimeCalls();
        grabTurns();
        EXPECT_EQ(log.lines(LogStream::error), (Lines{noDevice, notPresented, noDevice}));
        expectRuntimeReleased();
    });
}

TEST(WgcSourceTest, AStartOnTheCaptureThreadStoppedOnTheMainThreadLeavesNoApartmentBehind)
{
    runInFreshProcess([] {
        addSimDisplay(0, 0, 64, 32, true);
        WgcSource source(kPrimary, machine);
        WgcFrames frames;
        // Declared after the source and the frames, so its thread is joined before the objects its
        // jobs refer to are destroyed.
        JobThread capture;
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            // Makes a start due in each round; without it the grab would fall within the second
            // after the previous start.
            passSimulatedSeconds(1);
            capture.run([&] {
                EXPECT_EQ(frames.grab(source), 1);
                // Also 1 in the later rounds, because the entry owed from the round before is left
                // before a new one is made. Otherwise the second round would read 2.
                EXPECT_EQ(sim::runtimeApartments(), 1);
            });
            // Stopped on the test's thread, which entered nothing. Its count has to stay at 0, and
            // the capture thread's entry waits for that thread's next grab.
            source.stop();
            EXPECT_EQ(sim::runtimeApartments(), 0);
        }
        // Within the second the grab starts nothing, and leaves what the thread entered.
        capture.run([&] {
            EXPECT_EQ(frames.grab(source), 0);
            EXPECT_EQ(sim::runtimeApartments(), 0);
        });
    });
}

TEST(WgcSourceTest, WhenItCannotStartTheCaptureGivesUpAfterThreeTriesWithoutGdi)
{
    runInFreshProcess([] {
        // Set before the clock below is made. The capture gets that clock and not the shared one,
        // which already existed.
        sim::setClockFactor(100);
        addSimDisplay(0, 0, 64, 32, true);
        sim::setCaptureSupported(false);
        LogCapture log;
        MachineClock clock;
        // Naming Wgc as the backend leaves no fallback: each of the three tries logs the same
        // line, and a single error ends them.
        WinCapture capture({.captureBackend = CaptureBackend::Wgc}, kPrimary, clock);
        EXPECT_FALSE(capture.start());
        const std::string asked = "capturing through Windows.Graphics.Capture, as asked";
        EXPECT_EQ(log.lines(LogStream::output), (Lines{asked, asked, asked}));
        EXPECT_EQ(log.lines(LogStream::error), Lines{"no way to capture this screen"});
        // Read while the capture still exists, so a GDI object that it held would be counted.
        EXPECT_EQ(sim::liveGdiObjects(), 0u);
    });
}

} // namespace
} // namespace Vonari

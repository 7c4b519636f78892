/*
 * Runs a Server whose display policy, capture plugin, clients and clocks are played by the test,
 * and checks how a display request turns into trace lines, published states and a capture of the
 * right display. A request passes from applyDisplayIntent() to the fake policy, the policy's
 * target becomes the shared capture target, and the capture is rebuilt when that is another
 * display. The fixture's startServer() must run before clients connect or requests are applied.
 * Tests then compare the printed lines, the published states and the target stored in the plugin.
 */
#include "support/FakeCapture.h"
#include "support/FakeDisplay.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/MemoryClient.h"
#include "support/MemoryLinkListener.h"
#include "support/ManualClock.h"
#include "support/WaitUntil.h"

#include "base/TimeUnits.h"
#include "core/CaptureLock.h"
#include "core/CaptureTarget.h"
#include "core/CaptureWatchdog.h"
#include "core/IProtocol.h"
#include "core/Server.h"
#include "core/SharedCaptureTarget.h"
#include "links/LaneServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// The tray's display intent carried out against a display policy the test plays, and the
// capture that follows the display being shown. Every stage of an intent is a trace line for
// the tray's debug window; the lines and their order are what the tray relies on.

namespace Vonari {
namespace {

// Real time allowed for session threads and events; it is a limit, and a wait ends as soon as its
// condition holds.
constexpr int kIntentPatienceMs = 10000;

const CaptureTarget kPrimary{};
// The display the fake policy shows when it extends the desktop; the expected lines name it
// DISPLAY9.
const CaptureTarget& kDisplay9 = FakeDisplay::kExtendedTarget;

// A capture plugin that remembers the display it was built for.
class TargetCapture final : public FakeCapture
{
public:
    explicit TargetCapture(CaptureTarget target) : target(std::move(target)) {}
    // Fixed when the plugin is built, so it tells which display this capture was made for even if
    // the shared target has moved on.
    const CaptureTarget target;
};

// The defaults match the trace constants below: 1584x1184, mirrored, from the tray. The cases use
// id 7 for the request under test and 6 for the one before it.
DisplayRequest intent(uint64_t id, bool enabled, int32_t width = 1584, int32_t height = 1184,
                      bool mirror = true, const char* origin = "tray")
{
    DisplayRequest request;
    request.requestId = id;
    request.origin = origin;
    request.enabled = enabled;
    request.width = width;
    request.height = height;
    request.mirror = mirror;
    return request;
}

// The lines the display code prints, in order, with each trace's time put as "T"; whatever a
// session thread prints meanwhile is left out.
std::vector<std::string> displayLines(const std::string& out)
{
    // Only lines that begin with one of these are compared. A raw line end inside a traced value
    // would cut the trace line short, and the exact comparison would then fail.
    static const QRegularExpression ours(QStringLiteral(
        "^(DISPLAY_TRACE:|\\[Server\\] |restarting capture|capture restarted|"
        "this PC has no)"));
    static const QRegularExpression time(QStringLiteral("^DISPLAY_TRACE:\\d+\\|"));
    std::vector<std::string> lines;
    for (QString line : QString::fromStdString(out).split(QLatin1Char('\n'))) {
        if (!ours.match(line).hasMatch())
            continue;
        // The time differs on each run; traceTimes() picks it out for a separate check.
        line.replace(time, QStringLiteral("DISPLAY_TRACE:T|"));
        lines.push_back(line.toStdString());
    }
    return lines;
}

// The times of the trace lines in out, in milliseconds since 1970.
std::vector<int64_t> traceTimes(const std::string& out)
{
    // Without the multiline option the caret would match at the start of the whole output only,
    // and later traces would be missed.
    static const QRegularExpression time(QStringLiteral("^DISPLAY_TRACE:(\\d+)\\|"),
                                         QRegularExpression::MultilineOption);
    std::vector<int64_t> times;
    auto matches = time.globalMatch(QString::fromStdString(out));
    while (matches.hasNext())
        times.push_back(matches.next().captured(1).toLongLong());
    return times;
}

class ServerDisplayIntent : public testing::Test
{
protected:
    // The server still publishes while it is destroyed, and the callback writes to published,
    // which is declared after server and would be destroyed before it. Resetting the server here,
    // with the clients already gone, keeps that vector alive for those last calls.
    ~ServerDisplayIntent() override
    {
        clients.clear();
        server.reset();
    }

    void startServer()
    {
        ServerPlatform platform;
        platform.createCapture =
            [this](const SharedCaptureTarget& target) -> std::unique_ptr<SysCapture> {
                // Each planned failure uses up one count and is not recorded in builtFor.
                if (failingBuilds > 0) {
                    --failingBuilds;
                    return nullptr;
                }
                // Recorded at build time, so the list gives the order of displays captured, the
                // one for start() first.
                builtFor.push_back(target.current());
                return std::make_unique<TargetCapture>(builtFor.back());
            };
        platform.createDisplay = displays.factory();
        server = std::make_unique<Server>(platform, ServerSettings{}, lanes, Server::kDefaultPort,
                                          serverClock);
        // The server owns the listener once it is added; the raw pointer is kept to connect
        // clients.
        listener = new MemoryLinkListener;
        server->addListener(listener);
        // The callback below is connected after start(), so published holds nothing from starting
        // up.
        ASSERT_TRUE(server->start());
        // The server is gone from its pointer while it is being destroyed, and still publishes.
        QObject::connect(server.get(), &Server::displayStateChanged,
                         [this, publisher = server.get()] {
                             published.push_back(publisher->publishedDisplayState());
                         });
    }

    // A client through its setup; its session runs its frame loop when this returns.
    MemoryPeer connectClient()
    {
        MemoryPeer peer = listener->connectClient();
        auto client = std::make_unique<MemoryClient>(peer);
        EXPECT_TRUE(client->greet());
        client->setEncodings({0});
        client->requestUpdate(false);
        clients.push_back(std::move(client));
        // Each session is asked to run a callback, and the wait ends when all of them have. The
        // counter is shared because a callback may still run after a timed out wait has returned.
        auto turns = std::make_shared<std::atomic<int>>(0);
        const int expected = server->sessionCount();
        server->forEachSession([turns](IProtocol*) { turns->fetch_add(1); });
        EXPECT_TRUE(waitUntil([&] { return turns->load() == expected; }, kIntentPatienceMs));
        return peer;
    }

    CaptureTarget capturedDisplay()
    {
        // Session threads may be using the plugin, so it is read under the lock.
        CaptureLock capture(server->pump());
        auto* plugin = dynamic_cast<TargetCapture*>(capture.capture());
        // Index -1 and the name none match no target used here, so a missing plugin fails the
        // comparison.
        return plugin ? plugin->target : CaptureTarget{false, -1, u"none"};
    }

    // The server's: its capture restarts' pauses pass, and the rest of its time moves when
    // the test moves it.
    ManualClock serverClock{ManualClock::Pauses::Pass};
    LaneServer lanes{Clock::steady()};
    ManualClock displayClock; // the display policy's
    FakeDisplayFactory displays{displayClock};
    int failingBuilds = 0;
    std::vector<CaptureTarget> builtFor;
    // Declared after the clocks, lanes and display factory it works with, so it is destroyed
    // before them.
    std::unique_ptr<Server> server;
    MemoryLinkListener* listener = nullptr; // the server's
    std::vector<std::unique_ptr<MemoryClient>> clients;
    std::vector<DisplayState> published;
};

// Missing means the factory gives no policy but a reason; WontStart means the policy's start
// fails. Both make the request fail with the same trace, but Missing also prints its reason.
enum class Backend { Available, Missing, WontStart };

struct IntentCase
{
    const char* name;
    bool client;
    Backend backend;
    // What the policy does with the request under test; a preceding request is carried out with
    // Applied whatever this says.
    FakeDisplay::Outcome outcome;
    std::optional<DisplayRequest> before; // applied first, unobserved
    DisplayRequest request;
    // The return value expected from applyDisplayIntent(), which is true for a stored intent as
    // well.
    bool applied;
    std::vector<std::string> lines;
    // Settled, enabled of each published state.
    std::vector<std::pair<bool, bool>> published;
    CaptureTarget captured;
};

using Outcome = FakeDisplay::Outcome;

const std::string kDesiredExtended =
    "DISPLAY_TRACE:T|7|server|desired|origin=tray,enabled=1,mode=1920x1080,hidpi=0,mirror=0";
const std::string kDesiredEnabled =
    "DISPLAY_TRACE:T|7|server|desired|origin=tray,enabled=1,mode=1584x1184,hidpi=0,mirror=1";
// A failure traces the state the policy reports, here off with no size, and not the one requested.
const std::string kFailedUnchanged =
    "DISPLAY_TRACE:T|7|server|failed|origin=tray,enabled=0,mode=0x0,mirror=0";
const std::string kFailedNoBackend =
    "DISPLAY_TRACE:T|7|server|failed|origin=tray,backend unavailable";

// A request that reaches the policy publishes twice: unsettled with the old enabled flag, then
// settled with the outcome, so a first enable gives {false, false}, {true, true}. One that ends
// before that, stored, already off or without a backend, publishes once. The strings and targets
// used here are initialised in file order and have to stay above the table.
const std::vector<IntentCase> kIntentCases = {
    {"EnableExtendingMovesTheCaptureToTheNewDisplay", true, Backend::Available, Outcome::Applied,
     std::nullopt, intent(7, true, 1920, 1080, false), true,
     {kDesiredExtended, "[Server] capture switch: primary -> \\\\.\\DISPLAY9",
      "restarting capture for display switch...", "capture restarted for \\\\.\\DISPLAY9",
      "DISPLAY_TRACE:T|7|server|settled|origin=tray,enabled=1,mode=1920x1080,mirror=0"},
     {{false, false}, {true, true}}, kDisplay9},
    {"EnableMirroredKeepsCapturingThePrimary", true, Backend::Available, Outcome::Applied,
     std::nullopt, intent(7, true, 1584, 1184, true, ""), true,
     {"DISPLAY_TRACE:T|7|server|desired|origin=unknown,enabled=1,mode=1584x1184,hidpi=0,mirror=1",
      "DISPLAY_TRACE:T|7|server|settled|origin=unknown,enabled=1,mode=1584x1184,mirror=1"},
     {{false, false}, {true, true}}, kPrimary},
    // The origin comes decoded from the tray's command: its line ends stay inside the trace.
    {"AnOriginHoldingLineEndsStaysInItsTraceLine", true, Backend::Available, Outcome::Applied,
     std::nullopt, intent(7, true, 1584, 1184, true, "menu\nCAP_NEEDED"), true,
     {"DISPLAY_TRACE:T|7|server|desired|origin=menu\\x0aCAP_NEEDED,enabled=1,mode=1584x1184,"
      "hidpi=0,mirror=1",
      "DISPLAY_TRACE:T|7|server|settled|origin=menu\\x0aCAP_NEEDED,enabled=1,mode=1584x1184,"
      "mirror=1"},
     {{false, false}, {true, true}}, kPrimary},
    {"DisableBringsTheCaptureBackToThePrimary", true, Backend::Available, Outcome::Applied,
     intent(6, true, 1920, 1080, false), intent(7, false), true,
     {"DISPLAY_TRACE:T|7|server|desired|origin=tray,enabled=0,mode=1584x1184,hidpi=0,mirror=1",
      "[Server] capture switch: \\\\.\\DISPLAY9 -> primary",
      "restarting capture for display switch...", "capture restarted for primary",
      "DISPLAY_TRACE:T|7|server|settled|origin=tray,enabled=0,mode=0x0,mirror=0"},
     {{false, true}, {true, false}}, kPrimary},
    {"NewSizeOnTheSameDisplayKeepsTheCapture", true, Backend::Available, Outcome::Applied,
     intent(6, true, 1920, 1080, false), intent(7, true, 2560, 1600, false), true,
     {"DISPLAY_TRACE:T|7|server|desired|origin=tray,enabled=1,mode=2560x1600,hidpi=0,mirror=0",
      "DISPLAY_TRACE:T|7|server|settled|origin=tray,enabled=1,mode=2560x1600,mirror=0"},
     {{false, true}, {true, true}}, kDisplay9},
    {"SameIntentTwiceIsAppliedAgainWithoutACaptureSwitch", true, Backend::Available,
     Outcome::Applied, intent(6, true, 1920, 1080, false), intent(7, true, 1920, 1080, false),
     true,
     {kDesiredExtended,
      "DISPLAY_TRACE:T|7|server|settled|origin=tray,enabled=1,mode=1920x1080,mirror=0"},
     {{false, true}, {true, true}}, kDisplay9},
    {"EnabledWithoutClientIsStored", false, Backend::Available, Outcome::Applied, std::nullopt,
     intent(7, true), true,
     {kDesiredEnabled, "[Server] display intent stored (no client connected)",
      "DISPLAY_TRACE:T|7|server|stored|origin=tray,no client connected"},
     {{true, false}}, kPrimary},
    {"DisabledWithoutPolicyNeedsNone", false, Backend::Available, Outcome::Applied,
     std::nullopt, intent(7, false), true,
     {"DISPLAY_TRACE:T|7|server|desired|origin=tray,enabled=0,mode=1584x1184,hidpi=0,mirror=1",
      "DISPLAY_TRACE:T|7|server|settled|origin=tray,already disabled"},
     {{true, false}}, kPrimary},
    {"BackendMissingSaysWhy", true, Backend::Missing, Outcome::Applied, std::nullopt,
     intent(7, true), false,
     {kDesiredEnabled, "this PC has no driver for a virtual monitor", kFailedNoBackend},
     {{true, false}}, kPrimary},
    {"BackendThatWillNotStart", true, Backend::WontStart, Outcome::Applied, std::nullopt,
     intent(7, true), false, {kDesiredEnabled, kFailedNoBackend}, {{true, false}}, kPrimary},
    {"ApplyRefusedShowsWhatThePolicyReports", true, Backend::Available, Outcome::Refused,
     std::nullopt, intent(7, true), false, {kDesiredEnabled, kFailedUnchanged},
     {{false, false}, {true, false}}, kPrimary},
    {"ApplyTimingOutFailsAtTheLimit", true, Backend::Available, Outcome::Hangs, std::nullopt,
     intent(7, true), false, {kDesiredEnabled, kFailedUnchanged},
     {{false, false}, {true, false}}, kPrimary},
};

void PrintTo(const IntentCase& c, std::ostream* out)
{
    *out << c.name;
}

class DisplayIntentCase : public ServerDisplayIntent, public testing::WithParamInterface<IntentCase>
{
};

// Each case checks the return value, printed lines, published states, stored request and captured
// display together, so a change in one stage shows up even when the end result is right.
TEST_P(DisplayIntentCase, TracesEachStageInOrder)
{
    const IntentCase& c = GetParam();
    displays.script.starts = c.backend != Backend::WontStart;
    // A preceding request has to succeed, so the outcome under test is set after it.
    displays.script.outcome = c.before ? Outcome::Applied : c.outcome;
    if (c.backend == Backend::Missing)
        displays.unavailable = "this PC has no driver for a virtual monitor";
    startServer();
    if (c.client)
        connectClient();
    if (c.before) {
        ASSERT_TRUE(server->applyDisplayIntent(*c.before));
    }
    if (c.before)
        displays.made()->setOutcome(c.outcome);
    // Drops what the start and the preceding request published; every state recorded from here on
    // must carry id 7.
    published.clear();

    // Only a hung policy needs its clock moved: to just short of the limit, where apply must
    // still be waiting, then onto it.
    std::atomic<bool> returned = false;
    std::atomic<bool> waitedToTheLimit = false;
    std::thread clockHand;
    if (c.outcome == Outcome::Hangs) {
        // The request blocks this thread until the limit, so another one moves the clock. If
        // settle() fails the thread gives up and waitedToTheLimit stays false.
        clockHand = std::thread([&] {
            if (!displayClock.settle())
                return;
            displayClock.advance(FakeDisplay::kApplyLimitNs - 1);
            if (!displayClock.settle())
                return;
            // One nanosecond short of the limit the request must not have returned; a policy that
            // gave up early leaves this false.
            waitedToTheLimit = !returned;
            displayClock.advance(1);
        });
    }
    const int64_t clockBefore = displayClock.nowNs();
    // Wall clock readings around the call bracket each trace time.
    const int64_t msBefore = QDateTime::currentMSecsSinceEpoch();
    LogCapture console;
    const bool applied = server->applyDisplayIntent(c.request);
    returned = true;
    const std::string out = console.output();
    const int64_t msAfter = QDateTime::currentMSecsSinceEpoch();
    if (clockHand.joinable())
        clockHand.join();

    EXPECT_EQ(applied, c.applied);
    EXPECT_EQ(displayLines(out), c.lines) << out;
    for (const int64_t ms : traceTimes(out)) {
        EXPECT_GE(ms, msBefore);
        EXPECT_LE(ms, msAfter);
    }
    std::vector<std::pair<bool, bool>> states;
    for (const DisplayState& state : published) {
        EXPECT_EQ(state.requestId, 7u);
        states.emplace_back(state.settled, state.enabled);
    }
    EXPECT_EQ(states, c.published);
    EXPECT_TRUE(server->publishedDisplayState().settled);
    // The request is kept as the intent even when carrying it out failed.
    EXPECT_EQ(server->displayIntent(), c.request);
    EXPECT_EQ(capturedDisplay(), c.captured);
    if (!c.client && !c.before) {
        EXPECT_EQ(displays.requests(), 0) << "a stored or idle intent needs no display policy";
    }
    if (c.outcome == Outcome::Hangs) {
        EXPECT_TRUE(waitedToTheLimit);
        EXPECT_EQ(displayClock.nowNs() - clockBefore, FakeDisplay::kApplyLimitNs);
    }
    // Cases without a capture restart leave the list empty and pass here.
    for (const std::chrono::nanoseconds pause : serverClock.pauses())
        EXPECT_EQ(pause, CaptureWatchdog::kRestartPause);
}

// googletest allows letters, digits and underscores in these names and requires them to be unique,
// which is why the case names hold no spaces.
INSTANTIATE_TEST_SUITE_P(Server, DisplayIntentCase, testing::ValuesIn(kIntentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The display policy changes the desktop on its own: every poll that hears of it moves the
// capture to the display the policy names, unless that display is the one captured already.
// Two primaries are the same display whatever else they say; two others only with the same
// index and device name.
struct Underneath
{
    const char* what;
    bool enabled;
    bool mirror;
    CaptureTarget target;
    // Empty when the poll should hear nothing; the step then makes the policy publish no state.
    std::vector<std::string> lines;
    CaptureTarget captured;
};

TEST_F(ServerDisplayIntent, PollFollowsTheDisplayShownAndRestartsOnlyForAnotherOne)
{
    startServer();
    // The policy is made here without a request, so made() has something to return.
    ASSERT_TRUE(server->ensureDisplayBackend());
    FakeDisplay& display = *displays.made();
    const CaptureTarget display4{false, 4, u"\\\\.\\DISPLAY4"};
    const CaptureTarget unnamed{false, 2, u""};
    const std::string changed = "[Server] display state changed underneath us: ";
    // Each step starts from what the one before left behind, so their order matters. Another index
    // or name counts as another display, while a mode change or a move from one primary to another
    // prints the state change alone.
    const Underneath steps[] = {
        {"extended onto a display", true, false, display4,
         {changed + "enabled=1 mirror=0 virtual=2147488125 target=4097",
          "[Server] capture switch: primary -> \\\\.\\DISPLAY4",
          "restarting capture for display switch...", "capture restarted for \\\\.\\DISPLAY4"},
         display4},
        {"same display, other mode", true, true, display4,
         {changed + "enabled=1 mirror=1 virtual=2147488125 target=4097"}, display4},
        {"another index of the same device", true, false, {false, 5, u"\\\\.\\DISPLAY4"},
         {changed + "enabled=1 mirror=0 virtual=2147488125 target=4097",
          "[Server] capture switch: \\\\.\\DISPLAY4 -> \\\\.\\DISPLAY4",
          "restarting capture for display switch...", "capture restarted for \\\\.\\DISPLAY4"},
         {false, 5, u"\\\\.\\DISPLAY4"}},
        {"a display without a name", true, false, unnamed,
         {changed + "enabled=1 mirror=0 virtual=2147488125 target=4097",
          "[Server] capture switch: \\\\.\\DISPLAY4 -> display 2",
          "restarting capture for display switch...", "capture restarted for display 2"},
         unnamed},
        {"the primary under another name", true, true, {true, 3, u"\\\\.\\DISPLAY1"},
         {changed + "enabled=1 mirror=1 virtual=2147488125 target=4097",
          "[Server] capture switch: display 2 -> primary",
          "restarting capture for display switch...", "capture restarted for primary"},
         {true, 3, u"\\\\.\\DISPLAY1"}},
        {"switched off, the plain primary", false, false, kPrimary,
         {changed + "enabled=0 mirror=0 virtual=0 target=0"}, {true, 3, u"\\\\.\\DISPLAY1"}},
        {"nothing new", false, false, kPrimary, {}, {true, 3, u"\\\\.\\DISPLAY1"}},
    };

    // Each state its own width: the policy reports only a state that changed.
    int32_t width = 1920;
    for (const Underneath& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.lines.size() > 0) {
            DisplayState state;
            // A disabled state stays at its defaults, which print as zeros, and goes out with the
            // plain primary as its target.
            if (step.enabled) {
                state.enabled = true;
                state.mirror = step.mirror;
                state.width = width++;
                state.height = 1080;
                // Printed in decimal: 0x8000117D is 2147488125 and 0x1001 is 4097.
                state.targetId = 0x8000117D;
                state.primaryTargetId = 0x1001;
            }
            display.publish(state, step.enabled ? step.target : kPrimary);
        }
        published.clear();
        LogCapture console;
        // One update polls the policy, and its published state and capture can be checked as soon
        // as it returns.
        server->onUpdate();
        const std::string out = console.output();
        EXPECT_EQ(displayLines(out), step.lines) << out;
        EXPECT_EQ(published.size(), step.lines.empty() ? 0u : 1u);
        // The shared target and the built plugin must agree; when the switch is skipped both keep
        // the earlier target, such as index 3 after the plain primary is named.
        EXPECT_EQ(server->captureTarget().current(), step.captured);
        EXPECT_EQ(capturedDisplay(), step.captured);
    }
    // DISPLAY4, its second index, the unnamed display and the named primary make the other four
    // builds.
    EXPECT_EQ(builtFor.size(), 5u) << "start, then one build for each other display";
}

// A display switch whose capture cannot be rebuilt leaves the server without a plugin; the
// watchdog's ticks try again, and the plugin they build is for the display switched to.
TEST_F(ServerDisplayIntent, WatchdogRebuildsTheCaptureForTheDisplaySwitchedTo)
{
    startServer();
    connectClient();
    // Set after start(), which needs a plugin of its own. The first failure falls in the display
    // switch, the second in the first tick, and the second tick builds.
    failingBuilds = 2;
    LogCapture console;
    // The intent succeeds although the capture could not follow; the new target is kept for the
    // ticks to use.
    ASSERT_TRUE(server->applyDisplayIntent(intent(7, true, 1920, 1080, false)));
    EXPECT_FALSE(server->pump().hasPlugin());
    server->onCheckRestart();
    EXPECT_FALSE(server->pump().hasPlugin());
    server->onCheckRestart();
    const std::string out = console.output();
    const std::string err = console.errors();

    EXPECT_THAT(err, testing::HasSubstr("failed to restart capture - will retry on the next "
                                        "tick\ncannot create capture plugin - will try again\n"));
    // With no plugin, the size before the restart counts as 0x0.
    EXPECT_THAT(out, testing::HasSubstr("\ncapture plugin is missing - trying to build one\n"
                                        "creating capture plugin\n"
                                        "restarted!\n"
                                        "resolution changed during restart: 0x0 -> 1584x1184\n"
                                        "\n"));
    EXPECT_EQ(capturedDisplay(), kDisplay9);
    // Just the switch paused; the ticks build without a pause.
    EXPECT_EQ(serverClock.pauses(),
              std::vector<std::chrono::nanoseconds>{CaptureWatchdog::kRestartPause});

    LogCapture afterwards;
    server->onCheckRestart();
    EXPECT_EQ(afterwards.output(), "") << "a tick with a plugin does nothing";
}

// Two servers in one process: the display one of them follows is its own, and the other's
// captures still follow the primary.
TEST_F(ServerDisplayIntent, AnotherServerKeepsItsOwnCaptureTarget)
{
    startServer();
    connectClient();
    ASSERT_TRUE(server->applyDisplayIntent(intent(7, true, 1920, 1080, false)));
    ASSERT_EQ(capturedDisplay(), kDisplay9);

    // Declared before the other server, whose capture factory writes to it, so it outlives that
    // server.
    std::vector<CaptureTarget> otherBuiltFor;
    ServerPlatform platform;
    platform.createCapture = [&](const SharedCaptureTarget& target) {
        otherBuiltFor.push_back(target.current());
        return std::make_unique<TargetCapture>(otherBuiltFor.back());
    };
    LaneServer otherLanes{serverClock};
    LogCapture console;
    Server other(platform, ServerSettings{}, otherLanes, Server::kDefaultPort, serverClock);
    other.addListener(new MemoryLinkListener);
    ASSERT_TRUE(other.start());
    // The restart reads the target again, so a target shared between the servers would show up as
    // DISPLAY9 in the second build.
    other.restartCapture();
    EXPECT_EQ(otherBuiltFor, (std::vector<CaptureTarget>{kPrimary, kPrimary}));
    EXPECT_EQ(capturedDisplay(), kDisplay9);
}

// A client that never says how it holds the panel gets the stored intent a second after its
// setup, not before; the fallback's trace comes before the intent's own.
TEST_F(ServerDisplayIntent, ClientWithoutOrientationGetsTheStoredIntent)
{
    startServer();
    LogCapture console;
    ASSERT_TRUE(server->applyDisplayIntent(intent(7, true, 1920, 1080, false)));
    connectClient();
    const auto fallbackArmed = [&] {
        return serverClock.timerDueIn(DisplayIntent::kOrientationFallback);
    };
    // The clock must not move before the fallback is armed, or the time left would be counted from
    // a later moment and the steps below would miss it.
    ASSERT_TRUE(serveUntil(fallbackArmed, kIntentPatienceMs));
    const auto enabled = [&] { return !published.empty() && published.back().enabled; };
    serverClock.advance(DisplayIntent::kOrientationFallback - std::chrono::milliseconds(1));
    // Gives an early fallback the chance to show itself before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(enabled()) << "fell back early";
    serverClock.advance(std::chrono::milliseconds(1));
    const bool fellBack = serveUntil(enabled, kIntentPatienceMs);
    const std::string out = console.output();
    ASSERT_TRUE(fellBack) << out;

    // The desired trace appears twice: when the intent is stored and when the fallback carries it
    // out.
    const std::vector<std::string> expected = {
        kDesiredExtended,
        "[Server] display intent stored (no client connected)",
        "DISPLAY_TRACE:T|7|server|stored|origin=tray,no client connected",
        "[Server] emit connected(), connectionCount=1",
        "DISPLAY_TRACE:T|7|server|startup-ready|origin=tray,client sent no orientation before "
        "fallback",
        kDesiredExtended,
        "[Server] capture switch: primary -> \\\\.\\DISPLAY9",
        "restarting capture for display switch...",
        "capture restarted for \\\\.\\DISPLAY9",
        "DISPLAY_TRACE:T|7|server|settled|origin=tray,enabled=1,mode=1920x1080,mirror=0",
    };
    EXPECT_EQ(displayLines(out), expected) << out;
    EXPECT_EQ(capturedDisplay(), kDisplay9);
}

// The orientation a client reports goes on to the host, which answers with the intent for it.
TEST_F(ServerDisplayIntent, ReportedOrientationReachesTheHost)
{
    startServer();
    std::vector<bool> portrait;
    QObject::connect(server.get(), &Server::clientOrientationReceived,
                     [&](bool isPortrait) { portrait.push_back(isPortrait); });
    MemoryPeer peer = connectClient();
    // Two messages of two bytes each, the second byte being 1 for portrait and 0 for not. The
    // length is passed because the data ends in a zero byte, which a plain string conversion would
    // drop.
    peer.feed(QByteArray("\xFC\x01\xFC\x00", 4));
    ASSERT_TRUE(serveUntil([&] { return portrait.size() == 2; }, kIntentPatienceMs));
    EXPECT_EQ(portrait, (std::vector<bool>{true, false}));
}

} // namespace
} // namespace Vonari

#include "TrayFixture.h"

#include "app/EngineHost.h"
#include "app/TrayWiring.h"
#include "common/InstanceGuard.h"
#include "common/LaunchOptions.h"
#include "common/SaveTextFile.h"
#include "common/TerminationSignal.h"
#include "debugstore/DebugStore.h"
#include "support/LogCapture.h"
#include "support/ScopedVariable.h"
#include "support/ServerFolder.h"
#include "support/WaitUntil.h"
#include "tray/ManualRelaunchClock.h"

#include <sim/MultimediaTimer.h>

#include <QEvent>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <string>

// The tray's parts wired as the start-up wires them, with the fake server in the host's
// folder: the server's events on the controller, the controller's requests as IPC lines, a
// second copy's requests, the activation reshow, and the one quit sequence.

namespace Vonari {
namespace {

constexpr int kWiringPatienceMs = 20000;

// Counts the quit events that reach the application past the wiring's filter, which, installed
// later, sees them first; it keeps them from the test program's own application.
class PassedQuits final : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Quit)
            return false;
        ++count;
        return true;
    }

    int count = 0;
};

class TrayWiringTest : public TrayFixture
{
protected:
    ~TrayWiringTest() override { QCoreApplication::instance()->removeEventFilter(&passedQuits); }

    // The parts and their wiring; the fake server's script follows the socket's name.
    void wire(const LaunchOptions& options = {}, const QStringList& script = {})
    {
        wiring.reset();
        host.reset();
        build();
        launch = options;
        tray->setLaunchOptions(&launch);
        host = std::make_unique<EngineHost>(folder.path(), clock);
        host->setDebugStore(&debugStore);
        const QString heardPath = heard.filePath(QStringLiteral("heard"));
        host->setArgsBuilder([script, heardPath](const QString& name) {
            return QStringList{QStringLiteral("--ipc"), name, QStringLiteral("--heard"),
                               heardPath, QStringLiteral("--record"), heardPath + QStringLiteral(".record")}
                 + script;
        });
        QCoreApplication::instance()->installEventFilter(&passedQuits);
        wiring.emplace(TrayParts{*QCoreApplication::instance(), *tray, *host, debugStore, guard,
                                 launch, *store});
        nativeCalls().clear();
    }

    // Starts the fake server and waits until it has said its first line over the socket.
    void startConnected(const QStringList& script = {})
    {
        wire({}, QStringList{QStringLiteral("--say"), QStringLiteral("CLIENT_BACKLIGHT 42")}
                     + script);
        host->start();
        ASSERT_TRUE(serveUntil([&] { return tray->backlight() == 42; }, kWiringPatienceMs));
    }

    QStringList fileLines(const QString& suffix) const
    {
        QFile file(heard.filePath(QStringLiteral("heard")) + suffix);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        lines.removeLast();
        return lines;
    }

    // The lines the server heard, each as sent, without its line end.
    QStringList heardLines() const { return fileLines(QString()); }
    QStringList recorded() const { return fileLines(QStringLiteral(".record")); }

    bool serveUntilHeard(qsizetype count)
    {
        return serveUntil([&] { return heardLines().size() >= count; }, kWiringPatienceMs);
    }

    qsizetype outputCount(const std::string& line) const
    {
        return std::ranges::count(log.lines(LogStream::output), line);
    }

    qsizetype callCount(const std::string& call) const
    {
        return std::ranges::count(nativeCalls(), call);
    }

    LogCapture log;
    ServerFolder folder{QStringLiteral(VONARI_FAKE_SERVER)};
    QTemporaryDir heard;
    ManualRelaunchClock clock;
    DebugStore debugStore;
    InstanceGuard guard;
    LaunchOptions launch;
    PassedQuits passedQuits;
    std::unique_ptr<EngineHost> host;
    std::optional<TrayWiring> wiring;
};

struct PhaseCase
{
    const char* line;
    int phase;
    int requirements;
    int expectedPhase;
    int expectedState;
};

TEST_F(TrayWiringTest, ServerEventsMoveTheStateAndTheSetupPhase)
{
    const char* const started = "STARTED\t192.0.2.7\t5901\tdesk\t1\tKV-4";
    const PhaseCase cases[] = {
        {started, Tray::PhaseDirectBusy, 7, Tray::PhaseDirectDone, Tray::Running},
        {started, Tray::PhaseDirectBusy, 3, Tray::PhaseComplete, Tray::Running},
        {started, Tray::PhasePortBusy, 7, Tray::PhasePortDone, Tray::Running},
        {started, Tray::PhasePort, 7, Tray::PhaseComplete, Tray::Running},
        {started, Tray::PhaseCap, 7, Tray::PhaseCap, Tray::Running},
        {"CAP_NEEDED", Tray::PhaseConnecting, 7, Tray::PhaseCap, Tray::WaitingPermission},
        {"CAP_NEEDED", Tray::PhaseNetwork, 7, Tray::PhaseNetwork, Tray::WaitingPermission},
        {"CAP_GRANTED", Tray::PhaseCapBusy, 7, Tray::PhaseCapDone, Tray::Stopped},
        {"CAP_GRANTED", Tray::PhaseConnecting, 7, Tray::PhaseCapDone, Tray::Stopped},
        {"CAP_GRANTED", Tray::PhaseNetworkBusy, 7, Tray::PhaseNetworkBusy, Tray::Stopped},
        {"CAP_WAITING", Tray::PhaseCap, 7, Tray::PhaseCap, Tray::WaitingPermission},
        {"NETWORK_DONE", Tray::PhaseNetworkBusy, 7, Tray::PhaseNetworkDone, Tray::Stopped},
        {"NETWORK_DONE", Tray::PhaseNetwork, 7, Tray::PhaseNetwork, Tray::Stopped},
    };
    for (const PhaseCase& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " in phase " + std::to_string(c.phase));
        wire();
        tray->setState(Tray::Stopped);
        tray->setSetupRequirements(c.requirements);
        tray->setSetupPhase(c.phase);
        host->feedLine(QString::fromLatin1(c.line));
        EXPECT_EQ(tray->setupPhase(), c.expectedPhase);
        EXPECT_EQ(tray->state(), c.expectedState);
        // A setup step never counts as lost permission.
        EXPECT_EQ(outputCount("[tray] permission lost at runtime, re-entering setup"), 0);
    }
}

// The server's standard output is its log, echoed, not its word to the tray: a line there that
// reads as one of the socket's commands moves neither the state nor the setup. The output is
// the server's for a client whose version was "\nCAP_NEEDED\n": as the server wrote it before
// it escaped a client's bytes, which made a line "CAP_NEEDED", and as it writes it now.
TEST_F(TrayWiringTest, ServerOutputReadingAsACommandMovesNothing)
{
    const QString raw = QStringLiteral("client protocol: \nCAP_NEEDED\n    parsed version: 3.8\n");
    const QString escaped =
        QStringLiteral("client protocol: \\x0aCAP_NEEDED\n    parsed version: 3.8\n");
    wire({}, {QStringLiteral("--out"), raw, QStringLiteral("--out"), escaped,
              QStringLiteral("--say"), QStringLiteral("STARTED\t192.0.2.7\t5901\tdesk\t0\tKV-4")});
    tray->setSetupRequirements(7);
    tray->setSetupPhase(Tray::PhaseConnecting);
    const size_t eventsBefore = debugStore.events().size();
    std::vector<int> states;
    QObject::connect(tray.get(), &Tray::stateChanged, [&] { states.push_back(tray->state()); });
    host->start();
    ASSERT_TRUE(serveUntil(
        [&] {
            return tray->state() == Tray::Running && outputCount("    parsed version: 3.8") == 2;
        },
        kWiringPatienceMs))
        << log.output();
    EXPECT_EQ(states, (std::vector<int>{Tray::Starting, Tray::Running}));
    EXPECT_EQ(tray->setupPhase(), Tray::PhaseConnecting);
    // Echoed as any other line, and nothing of it went to the debug store, whose trace holds
    // only the tray's own start.
    EXPECT_EQ(outputCount("CAP_NEEDED"), 1);
    EXPECT_EQ(outputCount("client protocol: \\x0aCAP_NEEDED"), 1);
    EXPECT_EQ(debugStore.events().size(), eventsBefore);
    for (const QString& line : debugStore.trace())
        EXPECT_TRUE(line.contains(QLatin1String("  tray/desired  origin=engine-start,")))
            << line.toStdString();
}

TEST_F(TrayWiringTest, StartedAndBeaconLinesFillTheAddressAndTheBeacon)
{
    wire();
    host->feedLine(QStringLiteral("STARTED\t192.0.2.7\t5901\tdesk\t0\tKV-4"));
    EXPECT_EQ(tray->state(), Tray::Running);
    EXPECT_EQ(tray->realPort(), 5901);
    EXPECT_EQ(tray->beaconHostname(), QStringLiteral("desk"));
    EXPECT_EQ(tray->beaconKind(), QStringLiteral("KV-4"));
    EXPECT_FALSE(tray->beaconSupported());
    host->feedLine(QStringLiteral("BEACON_IP 192.0.2.9"));
    host->feedLine(QStringLiteral("BEACON_SUPPORTED 1"));
    EXPECT_EQ(tray->realIP(), QStringLiteral("192.0.2.9"));
    EXPECT_EQ(tray->realPort(), 5901);
    EXPECT_EQ(tray->beaconHostname(), QStringLiteral("desk"));
    EXPECT_TRUE(tray->beaconSupported());
}

TEST_F(TrayWiringTest, CaptureGrantedWithoutASetupShowsTheToast)
{
    wire();
    host->feedLine(QStringLiteral("CAP_GRANTED"));
    EXPECT_EQ(nativeCalls(),
              std::vector<std::string>{"showToast Screen capture granted 6000"});
}

// Clients come and go: the timer resolution is held from the first to the last, the panel's
// marks follow the reports and all go with the last client.
TEST_F(TrayWiringTest, ClientsHoldTheTimerResolutionAndThePanelMarks)
{
    wire();
    host->feedLine(QStringLiteral("CLIENT_CONNECTED 1"));
    EXPECT_EQ(tray->clients(), 1);
    EXPECT_EQ(sim::multimediaTimer().periodsHeld, std::vector<UINT>{1});
    host->feedLine(QStringLiteral("CLIENT_CONNECTED 2"));
    EXPECT_EQ(sim::multimediaTimer().periodsHeld, std::vector<UINT>{1});

    host->feedLine(QStringLiteral("CLIENT_WARMTH 255"));
    EXPECT_EQ(tray->hasAmbrel(), 1);
    EXPECT_EQ(tray->hasWarmth(), 0);
    host->feedLine(QStringLiteral("CLIENT_WARMTH 40"));
    EXPECT_EQ(tray->hasWarmth(), 1);
    EXPECT_EQ(tray->warmth(), 40);
    host->feedLine(QStringLiteral("CLIENT_BACKLIGHT 70"));
    EXPECT_EQ(tray->backlight(), 70);
    host->feedLine(QStringLiteral("CLIENT_ORIENTATION 1"));
    EXPECT_EQ(tray->portrait(), 1);

    host->feedLine(QStringLiteral("CLIENT_DISCONNECTED 0"));
    EXPECT_EQ(tray->clients(), 0);
    EXPECT_EQ(tray->hasAmbrel(), 0);
    EXPECT_EQ(tray->hasWarmth(), 0);
    EXPECT_EQ(tray->portrait(), 0);
    EXPECT_TRUE(sim::multimediaTimer().periodsHeld.empty());
}

// A server that ends, or is started again, while clients are served takes them with it: what
// they held is let go, the timer resolution as much as the rest.
TEST_F(TrayWiringTest, AServerGoneWithItsClientsLetsGoOfTheTimerResolution)
{
    for (const bool restarting : {false, true}) {
        SCOPED_TRACE(restarting ? "starting" : "stopped");
        wire();
        host->feedLine(QStringLiteral("CLIENT_CONNECTED 1"));
        ASSERT_EQ(sim::multimediaTimer().periodsHeld, std::vector<UINT>{1});
        if (restarting)
            emit host->starting();
        else
            emit host->stopped();
        EXPECT_EQ(tray->clients(), 0);
        EXPECT_TRUE(sim::multimediaTimer().periodsHeld.empty());
    }
}

// The offer to save a client's debug text waits on the user in an event loop of its own: the
// server's lines go on reaching the controller meanwhile, and of the texts that come while it
// waits only the newest is offered next, each older one dropped with one line.
TEST_F(TrayWiringTest, AClientsDebugTextIsOfferedOutsideTheLineReaderAndOnlyTheNewestWaits)
{
    const auto beam = [](const char* text) {
        return QStringLiteral("CLIENT_DEBUG_BEAM ") + QString::fromLatin1(QByteArray(text).toBase64());
    };
    QTemporaryDir saved;
    int offers = 0;
    bool goneWhileOffered = false;
    const auto restoreDialog = qScopeGuard([] { setSaveFileQuestion({}); });
    setSaveFileQuestion([&](const QString&, const QString&, const QString&) {
        if (++offers == 1) {
            for (const char* command : {"NEXT", "NEXT_AGAIN", "GONE"})
                host->send(QString::fromLatin1(command));
            goneWhileOffered = serveUntil([&] { return tray->clients() == 0; }, kWiringPatienceMs);
        }
        return saved.filePath(QStringLiteral("offer%1.txt").arg(offers));
    });
    startConnected({QStringLiteral("--say"), QStringLiteral("CLIENT_CONNECTED 1"),
                    QStringLiteral("--say"), beam("first"),
                    QStringLiteral("--answer"), QStringLiteral("NEXT=") + beam("second"),
                    QStringLiteral("--answer"), QStringLiteral("NEXT_AGAIN=") + beam("third"),
                    QStringLiteral("--answer"), QStringLiteral("GONE=CLIENT_DISCONNECTED 0")});
    ASSERT_TRUE(serveUntil([&] { return offers == 2; }, kWiringPatienceMs));
    EXPECT_TRUE(goneWhileOffered);
    // Nothing more is queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(offers, 2);
    const auto savedText = [&](int offer) {
        QFile file(saved.filePath(QStringLiteral("offer%1.txt").arg(offer)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    };
    EXPECT_EQ(savedText(1), "first");
    EXPECT_EQ(savedText(2), "third");
    EXPECT_EQ(std::ranges::count(log.lines(LogStream::error),
                                 "[tray] a newer debug text from the client came before this one "
                                 "was offered; dropped it"),
              1);
}

TEST_F(TrayWiringTest, APortConflictHoldsTheNoticeOnlyForAnUntouchedLoginStart)
{
    const struct
    {
        qint32 login;
        bool interacted;
        bool held;
    } cases[] = {{0, false, false}, {1, false, true}, {1, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "login " << c.login << " touched " << c.interacted);
        const LogCapture lines;
        LaunchOptions options;
        options.login = c.login;
        options.userInteracted = c.interacted;
        wire(options);
        tray->setState(Tray::Running);
        host->feedLine(QStringLiteral("PORT_CONFLICT 5901"));
        EXPECT_EQ(lines.lines(LogStream::output).front(),
                  "[tray] received PORT_CONFLICT on port 5901");
        EXPECT_EQ(tray->state(), Tray::WaitingPermission);
        EXPECT_EQ(tray->conflictPort(), 5901);
        EXPECT_EQ(lines.hasLine("[tray] port conflict, holding the window until the menu is opened"),
                  c.held);
    }
}

// A server that finds its port held and exits: with the user there to decide, it waits for the
// notice's answer and its exit uses none of the relaunches; the answer starts it again, and a
// crash of that one is relaunched as the first failure in a row. With nobody there, it is
// relaunched, since the holder may go by itself.
TEST_F(TrayWiringTest, AServerRefusedItsPortWaitsForTheUsersAnswer)
{
    const struct
    {
        qint32 login;
        bool relaunched;
    } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "login " << c.login);
        const ScopedVariable refused("VONARI_FAKE_SCRIPT",
                                     "--say \"PORT_CONFLICT 5901\" --exit 1");
        LaunchOptions options;
        options.login = c.login;
        wire(options);
        const LogCapture lines;
        host->start();
        ASSERT_TRUE(serveUntil([&] { return !host->isRunning(); }, kWiringPatienceMs));
        EXPECT_TRUE(tray->hasPortConflict());
        EXPECT_EQ(clock.pending(), c.relaunched ? 1u : 0u);
        EXPECT_EQ(lines.hasLine("[host] abnormal exit, relaunching (1/5)"), c.relaunched);
        EXPECT_EQ(lines.hasLine("[host] not relaunching while the user decides"), !c.relaunched);
    }
    // The user answered six times, and each start met the port held again.
    wire();
    const size_t pendingBefore = clock.pending();
    for (int answer = 0; answer < 6; ++answer) {
        const ScopedVariable refused("VONARI_FAKE_SCRIPT",
                                     "--say \"PORT_CONFLICT 5901\" --exit 1");
        emit tray->reqRetryAfterPortConflict();
        ASSERT_TRUE(serveUntil([&] { return !host->isRunning(); }, kWiringPatienceMs));
    }
    EXPECT_EQ(clock.pending(), pendingBefore);
    const ScopedVariable crashes("VONARI_FAKE_SCRIPT", "--exit 1");
    const LogCapture lines;
    emit tray->reqRetryAfterPortConflict();
    ASSERT_TRUE(serveUntil([&] { return !host->isRunning(); }, kWiringPatienceMs));
    EXPECT_TRUE(lines.hasLine("[host] abnormal exit, relaunching (1/5)"));
    EXPECT_EQ(clock.pending(), pendingBefore + 1);
}

// The capture permission lost while no setup runs: the stored capture bit and the completed
// setup go, and the setup comes back at once, or, for an untouched login start, when the user
// next reaches for the tray.
TEST_F(TrayWiringTest, LostPermissionReentersTheSetupOrDefersIt)
{
    const struct
    {
        qint32 login;
        int completed;
        int expectedCompleted;
    } cases[] = {{0, 7, 6}, {1, -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "login " << c.login);
        LaunchOptions options;
        options.login = c.login;
        wire(options);
        store->write("setup/completedCapabilities", &TrayChoices::setupCompletedCapabilities,
                     c.completed);
        store->setSetupComplete(true);
        host->feedLine(QStringLiteral("CAP_WAITING"));
        // Re-entered at once, the setup has the server starting again.
        EXPECT_EQ(tray->state(), c.login == 0 ? Tray::Starting : Tray::WaitingPermission);
        EXPECT_EQ(store->choices().setupCompletedCapabilities, c.expectedCompleted);
        EXPECT_FALSE(store->choices().setupComplete);
        EXPECT_FALSE(tray->setupNeedsNetwork());
        EXPECT_FALSE(tray->setupNeedsDirect());
        if (c.login == 0) {
            EXPECT_EQ(outputCount("[tray] permission lost at runtime, re-entering setup"), 1);
            EXPECT_EQ(tray->setupPhase(), Tray::PhaseConnecting);
            EXPECT_TRUE(host->isRunning());
        } else {
            EXPECT_EQ(
                outputCount("[tray] permission lost, deferring setup until the user opens the menu"),
                1);
            EXPECT_EQ(tray->setupPhase(), Tray::PhaseNone);
            EXPECT_TRUE(tray->deferredSetup());
            EXPECT_FALSE(host->isRunning());
            // A second copy's "SHOW" is the user reaching for the tray: the setup starts.
            emit guard.showRequested();
            EXPECT_TRUE(launch.userInteracted);
            EXPECT_EQ(tray->setupPhase(), Tray::PhaseConnecting);
            EXPECT_TRUE(host->isRunning());
        }
        EXPECT_EQ(callCount("reshowSetup"), c.login);
        // The server is started again in setup mode.
        ASSERT_TRUE(serveUntil([&] { return !recorded().isEmpty(); }, kWiringPatienceMs));
        host->shutdown();
    }
}

TEST_F(TrayWiringTest, ASecondCopysShowOpensTheMenuOutsideASetup)
{
    wire();
    emit guard.showRequested();
    EXPECT_EQ(nativeCalls(), std::vector<std::string>{"openMenu"});
}

TEST_F(TrayWiringTest, TheControllersRequestsBecomeIpcLines)
{
    startConnected();
    emit tray->reqUsbQuery();
    emit tray->reqBacklight(30);
    emit tray->reqWarmth(60);
    emit tray->reqRescale(1184, 1584);
    emit tray->reqDisplay(true, 1600, 1200, true, false, 150, 7, QStringLiteral("engine-start"));
    emit tray->reqDisplay(false, -1, 0, false, true, -1, 18446744073709551615ULL,
                          QStringLiteral("é?>>"));
    emit tray->reqDisplay(true, 800, 600, false, true, 100, 9, QString());
    emit tray->reqSetupCap();
    emit tray->reqSetupRetryCap();
    emit tray->reqSetupNetwork();
    emit tray->reqSetupDirect();
    emit tray->reqRetryAfterPortConflict();
    emit debugStore.captureRequested(2);
    tray->setSetupPhase(Tray::PhasePort);
    host->feedLine(QStringLiteral("CAP_GRANTED"));
    emit tray->displayTrace(QStringLiteral("DISPLAY_TRACE:0|7|tray|desired|origin=test"));

    const QStringList expected = {
        "USB_QUERY",
        "BACKLIGHT 30",
        "WARMTH 60",
        "CAPTURE_RESIZE 1184 1584",
        "DISPLAY 1 1600 1200 1 0 150 7 ZW5naW5lLXN0YXJ0",
        "DISPLAY 0 -1 0 0 1 -1 18446744073709551615 w6k_Pj4",
        "DISPLAY 1 800 600 0 1 100 9 ",
        "SETUP_CAP",
        "SETUP_RETRY_CAP",
        "SETUP_NETWORK",
        "SETUP_DIRECT",
        "SETUP_DIRECT",
        "CAPTURE_DISPLAY 2",
        "SETUP_NETWORK",
        "SETUP_DIRECT",
    };
    ASSERT_TRUE(serveUntilHeard(expected.size())) << heardLines().join(u'\n').toStdString();
    EXPECT_EQ(heardLines(), expected);
    ASSERT_EQ(debugStore.trace().size(), 1);
    EXPECT_TRUE(debugStore.trace().first().endsWith(QStringLiteral("  #7  tray/desired  origin=test")))
        << debugStore.trace().first().toStdString();
}

TEST_F(TrayWiringTest, ARetryAfterAPortConflictStartsAServerThatIsNotRunning)
{
    wire({}, {QStringLiteral("--say"), QStringLiteral("CLIENT_BACKLIGHT 42")});
    emit tray->reqRetryAfterPortConflict();
    EXPECT_TRUE(host->isRunning());
    ASSERT_TRUE(serveUntil([&] { return tray->backlight() == 42; }, kWiringPatienceMs));
    emit tray->reqStop();
    ASSERT_TRUE(serveUntil([&] { return !host->isRunning(); }, kWiringPatienceMs));
    EXPECT_EQ(tray->state(), Tray::Stopped);
    EXPECT_EQ(recorded(), (QStringList{"start", "STOP"}));
}

// Exit from the popup: the icon goes at once, the server is asked to stop, and the loop is
// told to end only when the server has gone, with the controller's state left as it was.
TEST_F(TrayWiringTest, ExitStopsTheServerBeforeTheLoopEnds)
{
    startConnected({QStringLiteral("--say"), QStringLiteral("STARTED\t192.0.2.7\t5901\tdesk\t1\tKV-4")});
    ASSERT_TRUE(serveUntil([&] { return tray->state() == Tray::Running; }, kWiringPatienceMs));
    nativeCalls().clear();
    emit tray->reqQuit();
    EXPECT_TRUE(wiring->quitting());
    EXPECT_EQ(nativeCalls(), (std::vector<std::string>{"closeMenu", "removeIcon"}));
    EXPECT_EQ(outputCount("[tray] quit requested"), 1);
    ASSERT_TRUE(serveUntil([&] { return callCount("closeMenu") == 2; }, kWiringPatienceMs));
    EXPECT_FALSE(host->isRunning());
    EXPECT_EQ(recorded(), (QStringList{"start", "STOP"}));
    EXPECT_EQ(tray->state(), Tray::Running);
}

TEST_F(TrayWiringTest, ExitWithNoServerQuitsAtOnce)
{
    wire();
    emit tray->reqQuit();
    EXPECT_EQ(nativeCalls(), (std::vector<std::string>{"closeMenu", "removeIcon", "closeMenu"}));
}

// A quit event while the server runs (a quit from anywhere) is held back and becomes the quit
// sequence; once that runs, quit events pass.
TEST_F(TrayWiringTest, AQuitEventWhileTheServerRunsBecomesTheQuitSequence)
{
    startConnected();
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    EXPECT_EQ(passedQuits.count, 0);
    EXPECT_TRUE(wiring->quitting());
    EXPECT_EQ(outputCount("[tray] quit requested"), 1);
    ASSERT_TRUE(serveUntil([&] { return !host->isRunning(); }, kWiringPatienceMs));
    EXPECT_EQ(recorded(), (QStringList{"start", "STOP"}));
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    EXPECT_GE(passedQuits.count, 1);
    EXPECT_EQ(outputCount("[tray] quit requested"), 1);
}

TEST_F(TrayWiringTest, ASecondCopysQuitTwiceStartsOneQuit)
{
    startConnected({QStringLiteral("--ignore-stop")});
    emit guard.quitRequested();
    emit guard.quitRequested();
    ASSERT_TRUE(serveUntil([&] { return recorded().size() >= 2; }, kWiringPatienceMs));
    EXPECT_EQ(outputCount("[tray] quit requested"), 1);
    EXPECT_EQ(recorded(), (QStringList{"start", "STOP"}));
    host->shutdown();
}

// A termination signal ends the server at once, also while a polite quit waits for a server
// that does not stop: it is asked and terminated together, and killed when it ignores both, so
// the quit ends even with a server that heeds neither.
TEST_F(TrayWiringTest, ATerminationSignalForcesTheQuit)
{
    for (const bool politeFirst : {false, true}) {
        SCOPED_TRACE(politeFirst ? "during a polite quit" : "alone");
        const LogCapture lines;
        startConnected({QStringLiteral("--ignore-stop"), QStringLiteral("--ignore-term")});
        if (politeFirst) {
            emit tray->reqQuit();
            ASSERT_TRUE(serveUntil([&] { return recorded().size() >= 2; }, kWiringPatienceMs));
        }
        onTerminationSignal(SIGTERM);
        ASSERT_TRUE(serveUntil([&] { return !host->isRunning(); }, kWiringPatienceMs));
        const QStringList said = recorded();
        EXPECT_EQ(said.first(), QStringLiteral("start"));
        EXPECT_EQ(said.count(QStringLiteral("STOP")), politeFirst ? 2 : 1)
            << said.join(' ').toStdString();
        EXPECT_EQ(said.count(QStringLiteral("TERM")), 1) << said.join(' ').toStdString();
        EXPECT_TRUE(lines.hasLine("[tray] shutting down..."));
        EXPECT_FALSE(takeTerminationRequest());
        EXPECT_EQ(callCount("removeIcon"), politeFirst ? 2 : 1);
        QFile::remove(heard.filePath(QStringLiteral("heard.record")));
    }
}

TEST_F(TrayWiringTest, DisplayActionsTakeAVerbAndANumber)
{
    const struct
    {
        const char* action;
        bool mirror;
        int preset;
        int resEnable;
        int portrait;
    } cases[] = {
        {"mirror:1", true, 2, 1, 0},   {"mirror", false, 2, 1, 0},  {"mirror:1:2", false, 2, 1, 0},
        {"zoom:2", false, 2, 1, 0},    {"Mirror:1", false, 2, 1, 0}, {"mirror:x", false, 2, 1, 0},
        {"preset:3", false, 3, 1, 0},  {"best:0", false, 2, 0, 0},  {"portrait:1", false, 2, 1, 1},
        {":1", false, 2, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        QFile::remove(iniPath());
        wire();
        tray->userSetMirrorMode(false);
        emit guard.displayActionRequested(QString::fromLatin1(c.action));
        EXPECT_EQ(tray->mirrorMode(), c.mirror);
        EXPECT_EQ(tray->preset(), c.preset);
        EXPECT_EQ(tray->resEnable(), c.resEnable);
        EXPECT_EQ(tray->portrait(), c.portrait);
    }
    // "mirror:x" reads as 0: it switches the mirror off.
    wire();
    tray->userSetMirrorMode(true);
    applyDisplayAction(*tray, QStringLiteral("mirror:x"));
    EXPECT_FALSE(tray->mirrorMode());
}

// The application becoming active brings the setup window back, once the loop runs, while a
// setup runs and the user is at the PC.
TEST_F(TrayWiringTest, ActivationReshowsARunningSetup)
{
    const struct
    {
        qint32 login;
        int phase;
        bool loopFirst;
        bool reshown;
    } cases[] = {
        {0, Tray::PhaseCap, true, true},
        {0, Tray::PhaseCap, false, false},
        {0, Tray::PhaseNone, true, false},
        {1, Tray::PhaseCap, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "login " << c.login << " phase " << c.phase);
        LaunchOptions options;
        options.login = c.login;
        wire(options);
        tray->setSetupPhase(c.phase);
        if (c.loopFirst) {
            ASSERT_TRUE(serveUntil([&] { return wiring->loopRunning(); }));
        }
        nativeCalls().clear();
        wiring->onApplicationState(Qt::ApplicationInactive);
        wiring->onApplicationState(Qt::ApplicationActive);
        EXPECT_EQ(callCount("reshowSetup"), c.reshown ? 1 : 0);
    }
}

TEST_F(TrayWiringTest, TheProbeHooksDriveTheTray)
{
    wire();
    const UiProbe::Hooks hooks = wiring->probeHooks();
    hooks.showMenu();
    hooks.closeMenu();
    EXPECT_EQ(hooks.menuWindow(), nullptr);
    EXPECT_FALSE(hooks.menuVisible());
    EXPECT_FALSE(hooks.menuWaitsForPlacement);
    hooks.watchChanges([](bool) { FAIL() << "the probe's watch is never called"; });
    nativeCalls().clear();
    hooks.quit();
    EXPECT_TRUE(wiring->quitting());
    EXPECT_EQ(nativeCalls(), (std::vector<std::string>{"closeMenu", "removeIcon", "closeMenu"}));
    EXPECT_EQ(outputCount("[tray] quit requested"), 0);
}

} // namespace
} // namespace Vonari

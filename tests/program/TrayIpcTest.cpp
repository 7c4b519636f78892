/*
 * Plays the tray against the server over a real local socket and checks the lines that come back,
 * the server's state, the messages a client receives and the log. The fixture builds the server,
 * the beacon and the listening tray; a test then attaches, either in setup mode or with the server
 * already serving, and from there sends lines and reads answers. Both ends of the socket live on
 * the test's thread, so waits go through serveUntil instead of blocking on the socket. The tray's
 * socket, the active beacon and the options are shared by the whole process, so the fixture resets
 * them after each test.
 */
#include "program/TrayIpc.h"

#include "support/FakeDisplay.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/PassingPausesClock.h"
#include "support/MemoryClient.h"
#include "support/MemoryLinkListener.h"
#include "support/UdpPort.h"
#include "support/WaitUntil.h"

#include "core/CaptureTarget.h"
#include "core/Server.h"
#include "core/SharedCaptureTarget.h"
#include "core/TestPatternCapture.h"
#include "links/LaneServer.h"
#include "program/Beacon.h"
#include "program/MachineIdentity.h"
#include "program/PlatformServices.h"
#include "program/ProcessOptions.h"
#include "program/Shutdown.h"
#include "program/TrayLineReader.h"
#include "program/TrayLines.h"
#include "usb/UsbLinkListener.h"
#include "usb/UsbStatus.h"
#include "windows/VirtualDisplaySupport.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaObject>
#include <QNetworkProxy>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The server's end of the tray's line protocol, in this process: a local server of the test
// plays the tray, the server runs on the test pattern with a display policy the test plays, and
// its clients come over memory links.

namespace Vonari {
namespace {

using namespace std::chrono_literals;

// The limit for one wait. A missing line costs this long, ten seconds, before the test sees that
// it did not come.
constexpr int kIpcPatienceMs = 10000;
// The server, the beacon and the attachment are given the same port, because the STARTED and
// PORT_CONFLICT lines are checked against it.
constexpr uint16_t kPort = 5907;
constexpr int32_t kIpcPatternWidth = 64;
constexpr int32_t kIpcPatternHeight = 48;
// From a block reserved for documentation, so it belongs to no real machine.
constexpr char kBeaconAddress[] = "192.0.2.7";
constexpr char kNoFaultBase64[] = "Tm8gZmF1bHQu"; // "No fault."

// The message types by which a test picks the server's messages out of what a client received.
enum ServerMessage : uint8_t {
    Backlight = 252,
    Warmth = 253,
};

// The process id keeps test processes that run side by side apart, the count keeps the tests of
// one process apart: process 4242 uses VonariTestTray4242-1, then VonariTestTray4242-2.
QString trayName()
{
    static int count = 0;
    return QStringLiteral("VonariTestTray%1-%2").arg(getpid()).arg(++count);
}

// The server's callbacks point back into this object, to the pattern clock and the displays, so
// the destructor ends the server before the members go.
class TrayIpcHost : public testing::Test
{
protected:
    TrayIpcHost() : savedOptions(options())
    {
        // The server's own setting. It is separate from options().productProtocol, which the
        // SETUP_NETWORK tests switch.
        settings.session.productProtocol = true;
        ServerPlatform platform = platformServices(Clock::steady());
        // The requested target is ignored and the same pattern comes back for any display, so the
        // capture tests look at the target and the log and not at the picture.
        platform.createCapture = [this](const SharedCaptureTarget&) {
            return std::make_unique<TestPatternCapture>(kIpcPatternWidth, kIpcPatternHeight,
                                                        patternClock);
        };
        platform.createDisplay = displays.factory();
        server = std::make_unique<Server>(platform, settings, lanes, kPort, pauseClock);
        // The server takes the listener over; the bare pointer kept for connectClient is good only
        // while the server lives.
        listener = new MemoryLinkListener;
        server->addListener(listener);
    }

    ~TrayIpcHost() override
    {
        // The tray going away would end this process.
        if (ipcSocket != nullptr) {
            // The null arguments match every signal, receiver and slot, so no handler is left to
            // hear the socket close during the delete.
            QObject::disconnect(ipcSocket, nullptr, nullptr, nullptr);
            delete ipcSocket;
            ipcSocket = nullptr;
        }
        // Points at this fixture's beacon once SETUP_NETWORK has started it, and must not outlive
        // it.
        activeBeacon = nullptr;
        // The clients' links come from the server's listener, so the clients go first.
        clients.clear();
        server.reset();
        mutableOptions() = savedOptions;
    }

    // Fatal assertions cannot be used in a constructor, so the checks that the port was found and
    // the tray listens are here.
    void SetUp() override
    {
        ASSERT_NE(beaconPort, 0);
        ASSERT_TRUE(tray.listen(name));
    }

    // The server connected to the test's tray and attached as main attaches it.
    void attach(bool setupMode, UsbLinkListener* usbListener = nullptr)
    {
        // SetUp already has the tray listening, so the connection can be made at once.
        connectToTray(name, 0ms);
        ASSERT_TRUE(trayConnected());
        // The connection waits in the listening socket's queue until it is accepted here, which
        // lets one thread play both ends in turn.
        ASSERT_TRUE(tray.waitForNewConnection(kIpcPatienceMs));
        trayEnd = tray.nextPendingConnection();
        ASSERT_NE(trayEnd, nullptr);
        attachTray({server.get(), usbListener, &beacon, kPort}, setupMode);
    }

    // Starting before attaching makes the attachment report STARTED. That line is read off here,
    // so the next one a test reads is its own.
    void attachServing()
    {
        ASSERT_TRUE(server->start());
        attach(false);
        ASSERT_EQ(nextLine(), startedLine());
    }

    // The caller supplies the line ends, and several lines may go in one call.
    void send(const QByteArray& lines)
    {
        trayEnd->write(lines);
        trayEnd->flush();
    }

    // The next line the tray receives, without its line end; none when it does not come in time.
    std::optional<std::string> nextLine()
    {
        // Waiting for a complete line keeps readLine from returning a piece of one.
        if (!serveUntil([this] { return trayEnd->canReadLine(); }, kIpcPatienceMs))
            return std::nullopt;
        QByteArray line = trayEnd->readLine();
        // Takes off the line feed alone; a carriage return would stay and fail the comparison.
        line.chop(1);
        return line.toStdString();
    }

    // Sends the lines, then a marker, and answers what the tray received up to the marker's
    // answer: lines are acted on in order, so the lines before it have been by then. The
    // marker's answer must be one the lines do not bring.
    std::vector<std::string> exchange(const QByteArray& lines,
                                      const QByteArray& marker = "SETUP_CAP",
                                      const std::string& answer = "CAP_GRANTED")
    {
        // The lines must end with a line feed, or the marker would run into the last of them. For
        // "SETUP_DIRECT\n" the tray sends SETUP_DIRECT and SETUP_CAP, receives STARTED and
        // CAP_GRANTED, and the result holds the STARTED line. With no lines at all the result is
        // whatever was already on its way.
        send(lines + marker + '\n');
        std::vector<std::string> received;
        for (;;) {
            std::optional<std::string> line = nextLine();
            // Matched by its beginning, because answers such as USB_STATE carry fields. The
            // marker's answer is left out of the result, and a timeout returns what came until
            // then.
            if (!line || line->starts_with(answer))
                return received;
            received.push_back(std::move(*line));
        }
    }

    // The CLIENT_CONNECTED line this causes is left for the test to read. The reference stays
    // valid when more clients join, since the vector holds pointers and moves those, not the
    // clients.
    MemoryClient& connectClient()
    {
        auto client = std::make_unique<MemoryClient>(listener->connectClient(), true);
        EXPECT_TRUE(client->greet());
        client->setEncodings({0});
        client->requestUpdate(false);
        clients.push_back(std::move(client));
        return *clients.back();
    }

    // With the loopback address while the beacon has found none.
    std::string startedLine(const char* ip = "127.0.0.1") const
    {
        // The fields are separated by tabs, where the other lines use blanks.
        return std::string("STARTED\t") + ip + '\t' + std::to_string(kPort) + '\t' + networkName().toStdString()
             + "\t1\t" + machineIdentity().toStdString();
    }

    // A copy taken before the test runs, so changes made through mutableOptions() do not touch it.
    const ServerOptions savedOptions;
    const QString name = trayName();
    QLocalServer tray;
    QLocalSocket* trayEnd = nullptr; // the tray's
    ManualClock patternClock;
    PassingPausesClock pauseClock; // the server's
    FakeDisplayFactory displays;
    LaneServer lanes{Clock::steady()};
    ServerSettings settings;
    std::unique_ptr<Server> server;
    MemoryLinkListener* listener = nullptr; // the server's
    std::vector<std::unique_ptr<MemoryClient>> clients;
    // Must be declared before the beacon, whose initialiser reads it. A test can also occupy this
    // port to make the beacon fail.
    const uint16_t beaconPort = unusedUdpPort();
    // The LAN address the beacon finds; none at first.
    QString address;
    // Counts how often the beacon asks for its address, which shows whether it was started and how
    // many times.
    int addressQueries = 0;
    // Both the address and the counter are reached through this fixture, so a test changes what
    // the beacon finds by setting address. The beacon is declared after them and is therefore
    // destroyed before them.
    Beacon beacon{kPort,
                  BeaconNetwork{beaconPort, 1h,
                                [this] {
                                    ++addressQueries;
                                    return address;
                                },
                                [] { return QList<QHostAddress>{QHostAddress::LocalHost}; }},
                  Clock::steady()};
};

TEST_F(TrayIpcHost, AServingStartReportsStartedThenTheCablesState)
{
    UsbLinkListener usb{Clock::steady()};
    address = QString::fromLatin1(kBeaconAddress);
    // Makes the beacon look up its address before the attachment, so STARTED carries that address
    // and not the loopback one.
    beacon.broadcast();
    ASSERT_TRUE(server->start());
    LogCapture console;
    attach(false, &usb);
    EXPECT_EQ(nextLine(), startedLine(kBeaconAddress));
    EXPECT_EQ(nextLine(), usbStateLine(usb.status()).toStdString());
    EXPECT_TRUE(exchange({}).empty());
    // Every line sent is logged.
    EXPECT_TRUE(console.hasLine("[host] IPC send: " + startedLine(kBeaconAddress)))
        << console.output();
}

TEST_F(TrayIpcHost, InSetupModeNothingIsReportedUntilAsked)
{
    attach(true);
    // With both answers alike, any line reported at the attachment would show up as a wrong first
    // or second line, or as an extra one in the exchange that follows.
    send("SETUP_RETRY_CAP\nSETUP_CAP\n");
    EXPECT_EQ(nextLine(), "CAP_GRANTED");
    EXPECT_EQ(nextLine(), "CAP_GRANTED");
    EXPECT_EQ(exchange({}), std::vector<std::string>{});
}

TEST_F(TrayIpcHost, SetupDirectStartsTheServerOnceAndThenReportsAPortConflict)
{
    attach(true);
    LogCapture console;
    // The fixture builds the server but does not start it, so this first SETUP_DIRECT is what
    // starts it.
    EXPECT_EQ(exchange("SETUP_DIRECT\n"), std::vector<std::string>{startedLine()});
    EXPECT_TRUE(console.hasLine("started server ")) << console.output();
    EXPECT_EQ(exchange("SETUP_DIRECT\n"),
              std::vector<std::string>{"PORT_CONFLICT " + std::to_string(kPort)});
    EXPECT_NE(console.errors().find("[host] failed to start server\n"), std::string::npos)
        << console.errors();
    // SETUP_DIRECT starts the server without making the beacon active.
    EXPECT_EQ(activeBeacon, nullptr);
    // Still serving.
    connectClient();
    EXPECT_EQ(nextLine(), "CLIENT_CONNECTED 1");
}

TEST_F(TrayIpcHost, DisplayLinesBecomeTheServersIntent)
{
    attachServing();
    DisplayRequest wanted;
    wanted.enabled = true;
    wanted.width = 1920;
    wanted.height = 1080;
    wanted.hidpi = true;
    wanted.mirror = false;
    wanted.scale = 125;
    wanted.requestId = UINT64_MAX;
    wanted.origin = "tray";
    // The received lines do not matter here: exchange returns once the marker is answered, and by
    // then the DISPLAY line has been acted on.
    exchange("DISPLAY 1 1920 1080 1 0 125 18446744073709551615 dHJheQ\n");
    EXPECT_EQ(server->displayIntent(), wanted);

    // Too few parts: the intent stays.
    exchange("DISPLAY 0 800 600 0\n");
    EXPECT_EQ(server->displayIntent(), wanted);

    // Scale, request id and origin stay at DisplayRequest's own defaults, which must agree with
    // what a DISPLAY line without those parts gives.
    DisplayRequest defaults;
    defaults.enabled = false;
    defaults.width = 800;
    defaults.height = 600;
    defaults.mirror = true;
    exchange("DISPLAY 0 800 600 0 1\n");
    EXPECT_EQ(server->displayIntent(), defaults);
}

TEST_F(TrayIpcHost, DisplayQueryAnswersTheStateWithThisPcsSupport)
{
    attachServing();
    // Gives the server an intent that differs from the default, so the answer has something to
    // carry.
    exchange("DISPLAY 1 1584 1184 0 1 150 9 dHJheQ\n");
    const std::vector<std::string> answer = exchange("DISPLAY_QUERY\n");
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0], displayStateLine(*server).toStdString());
    // Pins down what the one-argument form of displayStateLine puts together: the published state,
    // the intent and this machine's virtual display support.
    EXPECT_EQ(answer[0],
              displayStateLine(server->publishedDisplayState(), server->displayIntent(),
                               virtualDisplaySupport())
                  .toStdString());
}

TEST_F(TrayIpcHost, BacklightAndWarmthReachTheClientWithinTheRange)
{
    attachServing();
    MemoryClient& client = connectClient();
    EXPECT_EQ(nextLine(), "CLIENT_CONNECTED 1");
    // Sent in one write to show that the order is kept: 150 arrives as 100, -3 as 0, and both
    // words as 0. The 60 between the two backlight zeros makes the last one a change of its own.
    send("BACKLIGHT 150\nWARMTH 35\nBACKLIGHT -3\nWARMTH warm\nBACKLIGHT 60\nBACKLIGHT dim\n");
    for (const auto& [type, level] :
         {std::pair{Backlight, 100}, std::pair{Warmth, 35}, std::pair{Backlight, 0},
          std::pair{Warmth, 0}, std::pair{Backlight, 60}, std::pair{Backlight, 0}}) {
        std::optional<MemoryClient::Message> message;
        // The predicate stores the message it finds, so its level can be checked after the wait.
        // Going through serveUntil lets this thread go on serving the tray's socket meanwhile.
        ASSERT_TRUE(serveUntil([&] { return (message = client.nextOfType(type, 0)).has_value(); },
                               kIpcPatienceMs));
        EXPECT_EQ(message->level, level);
    }
}

// The console text is the first line expected on the output stream; others may follow it.
struct CaptureCase
{
    const char* line;
    CaptureTarget target;
    const char* console;
};

TEST_F(TrayIpcHost, CaptureDisplayMovesTheCaptureToTheNamedDisplay)
{
    attachServing();
    // Each target differs from the one before, and the last returns to the default, so every step
    // is a real move that has to restart the capture.
    const std::vector<CaptureCase> cases = {
        {"CAPTURE_DISPLAY 2\n", {false, 2, {}}, "[host] manual capture switch to display 2"},
        {"CAPTURE_DISPLAY \\\\.\\DISPLAY3\n", {false, 0, u"\\\\.\\DISPLAY3"},
         "[host] manual capture switch to \\\\.\\DISPLAY3"},
        {"CAPTURE_DISPLAY 0\n", {}, "[host] manual capture switch to primary"},
    };
    for (const CaptureCase& captureCase : cases) {
        // A new capture for each case, so a restart logged by the case before cannot satisfy this
        // one.
        LogCapture console;
        exchange(captureCase.line);
        EXPECT_EQ(server->captureTarget().current(), captureCase.target) << captureCase.line;
        const std::vector<std::string> lines = console.lines(LogStream::output);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), captureCase.console);
        EXPECT_TRUE(console.hasLine("restarting capture")) << console.output();
    }
}

TEST_F(TrayIpcHost, CaptureResizeNeedsAPositiveSize)
{
    attachServing();
    LogCapture console;
    // Both lines are ignored when read, so neither reaches the server's resize; the valid size
    // afterwards shows that the log line would have been seen.
    exchange("CAPTURE_RESIZE 0 720\nCAPTURE_RESIZE 1280\n");
    EXPECT_FALSE(console.hasLine("setCaptureResize")) << console.output();
    exchange("CAPTURE_RESIZE 1280 720\n");
    EXPECT_TRUE(console.hasLine("setCaptureResize: 1280x720")) << console.output();
}

TEST_F(TrayIpcHost, SetupNetworkStartsTheBeaconOnceAndOnlyForTheProductProtocol)
{
    attach(true);
    address = QString::fromLatin1(kBeaconAddress);
    // The attachment may have asked for the address already, so the test compares against the
    // count from here on.
    const int queriesBefore = addressQueries;
    // With the product protocol off the tray still gets NETWORK_DONE, but the beacon stays
    // inactive and looks up no address.
    mutableOptions().productProtocol = false;
    EXPECT_EQ(exchange("SETUP_NETWORK\n"), std::vector<std::string>{"NETWORK_DONE"});
    EXPECT_EQ(activeBeacon, nullptr);
    EXPECT_EQ(addressQueries, queriesBefore);

    mutableOptions().productProtocol = true;
    const std::vector<std::string> first = exchange("SETUP_NETWORK\n");
    EXPECT_EQ(activeBeacon, &beacon);
    EXPECT_EQ(first, (std::vector<std::string>{std::string("BEACON_IP ") + kBeaconAddress,
                                               "NETWORK_DONE"}));
    // A second SETUP_NETWORK is answered without BEACON_IP, and the count below stays at one query
    // for both.
    EXPECT_EQ(exchange("SETUP_NETWORK\n"), std::vector<std::string>{"NETWORK_DONE"});
    EXPECT_EQ(addressQueries, queriesBefore + 1);
    beacon.stop();
}

TEST_F(TrayIpcHost, LinesAreReadWhateverTheirEndsAndUnknownOnesAreIgnored)
{
    attach(true);
    // Were "stop" taken for "STOP", this process would end here.
    EXPECT_EQ(exchange("stop\n  SETUP_RETRY_CAP\t\r\nBACKLIGHT\nCAPTURE_DISPLAY \nNOTHING\n",
                       "DISPLAY_QUERY", "DISPLAY_STATE " ),
              std::vector<std::string>{"CAP_GRANTED"});
    // CAPTURE_DISPLAY with nothing but a blank after it must not count as the automatic choice or
    // as a name; the target stays as it was.
    EXPECT_EQ(server->captureTarget().current(), CaptureTarget{});
}

// Blanks fill the line out to its length with its end; the reader trims them off.
QByteArray paddedLine(const QByteArray& command, qsizetype length)
{
    // The length includes the line feed: for the 15 bytes of SETUP_RETRY_CAP and a length of 4096,
    // 4080 blanks and the line feed are added. The length must exceed the command's size by at
    // least one.
    return command + QByteArray(length - command.size() - 1, ' ') + '\n';
}

// A line over the limit, however long and in however many pieces it comes, is dropped with one
// line of its own; the lines after it are read as ever.
TEST_F(TrayIpcHost, AnOverlongLineIsDroppedWithOneLineAndReadingGoesOn)
{
    // The error text expected below spells the limit out as 4096, so the two have to change
    // together.
    constexpr qsizetype kLimit = TrayLineReader::kMostLineBytes;
    const struct
    {
        const char* name;
        QByteArray lines;
        // Includes the answer to the SETUP_RETRY_CAP sent after the case's lines: a line that is
        // kept gives two answers, a dropped one leaves one.
        std::vector<std::string> answers;
        int dropped;
    } cases[] = {
        {"at the limit", paddedLine("SETUP_RETRY_CAP", kLimit), {"CAP_GRANTED", "CAP_GRANTED"},
         0},
        {"a byte over it", paddedLine("SETUP_RETRY_CAP", kLimit + 1), {"CAP_GRANTED"}, 1},
        {"far over it", paddedLine("SETUP_RETRY_CAP", 1 << 20), {"CAP_GRANTED"}, 1},
        {"two over it in a row",
         paddedLine("SETUP_RETRY_CAP", 3 * kLimit) + paddedLine("SETUP_CAP", kLimit * 5 / 2),
         {"CAP_GRANTED"}, 2},
    };
    attach(true);
    // The cases share one connection, so each also shows that the reader recovered from the one
    // before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture console;
        // The marker is USB_QUERY because these lines themselves bring CAP_GRANTED, which would
        // end the exchange too early.
        EXPECT_EQ(exchange(c.lines + "SETUP_RETRY_CAP\n", "USB_QUERY", "USB_STATE "), c.answers);
        std::string errors;
        for (int i = 0; i < c.dropped; ++i)
            errors += "[host] the tray sent a line over 4096 bytes; dropped it\n";
        // Equality checks both that there is one message per dropped line, however many pieces it
        // came in, and that nothing else was reported.
        EXPECT_EQ(console.errors(), errors);
    }
}

TEST_F(TrayIpcHost, UsbQueryAnswersTheListenersStatusOrZerosWithoutOne)
{
    attach(true);
    EXPECT_EQ(exchange("USB_QUERY\n"),
              std::vector<std::string>{std::string("USB_STATE 0 0 0 0 0 - ") + kNoFaultBase64});
}

TEST_F(TrayIpcHost, UsbQueryAnswersTheListenersStatus)
{
    UsbLinkListener usb{Clock::steady()};
    attach(true, &usb);
    const std::string state = usbStateLine(usb.status()).toStdString();
    // With a listener attached its state is reported even in setup mode. It is read here so that
    // the exchange below returns the query's answer alone.
    EXPECT_EQ(nextLine(), state);
    EXPECT_EQ(exchange("USB_QUERY\n"), std::vector<std::string>{state});

    UsbStatus faulted;
    faulted.state = UsbStatus::Faulted;
    faulted.fault = UsbStatus::DriverMissing;
    // Emitted by hand in place of a real fault, since what is tested is the relay to the tray.
    emit usb.usbStatusChanged(faulted);
    EXPECT_EQ(nextLine(), usbStateLine(faulted).toStdString());
}

// The server takes the cable's listener onto its waiting room's thread, and the listener hands
// its statuses to the main thread as queued calls, some of them still waiting when the tray is
// attached. Each status is written on the socket's thread, and none goes out behind a newer one.
TEST_F(TrayIpcHost, TheCablesStatusesAreWrittenOnTheSocketsThreadInTheOrderTheyCame)
{
    ASSERT_TRUE(server->start());
    auto* usb = new UsbLinkListener(Clock::steady());
    server->addListener(usb);
    // Queues the emission on the main thread instead of emitting now, so it runs when that thread
    // next handles its events.
    const auto reportFromHost = [usb](UsbStatus::State state) {
        UsbStatus status;
        status.state = state;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [usb, status] { emit usb->usbStatusChanged(status); },
            Qt::QueuedConnection);
    };
    // These two are still in the queue when the tray is attached below; they run once nextLine
    // starts serving events.
    reportFromHost(UsbStatus::Starting);
    reportFromHost(UsbStatus::Searching);
    LogCapture console;
    attach(false, usb);
    ASSERT_EQ(nextLine(), startedLine());
    // Emitted on the listener's own thread.
    QMetaObject::invokeMethod(usb, [usb] {
        UsbStatus probing;
        probing.state = UsbStatus::Probing;
        emit usb->usbStatusChanged(probing);
    });
    const auto stateLine = [](UsbStatus::State state) {
        UsbStatus status;
        status.state = state;
        return usbStateLine(status).toStdString();
    };
    // The two statuses queued before the attachment come first, then the one taken at the
    // attachment, then the one emitted after it.
    EXPECT_EQ(nextLine(), stateLine(UsbStatus::Starting));
    EXPECT_EQ(nextLine(), stateLine(UsbStatus::Searching));
    // The status the listener's host had when the tray was attached: it was never started.
    EXPECT_EQ(nextLine(), stateLine(UsbStatus::Disabled));
    EXPECT_EQ(nextLine(), stateLine(UsbStatus::Probing));
    // A set of just this thread's id means that even Probing, emitted on another thread, was
    // handed over before it was written.
    EXPECT_EQ(console.threadsLogging("[host] IPC send: USB_STATE "),
              std::set<std::thread::id>{std::this_thread::get_id()});
}

// The number is the count of clients after the change, so closing one of two reports 1.
TEST_F(TrayIpcHost, ClientsComingAndGoingAreCounted)
{
    attachServing();
    MemoryClient& first = connectClient();
    EXPECT_EQ(nextLine(), "CLIENT_CONNECTED 1");
    connectClient();
    EXPECT_EQ(nextLine(), "CLIENT_CONNECTED 2");
    first.close();
    EXPECT_EQ(nextLine(), "CLIENT_DISCONNECTED 1");
}

TEST_F(TrayIpcHost, TheClientsReportsAndTheBeaconsChangesAreRelayed)
{
    attachServing();
    LogCapture console;
    // The signals are emitted directly, so no client is needed. The 255 must arrive unchanged: the
    // 0-100 range applied to the tray's own WARMTH line does not apply to a client's report.
    emit server->clientBacklightReceived(40);
    emit server->clientWarmthReceived(255);
    emit server->clientOrientationReceived(true);
    emit server->clientOrientationReceived(false);
    // A session emits the beam on its own thread; the line still goes out on this one.
    std::thread session([this] { emit server->clientDebugBeamReceived(QStringLiteral("hé")); });
    // After the join the beam's line waits as a queued call on this thread, which is why it is
    // expected behind the two signals emitted next.
    session.join();
    emit server->displayStateChanged();
    emit beacon.ipChanged(QStringLiteral("192.0.2.8"));
    const std::vector<std::string> expected = {
        "CLIENT_BACKLIGHT 40",
        "CLIENT_WARMTH 255",
        "CLIENT_ORIENTATION 1",
        "CLIENT_ORIENTATION 0",
        displayStateLine(*server).toStdString(),
        "BEACON_IP 192.0.2.8",
        // Queued from the session's thread.
        "CLIENT_DEBUG_BEAM aMOp",
    };
    EXPECT_EQ(exchange({}), expected);
    // The beam is relayed without being logged, unlike the other lines.
    EXPECT_FALSE(console.hasLine("CLIENT_DEBUG_BEAM")) << console.output();
    EXPECT_TRUE(console.hasLine("[host] IPC send: CLIENT_ORIENTATION 1")) << console.output();
}

// Reports of sessions that were queued when the stop ended them come after "stopped server":
// the tray hears none of them.
TEST_F(TrayIpcHost, AClientsReportsThatComeAfterTheStopAreNotRelayed)
{
    attachServing();
    // The tray's connection outlives the stop: the marker below is still answered, so the empty
    // result means the reports were held back and not that the socket was gone.
    server->stop();
    emit server->clientBacklightReceived(40);
    emit server->clientWarmthReceived(255);
    emit server->clientOrientationReceived(true);
    std::thread session([this] { emit server->clientDebugBeamReceived(QStringLiteral("late")); });
    session.join();
    EXPECT_EQ(exchange({}), std::vector<std::string>{});
}

TEST_F(TrayIpcHost, ABeaconThatCannotBindIsReportedUnsupported)
{
    QUdpSocket blocker;
    blocker.setProxy(QNetworkProxy::NoProxy);
    // An exclusive bind, so the beacon's own attempt on this port has to fail.
    ASSERT_TRUE(blocker.bind(QHostAddress::Any, beaconPort, QUdpSocket::DontShareAddress));
    attach(true);
    // Without the product protocol SETUP_NETWORK would not try the beacon at all.
    mutableOptions().productProtocol = true;
    LogCapture console;
    const std::vector<std::string> lines = exchange("SETUP_NETWORK\n");
    EXPECT_EQ(lines.front(), "BEACON_SUPPORTED 0");
    // NETWORK_DONE still ends the answer when the beacon fails, so the tray can rely on it as the
    // end of this step.
    EXPECT_EQ(lines.back(), "NETWORK_DONE");
}

TEST(TrayConnection, WithNobodyListeningGivesUpAndDropsEveryLine)
{
    LogCapture console;
    // A fresh name on which no tray listens; the fixture is left out because its SetUp would start
    // one.
    connectToTray(trayName(), 0ms);
    EXPECT_EQ(ipcSocket, nullptr);
    EXPECT_FALSE(trayConnected());
    EXPECT_EQ(console.errors(), "[host] failed connecting to tray\n");
    sendIpcLine(QStringLiteral("CAP_GRANTED"));
    sendIpcLine(QStringLiteral("CLIENT_DEBUG_BEAM aGk="));
    // The whole output is compared: the dropped CAP_GRANTED is logged, while the dropped beam
    // leaves no trace, as when it is sent.
    EXPECT_EQ(console.output(), "[host] IPC not connected, dropping: CAP_GRANTED\n");
}

} // namespace
} // namespace Vonari

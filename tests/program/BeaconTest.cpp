/*
 * Drives a real Beacon over loopback UDP and checks when it announces, what the text says and
 * which datagrams it answers. Each socket test takes an unused port from the fixture, gives the
 * Beacon a BeaconNetwork with a made-up address lookup and one loopback destination, and listens
 * as a Tablet on that same port. Timer turns come from the fixture's ManualClock, while incoming
 * datagrams need the Qt event loop to run. The Tablet has to be bound before the Beacon starts, or
 * the first announcement finds no listener. The last test checks broadcastDestinations() on a
 * listed set of interfaces, without sockets.
 */
#include "program/Beacon.h"

#include "program/MachineIdentity.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/UdpPort.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vonari {
namespace {

using namespace std::chrono_literals;

// Goes into the announcement text only; no test here opens this port.
constexpr int kRfbPort = 5900;
// Long enough that the timer never turns while a test runs, unless the test wants it to.
constexpr auto kQuiet = 1h;
// The interval for the test that does move time. With a ManualClock two seconds cost no real
// waiting.
constexpr auto kTurn = 2s;

// A tablet on this machine: a socket on the beacon's port bound to 127.0.0.1 alone. Datagrams
// to 127.0.0.1 reach it rather than the beacon, whose socket is bound to every address; scans
// go to 127.0.0.2, which is this machine too but reaches the beacon alone.
class Tablet
{
public:
    // Binds to the loopback address alone and records the result instead of failing, since a
    // constructor cannot use the ASSERT macros.
    explicit Tablet(uint16_t port) : port(port)
    {
        // Set before the bind, so that a proxy configured for the application cannot take over the
        // datagrams.
        socket.setProxy(QNetworkProxy::NoProxy);
        // The beacon binds the same port number on every address, so both flags are needed for the
        // two sockets to exist side by side.
        bound = socket.bind(QHostAddress::LocalHost, port,
                            QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
    }

    // Sends from the tablet's bound port to the beacon's. The result of the write is not looked
    // at; a scan that did not go out shows as a missing answer in next().
    void send(const QByteArray& text)
    {
        socket.writeDatagram(text, QHostAddress(QStringLiteral("127.0.0.2")), port);
    }

    // The next datagram, after letting the beacon act; none when nothing comes in time.
    std::optional<QNetworkDatagram> next()
    {
        // The beacon lives in this same thread, so a plain blocking wait would keep it from ever
        // reading a scan.
        if (!serveUntil([&] { return socket.hasPendingDatagrams(); }))
            return std::nullopt;
        return socket.receiveDatagram();
    }

    // Keeps silence (nullopt) apart from an empty datagram (an empty string), so comparing the
    // result with an expected text fails when nothing came.
    std::optional<QString> nextText()
    {
        const auto datagram = next();
        if (!datagram)
            return std::nullopt;
        return QString::fromUtf8(datagram->data());
    }

    // Whether anything more has arrived. Loopback delivers during the send, so whatever the
    // beacon sent before its last datagram that arrived is here already.
    bool heardMore() { return socket.hasPendingDatagrams(); }

    // Whether the constructor's bind succeeded; the first test asserts it before relying on what
    // the tablet hears.
    bool bound = false;

private:
    // Both the port the tablet listens on and the one its scans go to.
    uint16_t port;
    QUdpSocket socket;
};

QString announcement(const char* address, int rfbPort = kRfbPort)
{
    return QStringLiteral("VONARI:1:") + networkName() + QLatin1Char(':')
        + QLatin1StringView(address) + QLatin1Char(':') + QString::number(rfbPort)
        + QLatin1Char(':') + machineIdentity();
}

// googletest builds a new fixture for each test, so the port, the clock and the query count start
// afresh. The callbacks handed out by network() point back into the fixture; a Beacon must
// therefore not outlive it, which holds while beacons are locals of the test body.
class BeaconTest : public testing::Test
{
protected:
    // A port of 0 means none was found. A failed assertion here keeps the test body from running.
    void SetUp() override { ASSERT_NE(port, 0); }

    // The beacon on the test's port, with the LAN address the test sets, announcing to the
    // tablet's address alone.
    BeaconNetwork network(uint16_t udpPort, std::chrono::milliseconds interval = kQuiet)
    {
        // The lookup reads the member at the time of the call, so a test changes the LAN address
        // simply by assigning to it.
        return {udpPort, interval,
                [this] {
                    ++addressQueries;
                    return address;
                },
                [] { return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)}; }};
    }

    const uint16_t port = unusedUdpPort();
    ManualClock clock; // the beacon's timer turns as the test moves it
    // From a range reserved for documentation, so it is not taken for a real address of this
    // machine. Empty stands for having no address.
    QString address = QStringLiteral("192.0.2.10");
    // Counts lookups, which shows whether the beacon acted even where no datagram would tell.
    int addressQueries = 0;
};

// The address is known before start(), because the constructor already looks it up. The scan is
// sent with leading blanks and a line end to show that white space around the word does not
// matter.
TEST_F(BeaconTest, AnnouncesOnStartAndAnswersAScan)
{
    Tablet tablet(port);
    ASSERT_TRUE(tablet.bound);
    Beacon beacon(kRfbPort, network(port), clock);
    EXPECT_EQ(beacon.ip(), QStringLiteral("192.0.2.10"));
    beacon.start();

    const auto first = tablet.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(QString::fromUtf8(first->data()), announcement("192.0.2.10"));
    // It leaves from the beacon's own port; the RFB port is only in the text.
    EXPECT_EQ(first->senderPort(), port);

    tablet.send("  VONARI_SCAN\r\n");
    EXPECT_EQ(tablet.nextText(), announcement("192.0.2.10"));
}

// Six texts that must be ignored go out ahead of one real scan. Exactly one answer, with nothing
// behind it, shows that the six drew none, and the single extra lookup shows that they did not
// even make the beacon ask for its address.
TEST_F(BeaconTest, OnlyTheExactScanWordIsAnswered)
{
    Tablet tablet(port);
    Beacon beacon(kRfbPort, network(port), clock);
    beacon.start();
    ASSERT_TRUE(tablet.next());
    // Taken after the start's announcement, so the lookups of construction and start are not
    // counted below.
    const int queries = addressQueries;

    for (const char* other : {"vonari_scan", "VONARI_SCANNER", "VONARI_SCAN please", "VONARI",
                              "VONARI:1:other:10.0.0.2:5900:PC", ""})
        tablet.send(other);
    tablet.send("VONARI_SCAN");

    EXPECT_TRUE(tablet.next());
    EXPECT_FALSE(tablet.heardMore());
    EXPECT_EQ(addressQueries, queries + 1);
}

// The second start() changes nothing: one log line, one datagram and no further lookup.
TEST_F(BeaconTest, StartingTwiceBindsAndAnnouncesOnce)
{
    Tablet tablet(port);
    Beacon beacon(kRfbPort, network(port), clock);
    LogCapture console;
    beacon.start();
    beacon.start();
    const std::string out = console.output();
    EXPECT_EQ(out, "[beacon] started on port " + std::to_string(port) + "\n");
    EXPECT_TRUE(tablet.next());
    EXPECT_FALSE(tablet.heardMore());
    // Once at construction, once for the one announcement.
    EXPECT_EQ(addressQueries, 2);
}

// Sent from a socket not yet bound, a datagram would take that socket to another port.
TEST_F(BeaconTest, BeforeTheStartABroadcastOnlyLearnsTheAddress)
{
    Tablet tablet(port);
    Beacon beacon(kRfbPort, network(port), clock);
    address = QStringLiteral("192.0.2.20");
    beacon.broadcast();
    EXPECT_EQ(beacon.ip(), QStringLiteral("192.0.2.20"));
    beacon.start();
    EXPECT_TRUE(beacon.supported());
    const auto first = tablet.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(QString::fromUtf8(first->data()), announcement("192.0.2.20"));
    // The beacon's own port as the sender shows that the early broadcast had not tied the socket
    // to some other port.
    EXPECT_EQ(first->senderPort(), port);
    EXPECT_FALSE(tablet.heardMore());
}

// Follows the address through a change, a loss and a return. A repeated broadcast with the same
// address announces again but emits no second ipChanged, and without an address the signal carries
// an empty string and nothing is sent.
TEST_F(BeaconTest, AnnouncesANewAddressAndNothingWhileThereIsNone)
{
    Tablet tablet(port);
    Beacon beacon(kRfbPort, network(port), clock);
    std::vector<QString> changes;
    QObject::connect(&beacon, &Beacon::ipChanged, [&](const QString& ip) { changes.push_back(ip); });
    beacon.start();
    ASSERT_EQ(tablet.nextText(), announcement("192.0.2.10"));
    // The start finds the same address as the constructor did, so it is no change.
    EXPECT_TRUE(changes.empty());

    address = QStringLiteral("192.0.2.20");
    beacon.broadcast();
    beacon.broadcast();
    // Takes only the first of the two datagrams just sent; the second stays queued and is read
    // further down.
    EXPECT_EQ(tablet.nextText(), announcement("192.0.2.20"));
    EXPECT_EQ(changes, std::vector<QString>{QStringLiteral("192.0.2.20")});

    address.clear();
    beacon.broadcast();
    beacon.broadcast();
    EXPECT_EQ(beacon.ip(), QString());
    EXPECT_EQ(changes, (std::vector<QString>{QStringLiteral("192.0.2.20"), QString()}));

    address = QStringLiteral("198.51.100.7");
    beacon.broadcast();
    // The announcements of the second address's second turn, then this one: none in between.
    EXPECT_EQ(tablet.nextText(), announcement("192.0.2.20"));
    EXPECT_EQ(tablet.nextText(), announcement("198.51.100.7"));
    EXPECT_FALSE(tablet.heardMore());
    EXPECT_EQ(changes.size(), 3u);
}

// Shows that the timer turns after the full interval and not earlier, and that stop() and a later
// start() take hold of it.
TEST_F(BeaconTest, AnnouncesAtEveryTurnOfTheTimerUntilStopped)
{
    Tablet tablet(port);
    Beacon beacon(kRfbPort, network(port, kTurn), clock);
    beacon.start();
    ASSERT_EQ(tablet.nextText(), announcement("192.0.2.10"));
    for (int turn = 0; turn < 2; ++turn) {
        // Stops at 1999 ms, one short of the turn. The events are processed so that an early
        // datagram would have its chance to appear; the last millisecond then completes the two
        // seconds.
        clock.advance(kTurn - 1ms);
        QCoreApplication::processEvents();
        EXPECT_FALSE(tablet.heardMore()) << "before the turn " << turn;
        clock.advance(1ms);
        ASSERT_EQ(tablet.nextText(), announcement("192.0.2.10")) << turn;
    }

    // Begun after the start, so the capture holds only what the two stops print: one line, as the
    // second finds nothing running.
    LogCapture console;
    beacon.stop();
    beacon.stop();
    EXPECT_EQ(console.output(), "[beacon] stopped\n");
    clock.advance(kTurn);
    QCoreApplication::processEvents();
    EXPECT_FALSE(tablet.heardMore()) << "a stopped beacon's timer is still";

    // Started again, it announces at once and turns on.
    address = QStringLiteral("192.0.2.30");
    // The address was changed first, so this announcement cannot be mistaken for one left from
    // before the stop.
    beacon.start();
    ASSERT_EQ(tablet.nextText(), announcement("192.0.2.30"));
    clock.advance(kTurn);
    ASSERT_EQ(tablet.nextText(), announcement("192.0.2.30"));
}

// The beacon that was never started must print nothing, so the output holds one started and
// stopped pair, both from the second.
TEST_F(BeaconTest, ARunningBeaconStopsWhenDestroyed)
{
    LogCapture console;
    {
        Beacon idle(kRfbPort, network(port), clock);
    }
    {
        Beacon running(kRfbPort, network(port), clock);
        running.start();
    }
    const std::string out = console.output();
    EXPECT_EQ(out, "[beacon] started on port " + std::to_string(port) + "\n[beacon] stopped\n");
}

// Each failed start() reports again, in the log and through supportedChanged, and leaves the
// beacon able to try once more when the port is free.
TEST_F(BeaconTest, ABusyPortLeavesTheBeaconUnsupportedUntilItCanBind)
{
    auto blocker = std::make_unique<QUdpSocket>();
    blocker->setProxy(QNetworkProxy::NoProxy);
    // An exclusive bind on every address, so the beacon's own bind to the port must fail.
    ASSERT_TRUE(blocker->bind(QHostAddress::Any, port, QUdpSocket::DontShareAddress));
    Beacon beacon(kRfbPort, network(port), clock);
    std::vector<bool> changes;
    QObject::connect(&beacon, &Beacon::supportedChanged,
                     [&](bool supported) { changes.push_back(supported); });

    LogCapture console;
    beacon.start();
    beacon.start();
    const std::string err = console.errors();
    const std::string failure = "[beacon] failed to bind UDP port " + std::to_string(port) + ": ";
    EXPECT_EQ(err.find(failure), 0u) << err;
    // Searching from position 1 skips the first message and finds the second.
    EXPECT_NE(err.find(failure, 1), std::string::npos) << err;
    EXPECT_FALSE(beacon.supported());
    EXPECT_EQ(changes, (std::vector<bool>{false, false}));
    // Only the constructor's lookup: a start that cannot bind does not ask for the address.
    EXPECT_EQ(addressQueries, 1);

    blocker.reset();
    // Made only after the blocker is gone, because its own bind needs the port too.
    Tablet tablet(port);
    beacon.start();
    EXPECT_TRUE(beacon.supported());
    EXPECT_EQ(changes, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(tablet.nextText(), announcement("192.0.2.10"));
}

// The two beacons carry different RFB ports, 5900 and 5901, so a datagram that reached the wrong
// tablet would show in its text.
TEST_F(BeaconTest, BeaconsOnPortsOfTheirOwnDoNotHearEachOther)
{
    const uint16_t otherPort = unusedUdpPort();
    ASSERT_NE(otherPort, 0);
    // With the same port twice the test would prove nothing.
    ASSERT_NE(otherPort, port);
    Tablet tablet(port);
    Tablet otherTablet(otherPort);
    Beacon beacon(kRfbPort, network(port), clock);
    Beacon other(kRfbPort + 1, network(otherPort), clock);
    beacon.start();
    other.start();
    ASSERT_EQ(tablet.nextText(), announcement("192.0.2.10"));
    ASSERT_EQ(otherTablet.nextText(), announcement("192.0.2.10", kRfbPort + 1));

    otherTablet.send("VONARI_SCAN");
    EXPECT_EQ(otherTablet.nextText(), announcement("192.0.2.10", kRfbPort + 1));
    EXPECT_FALSE(tablet.heardMore());
}

// Builds one listed interface address with a prefix length of 24. A null broadcast becomes a null
// QHostAddress, as an IPv6 entry has no broadcast address.
InterfaceAddress broadcastEntry(const char* name, QNetworkInterface::InterfaceFlags flags,
                                const char* address, const char* broadcast)
{
    return {QString::fromLatin1(name), flags, QHostAddress(QString::fromLatin1(address)), 24,
            broadcast ? QHostAddress(QString::fromLatin1(broadcast)) : QHostAddress()};
}

// Only the first eth0 entry and wlan0 qualify. The others drop out as loopback, as IPv6 without a
// broadcast address, as an interface that is down, and as a point-to-point link that lacks the
// broadcast flag although it lists an address. The limited broadcast comes last and is all that
// remains for an empty list.
TEST(BroadcastDestinations, AreEverySubnetsBroadcastAddressThenTheLimitedBroadcast)
{
    const auto up = QNetworkInterface::IsUp | QNetworkInterface::IsRunning
        | QNetworkInterface::CanBroadcast;
    const QList<InterfaceAddress> listed = {
        broadcastEntry("lo", up | QNetworkInterface::IsLoopBack, "127.0.0.1", "127.255.255.255"),
        broadcastEntry("eth0", up, "192.168.1.20", "192.168.1.255"),
        broadcastEntry("eth0", up, "fd00::2", nullptr),
        broadcastEntry("eth1", up & ~QNetworkInterface::IsUp, "192.168.9.2", "192.168.9.255"),
        broadcastEntry("ppp0", QNetworkInterface::IsUp | QNetworkInterface::IsPointToPoint,
                       "10.64.0.2", "10.64.0.255"),
        broadcastEntry("wlan0", up, "10.0.3.7", "10.0.3.255"),
    };
    const QList<QHostAddress> expected = {
        QHostAddress(QStringLiteral("192.168.1.255")),
        QHostAddress(QStringLiteral("10.0.3.255")),
        QHostAddress(QStringLiteral("255.255.255.255")),
    };
    EXPECT_EQ(broadcastDestinations(listed), expected);
    EXPECT_EQ(broadcastDestinations({}), QList<QHostAddress>{QHostAddress(QHostAddress::Broadcast)});
}

} // namespace
} // namespace Vonari

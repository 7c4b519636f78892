/*
 * Tests how a LAN address is chosen for this machine, in two halves. The first runs hand-made
 * interface listings through scoring, filtering and the pick of the best, so its results do not
 * depend on the machine. The second uses the machine's own interfaces and routes: it asks for the
 * source address towards a destination and checks that the interface choice stands in when the
 * route gives none. Tests that need a usable address of this machine skip themselves when it has
 * none.
 */
#include "program/LocalAddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vonari {
namespace {

using Flags = QNetworkInterface::InterfaceFlags;

// An address counts only with both flags set: the candidate test lists one interface with IsUp
// alone and one with IsRunning alone, and neither comes out.
const Flags kUp = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
const Flags kUpPointToPoint = kUp | QNetworkInterface::IsPointToPoint;
const Flags kLoopback = kUp | QNetworkInterface::IsLoopBack;

// Builds a listed address from literals. The last field stays a null address, since the scoring
// takes only name, flags, address and prefix length.
InterfaceAddress entry(const char* name, Flags flags, const char* address, int prefixLength)
{
    return {QString::fromLatin1(name), flags, QHostAddress(QString::fromLatin1(address)),
            prefixLength, QHostAddress()};
}

struct ScoreCase
{
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* label;
    InterfaceAddress address;
    int score;
};

class AddressScore : public testing::TestWithParam<ScoreCase>
{
};

TEST_P(AddressScore, WeighsTheInterface)
{
    const InterfaceAddress& a = GetParam().address;
    EXPECT_EQ(addressScore(a.name, a.flags, a.address, a.prefixLength), GetParam().score);
}

const ScoreCase kScoreCases[] = {
    {"Wired", entry("eth0", kUp, "192.168.1.20", 24), 10},
    {"WiredPredictableName", entry("enp3s0", kUp, "10.0.0.7", 16), 10},
    {"Wireless", entry("wlan0", kUp, "192.168.1.30", 24), 5},
    {"WirelessPredictableName", entry("wlp2s0", kUp, "192.168.1.31", 24), 5},
    {"OtherName", entry("ens33", kUp, "192.168.1.32", 24), 0},
    {"NamesCompareWithCase", entry("ETH0", kUp, "192.168.1.33", 24), 0},
    {"Bridge", entry("bridge0", kUp, "192.168.2.10", 24), -30},
    {"PointToPoint", entry("ppp0", kUpPointToPoint, "10.64.0.2", 32), -40},
    {"HostOnlyGateway", entry("vboxnet0", kUp, "192.168.56.1", 24), -50},
    {"GatewayLikeInANarrowerNet", entry("eth1", kUp, "192.168.56.1", 30), -40},
    {"DotOneInAWiderNetIsNoGateway", entry("eth0", kUp, "10.0.0.1", 16), 10},
    {"DotOneElsewhereIsNoGateway", entry("eth0", kUp, "10.0.1.0", 24), 10},
    {"TunnelGateway", entry("tun0", kUpPointToPoint, "10.8.0.1", 24), -90},
    {"BridgeGateway", entry("bridge100", kUp, "192.168.64.1", 24), -80},
};

INSTANTIATE_TEST_SUITE_P(Cases, AddressScore, testing::ValuesIn(kScoreCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(AddressCandidates, AreTheUsableIpv4AddressesScoredInListingOrder)
{
    // Each entry is judged by itself: eth0 loses its IPv6 and link-local addresses but still
    // counts through 192.168.1.20.
    const QList<InterfaceAddress> listed = {
        entry("lo", kLoopback, "127.0.0.1", 8),
        entry("eth0", kUp, "fe80::1", 64),
        entry("eth0", kUp, "169.254.10.20", 16),
        entry("eth0", kUp, "192.168.1.20", 24),
        entry("eth1", QNetworkInterface::IsUp, "192.168.3.4", 24), // up, not running
        entry("eth2", QNetworkInterface::IsRunning, "192.168.4.4", 24), // running, not up
        entry("wlan0", kUp, "2001:db8::5", 64),
        entry("wlan0", kUp, "10.0.0.5", 8),
        entry("vboxnet0", kUp, "192.168.56.1", 24),
    };
    // The order is that of the listing, not of the scores, and ownAddress() relies on it when it
    // takes the last element. A negative score does not exclude an address.
    const std::vector<AddressCandidate> expected = {
        {QStringLiteral("192.168.1.20"), 10},
        {QStringLiteral("10.0.0.5"), 5},
        {QStringLiteral("192.168.56.1"), -50},
    };
    EXPECT_EQ(addressCandidates(listed), expected);
}

struct ChoiceCase
{
    const char* label;
    QList<InterfaceAddress> listed;
    // Empty where the listing holds no usable address.
    const char* chosen;
};

class AddressChoice : public testing::TestWithParam<ChoiceCase>
{
};

TEST_P(AddressChoice, TakesTheBestScoredFirstListed)
{
    EXPECT_EQ(bestInterfaceAddress(GetParam().listed), QString::fromLatin1(GetParam().chosen));
}

// Several rows list the loser first, so taking the first entry is not enough: vboxnet0 at -50
// precedes eth0 at 10. On a tie a later entry must not replace an earlier one. The lone tun0 entry
// scores -90 and is still chosen, so the search must not start from a best score of 0.
const ChoiceCase kChoiceCases[] = {
    {"WiredOverHostOnlyAdapter",
     {entry("vboxnet0", kUp, "192.168.56.1", 24), entry("eth0", kUp, "192.168.1.20", 24)},
     "192.168.1.20"},
    {"WiredOverWireless",
     {entry("wlan0", kUp, "192.168.1.30", 24), entry("enp3s0", kUp, "192.168.1.20", 24)},
     "192.168.1.20"},
    {"WirelessOverVpn",
     {entry("ppp0", kUpPointToPoint, "10.64.0.2", 32), entry("wlp2s0", kUp, "192.168.1.30", 24)},
     "192.168.1.30"},
    {"AnyNameOverBridge",
     {entry("bridge0", kUp, "192.168.2.10", 24), entry("ens33", kUp, "192.168.7.9", 24)},
     "192.168.7.9"},
    {"TieKeepsTheFirstListed",
     {entry("wlan0", kUp, "10.0.0.5", 8), entry("wlan1", kUp, "10.0.0.6", 8)},
     "10.0.0.5"},
    {"TieKeepsTheFirstListedTheOtherWayRound",
     {entry("wlan1", kUp, "10.0.0.6", 8), entry("wlan0", kUp, "10.0.0.5", 8)},
     "10.0.0.6"},
    {"TieKeepsTheFirstAddressOfOneInterface",
     {entry("eth0", kUp, "192.168.1.20", 24), entry("eth0", kUp, "192.168.1.21", 24)},
     "192.168.1.20"},
    {"OnlyPenalisedAddressesStillAnswer", {entry("tun0", kUpPointToPoint, "10.8.0.1", 24)},
     "10.8.0.1"},
    {"OnlyLinkLocalAndIpv6GiveNothing",
     {entry("eth0", kUp, "169.254.3.4", 16), entry("eth0", kUp, "fe80::1", 64),
      entry("eth0", kUp, "2001:db8::1", 64)},
     ""},
    {"OnlyLoopbackGivesNothing", {entry("lo", kLoopback, "127.0.0.1", 8)}, ""},
    {"NoNetworkAtAll", {}, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, AddressChoice, testing::ValuesIn(kChoiceCases),
                         [](const auto& info) { return std::string(info.param.label); });

// This machine's last-listed usable IPv4 address, which routes to itself; empty when it has
// none. On a machine with several, it is the one least likely to be the best-scored.
QString ownAddress()
{
    const std::vector<AddressCandidate> candidates = addressCandidates(interfaceAddresses());
    // Calling back() on an empty vector is undefined, hence the check first.
    return candidates.empty() ? QString() : candidates.back().address;
}

TEST(AddressTowards, AnswersTheSourceAddressOfTheRoute)
{
    const QString own = ownAddress();
    if (own.isEmpty())
        GTEST_SKIP() << "this machine has no LAN address";
    EXPECT_EQ(addressTowards(own), own);
}

TEST(AddressTowards, IsEmptyWithoutAUsableRoute)
{
    for (const char* destination : {"127.0.0.1", "127.0.0.2", "0.0.0.0", "::1", "2001:db8::1",
                                    "not an address", "300.1.2.3", ""}) {
        EXPECT_EQ(addressTowards(QString::fromLatin1(destination)), QString()) << destination;
    }
}

TEST(LocalAddress, FallsBackToTheBestInterfaceAddressWhenTheRouteGivesNone)
{
    // The first destination is a valid address that yields no LAN source, the second is no address
    // at all; both must reach the same fallback. Without a network both sides are empty and still
    // equal.
    EXPECT_EQ(localAddressVia(QStringLiteral("127.0.0.1")), bestInterfaceAddress());
    EXPECT_EQ(localAddressVia(QStringLiteral("no route")), bestInterfaceAddress());
}

TEST(LocalAddress, PrefersTheRoutedAddress)
{
    // Where the last-listed address is not the best-scored one, the fallback would give another
    // answer, so equality shows that the route decided.
    const QString own = ownAddress();
    if (own.isEmpty())
        GTEST_SKIP() << "this machine has no LAN address";
    EXPECT_EQ(localAddressVia(own), own);
}

} // namespace
} // namespace Vonari

#include "TrayFixture.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// The client count the server reports: the line the controller prints, the keep-awake hold from
// the first client to the last, and the tablet's orientation forgotten when it leaves.

namespace Vonari {
namespace {

using Calls = std::vector<std::string>;

class TrayClientsTest : public TrayFixture
{
protected:
    TrayClientsTest() { build(); }
};

TEST_F(TrayClientsTest, TheFirstClientHoldsThePcAwakeAndTheLastReleasesIt)
{
    const struct
    {
        int count;
        const char* line;
        Calls calls;
        bool awaitingOrientation;
    } steps[] = {
        {0, "[Tray] setClients: 0 -> 0\n", {}, false},
        {2, "[Tray] setClients: 0 -> 2\n", {"holdAwake"}, true},
        {1, "[Tray] setClients: 2 -> 1\n", {}, true},
        {2, "[Tray] setClients: 1 -> 2\n", {}, true},
        {0, "[Tray] setClients: 2 -> 0\n", {"releaseAwake"}, false},
        // A count the server never sends: from below 0 nothing is held or released.
        {-1, "[Tray] setClients: 0 -> -1\n", {}, false},
        {3, "[Tray] setClients: -1 -> 3\n", {}, false},
        {0, "[Tray] setClients: 3 -> 0\n", {"releaseAwake"}, false},
        {-2, "[Tray] setClients: 0 -> -2\n", {}, false},
        {0, "[Tray] setClients: -2 -> 0\n", {}, false},
    };
    int announced = 0;
    QObject::connect(tray.get(), &Tray::clientsChanged, [&] { ++announced; });
    for (const auto& s : steps) {
        SCOPED_TRACE(s.line);
        nativeCalls().clear();
        const LogCapture log;
        tray->setClients(s.count);
        EXPECT_EQ(log.output(), s.line);
        EXPECT_EQ(nativeCalls(), s.calls);
        EXPECT_EQ(tray->clients(), s.count);
        EXPECT_EQ(tray->awaitingOrientation(), s.awaitingOrientation);
    }
    EXPECT_EQ(announced, int(std::size(steps)));
}

TEST_F(TrayClientsTest, TheLastClientLeavingClearsPortraitOnlyWhenItWasSet)
{
    for (const bool portrait : {true, false}) {
        SCOPED_TRACE(portrait);
        build();
        const LogCapture quiet;
        tray->setClients(1);
        std::vector<std::pair<int, int>> rescales;
        QObject::connect(tray.get(), &Tray::reqRescale,
                         [&](int w, int h) { rescales.emplace_back(w, h); });
        tray->setPortrait(portrait);
        ASSERT_EQ(tray->portrait(), portrait ? 1 : 0);
        ASSERT_FALSE(tray->awaitingOrientation()) << "the first report came";
        // The first report after a connection sets the capture size even when it is unchanged.
        EXPECT_EQ(rescales, (std::vector<std::pair<int, int>>{
                                portrait ? std::pair(1184, 1584) : std::pair(1584, 1184)}));
        int portraitChanges = 0;
        QObject::connect(tray.get(), &Tray::portraitChanged, [&] { ++portraitChanges; });
        tray->setClients(2);
        EXPECT_EQ(tray->portrait(), portrait ? 1 : 0) << "another client keeps it";
        tray->setClients(0);
        EXPECT_EQ(tray->portrait(), 0);
        EXPECT_EQ(portraitChanges, portrait ? 1 : 0);
    }
}

} // namespace
} // namespace Vonari

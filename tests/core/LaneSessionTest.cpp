#include "support/ClientWire.h"
#include "support/LaneClient.h"
#include "support/LogCapture.h"
#include "support/ScriptedCapture.h"
#include "support/SessionHarness.h"
#include "support/SessionTurns.h"
#include "support/SyntheticFrames.h"
#include "support/WaitUntil.h"

#include "core/Server.h"
#include "links/LaneServer.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// Running sessions of product clients that take their tiles over lanes, seen from the client:
// the offer, the lanes joining with its token, the confirmation, and the tiles of an update.
// How lanes join and leave an offer is the offer's own test.

namespace Vonari {
namespace {

constexpr int kLaneWaitMs = 10000;
constexpr int32_t kTrellJpg = 21;
constexpr int32_t kTileLanes = 29;
constexpr int32_t kUpdateMark = -350;
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 384;
constexpr Rect kLaneFrame{0, 0, kHeight, kWidth};

// One product client's running session over a memory link on a still capture of the frame,
// sharing the lane listener it is given; the test thread is the client.
class LaneSession
{
public:
    static ServerSettings productSettings()
    {
        ServerSettings settings;
        settings.session.productProtocol = true;
        settings.session.encodings.encoders = {.trellJpg = true};
        return settings;
    }

    LaneSession(LaneServer& laneServer, const Image& frame, bool offerLanes)
        : lanes(laneServer),
          server(ServerPlatform{}, productSettings(), laneServer, 0, Clock::steady()),
          harness(productSettings().session, false, &server)
    {
        auto capture = std::make_unique<ScriptedCapture>();
        capture->setIdle(ScriptedCapture::still(frame));
        harness.pump.setCapture(std::move(capture));
        harness.start();
        harness.greet();
        harness.send(offerLanes ? wire.setEncodings({kTrellJpg, kUpdateMark, kTileLanes})
                                : wire.setEncodings({kTrellJpg, kUpdateMark}));
        if (!offerLanes)
            return;
        const QByteArray offer = harness.receive(12);
        EXPECT_EQ(offer.size(), 12);
        if (offer.size() == 12) {
            EXPECT_EQ(uint8_t(offer[0]), 251u) << "the lane offer";
            port = qFromLittleEndian<uint16_t>(offer.constData() + 2);
            token = qFromLittleEndian<uint64_t>(offer.constData() + 4);
        }
    }

    // Opens lanes until count are open; true once the lane listener has handed every one it
    // opened to a session.
    bool join(size_t count, bool reading = true)
    {
        const size_t before = lanes.lanesHandedOver();
        const size_t opening = count - clients.size();
        while (clients.size() < count)
            clients.push_back(
                std::make_unique<LaneClient>(port, token, uint8_t(clients.size()), reading));
        return waitUntil([&] { return lanes.lanesHandedOver() - before == opening; },
                         kLaneWaitMs);
    }

    // Message 250; what the session said on standard output and standard error.
    std::pair<std::string, std::string> confirm(uint8_t opened)
    {
        LogCapture console;
        QByteArray message;
        message.append(char(250)).append(char(opened));
        harness.send(message);
        EXPECT_TRUE(waitSessionRounds(*harness.protocol));
        return {console.output(), console.errors()};
    }

    // The update answering a request for the whole frame; its rectangles on the main link.
    std::vector<ReadRect> update()
    {
        harness.send(wire.updateRequest(false, kLaneFrame));
        const std::optional<std::vector<ReadRect>> rects = wire.readUpdate(harness, kLaneWaitMs);
        EXPECT_TRUE(rects) << "no whole update came";
        return rects.value_or(std::vector<ReadRect>{});
    }

    // Every tile that arrived on this session's lanes.
    std::vector<ReceivedTile> laneTiles() const
    {
        std::vector<ReceivedTile> tiles;
        for (const auto& client : clients)
            for (ReceivedTile& tile : client->tiles())
                tiles.push_back(std::move(tile));
        return tiles;
    }

    LaneServer& lanes;
    const ClientWire wire{true};
    Server server;
    SessionHarness harness;
    uint16_t port = 0;
    uint64_t token = 0;
    std::vector<std::unique_ptr<LaneClient>> clients;
};

// How many tiles an update's mark announces on the lanes, and the update's serial.
std::pair<uint16_t, uint32_t> announcedTiles(const ReadRect& mark)
{
    return {uint16_t(qFromLittleEndian<uint16_t>(mark.body.constData()) & 0x7fff),
            qFromLittleEndian<uint32_t>(mark.body.constData() + 2)};
}

class LaneSessions : public testing::Test
{
protected:
    // Outlives every session, whose teardown cancels its token here.
    LaneServer lanes{Clock::steady()};
    Image frame = photoFrame(kWidth, kHeight);
};

TEST_F(LaneSessions, TheOfferNamesTheListenersPortAndANewTokenThatLanesJoinUnder)
{
    LaneSession first(lanes, frame, true);
    LaneSession second(lanes, frame, true);
    EXPECT_NE(first.port, 0);
    EXPECT_EQ(first.port, second.port);
    EXPECT_NE(first.token, 0u);
    EXPECT_NE(first.token, second.token);
    EXPECT_TRUE(first.join(1)) << "a lane quoting the offered token is taken";
}

TEST_F(LaneSessions, AnUpdatesTilesOverTheLanesAreThoseItSendsInlineWithoutThem)
{
    LaneSession laned(lanes, frame, true);
    ASSERT_TRUE(laned.join(4));
    const auto [out, err] = laned.confirm(4);
    EXPECT_NE(out.find("    4 tile lanes carrying\n"), std::string::npos) << out;
    EXPECT_EQ(err, "");
    LaneSession inline_(lanes, frame, false);

    const std::vector<ReadRect> main = laned.update();
    ASSERT_EQ(main.size(), 1u) << "the main link carries the mark alone";
    ASSERT_EQ(main[0].encoding, kUpdateMark);
    const auto [announced, serial] = announcedTiles(main[0]);
    ASSERT_TRUE(waitUntil([&] { return laned.laneTiles().size() >= announced; }, kLaneWaitMs));
    const std::vector<ReceivedTile> tiles = laned.laneTiles();
    EXPECT_GT(announced, 1u);
    EXPECT_EQ(tiles.size(), announced);

    using Place = std::tuple<int32_t, int32_t, int32_t, int32_t>;
    std::map<Place, std::pair<int32_t, QByteArray>> fromLanes;
    for (const ReceivedTile& tile : tiles) {
        EXPECT_EQ(tile.tag, serial);
        fromLanes[{tile.x, tile.y, tile.width, tile.height}] = {tile.encoding, tile.payload};
    }
    std::map<Place, std::pair<int32_t, QByteArray>> inlined;
    for (const ReadRect& r : inline_.update()) {
        if (r.encoding == kUpdateMark)
            continue;
        // The payload follows its U32 length in the product's own protocol.
        inlined[{r.rect.left, r.rect.top, r.rect.width(), r.rect.height()}] = {r.encoding,
                                                                              r.body.mid(4)};
    }
    EXPECT_EQ(fromLanes.size(), inlined.size());
    EXPECT_TRUE(fromLanes == inlined);
}

TEST_F(LaneSessions, ASecondClientsLanesAreKeptApartByTheirTokens)
{
    LaneSession first(lanes, frame, true);
    LaneSession second(lanes, frame, true);
    ASSERT_TRUE(first.join(2));
    ASSERT_TRUE(second.join(3));
    const std::string firstSaid = first.confirm(2).first;
    EXPECT_NE(firstSaid.find("    2 tile lanes carrying\n"), std::string::npos) << firstSaid;
    second.confirm(3);

    const std::vector<ReadRect> main = first.update();
    ASSERT_EQ(main.size(), 1u);
    const uint16_t announced = announcedTiles(main[0]).first;
    ASSERT_TRUE(waitUntil([&] { return first.laneTiles().size() >= announced; }, kLaneWaitMs));
    EXPECT_TRUE(second.laneTiles().empty());
}

} // namespace
} // namespace Vonari

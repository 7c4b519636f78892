#include "support/LaneClient.h"
#include "support/LogCapture.h"
#include "support/SessionHarness.h"
#include "support/SyntheticFrames.h"
#include "support/UpdateFixture.h"
#include "support/WaitUntil.h"

#include "core/Server.h"
#include "links/LaneServer.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

// Sessions of product clients that take their tiles over lanes: the offer, the lanes joining
// with its token, the confirmation, the tiles of an update, and the teardown.

namespace Vonari {
namespace {

constexpr int kLaneWaitMs = 10000;
constexpr int32_t kTrellJpg = 21;
constexpr int32_t kTileLanes = 29;
constexpr int32_t kUpdateMark = -350;
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 384;

// One product client's session over a memory link, sharing the lane listener it is given;
// updates are composed on the test thread.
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

    LaneSession(LaneServer& lanes, Image& frame, bool offerLanes)
        : server(ServerPlatform{}, productSettings(), lanes, 0, Clock::steady())
    {
        harness = std::make_unique<SessionHarness>(productSettings().session, true, &server);
        harness->resizeCapture({frame.width, frame.height});
        RfbProtocol& p = protocol();
        p.heldFrame().show(frame);
        std::vector<int32_t> encodings{kTrellJpg, kUpdateMark};
        if (offerLanes)
            encodings.push_back(kTileLanes);
        Wire wire(true);
        wire.u8(2).u8(0).u16(uint16_t(encodings.size()));
        for (const int32_t encoding : encodings)
            wire.s32(encoding);
        harness->send(wire.bytes);
        EXPECT_TRUE(p.readMessage());
        const QByteArray offer = harness->peer.takeWritten();
        if (offerLanes && offer.size() == 12) {
            port = qFromLittleEndian<uint16_t>(offer.constData() + 2);
            token = qFromLittleEndian<uint64_t>(offer.constData() + 4);
        }
    }

    RfbProtocol& protocol() { return *harness->protocol; }

    // Opens lanes until count are open; true once the session holds expected of them.
    bool join(size_t count, int expected, bool reading = true)
    {
        while (clients.size() < count)
            clients.push_back(
                std::make_unique<LaneClient>(port, token, uint8_t(clients.size()), reading));
        const LaneSet& lanes = protocol().laneOffer().lanes();
        return waitUntil([&] { return lanes.count() == expected; }, kLaneWaitMs);
    }

    // Message 250; what the session said on standard output and standard error.
    std::pair<std::string, std::string> confirm(uint8_t opened)
    {
        QByteArray message;
        message.append(char(250)).append(char(opened));
        harness->send(message);
        LogCapture console;
        EXPECT_TRUE(protocol().readMessage());
        return {console.output(), console.errors()};
    }

    // A whole-frame update; its rectangles on the main link.
    std::vector<WireRect> update()
    {
        std::vector<Rect> list{Rect{0, 0, kHeight, kWidth}};
        protocol().clientDamage().takeRequest(true, list.front());
        protocol().sendVideo(list);
        return parseUpdate(harness->peer.takeWritten(), true);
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

    Server server;
    std::unique_ptr<SessionHarness> harness;
    uint16_t port = 0;
    uint64_t token = 0;
    std::vector<std::unique_ptr<LaneClient>> clients;
};

class LaneSessions : public testing::Test
{
protected:
    // Outlives every session, whose teardown cancels its token here.
    LaneServer lanes{Clock::steady()};
    Image frame = photoFrame(kWidth, kHeight);
};

TEST_F(LaneSessions, TheOfferNamesTheListenersPortAndANewToken)
{
    LaneSession first(lanes, frame, true);
    LaneSession second(lanes, frame, true);
    EXPECT_NE(first.port, 0);
    EXPECT_EQ(first.port, second.port);
    EXPECT_EQ(first.protocol().laneOffer().token(), first.token);
    EXPECT_NE(first.token, 0u);
    EXPECT_NE(first.token, second.token);
}

TEST_F(LaneSessions, OneTwoOrEightLanesJoinAndTheConfirmationSetsThemToWork)
{
    for (const size_t count : {size_t(1), size_t(2), size_t(8)}) {
        SCOPED_TRACE(count);
        LaneSession session(lanes, frame, true);
        ASSERT_TRUE(session.join(count, int(count)));
        const auto [out, err] = session.confirm(uint8_t(count));
        EXPECT_NE(out.find("    " + std::to_string(count) + " tile lanes carrying\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(err, "");
        EXPECT_TRUE(session.protocol().laneOffer().lanes().inUse());
    }
}

TEST_F(LaneSessions, ANinthLaneIsRefusedAndTheConfirmationEndsTheOffer)
{
    LaneSession session(lanes, frame, true);
    ASSERT_TRUE(session.join(9, 8));
    // Whichever hello was read last found the set full.
    const auto closedByServer = [&] {
        size_t closed = 0;
        for (const auto& client : session.clients)
            closed += client->peer.waitForServerClose(0) ? 1 : 0;
        return closed;
    };
    EXPECT_TRUE(waitUntil([&] { return closedByServer() == 1; }, kLaneWaitMs));
    const auto [out, err] = session.confirm(9);
    EXPECT_NE(err.find("client opened 9 lanes but 8 arrived; using the ones that did\n"),
              std::string::npos)
        << err;
    EXPECT_NE(out.find("    8 tile lanes carrying\n"), std::string::npos) << out;
    EXPECT_EQ(session.protocol().laneOffer().token(), session.token) << "no second offer";

    // The token no longer opens a lane.
    LogCapture console;
    LaneClient late(session.port, session.token, 9);
    EXPECT_TRUE(late.peer.waitForServerClose());
    EXPECT_NE(console.errors().find(
                  "[LaneServer] a lane quoted a token nobody is waiting for\n"),
              std::string::npos);
    EXPECT_EQ(session.protocol().laneOffer().lanes().count(), 8);
}

TEST_F(LaneSessions, AnUpdatesTilesOverTheLanesAreThoseItSendsInlineWithoutThem)
{
    LaneSession laned(lanes, frame, true);
    ASSERT_TRUE(laned.join(4, 4));
    laned.confirm(4);
    LaneSession inline_(lanes, frame, false);

    const std::vector<WireRect> main = laned.update();
    ASSERT_EQ(main.size(), 1u) << "the main link carries the mark alone";
    ASSERT_EQ(main[0].encoding, kUpdateMark);
    const uint16_t announced = qFromLittleEndian<uint16_t>(main[0].body.constData()) & 0x7fff;
    const uint32_t serial = qFromLittleEndian<uint32_t>(main[0].body.constData() + 2);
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
    for (const WireRect& r : inline_.update()) {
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
    ASSERT_TRUE(first.join(2, 2));
    ASSERT_TRUE(second.join(3, 3));
    first.confirm(2);
    second.confirm(3);
    EXPECT_EQ(first.protocol().laneOffer().lanes().count(), 2);

    const std::vector<WireRect> main = first.update();
    ASSERT_EQ(main.size(), 1u);
    const uint16_t announced = qFromLittleEndian<uint16_t>(main[0].body.constData()) & 0x7fff;
    ASSERT_TRUE(waitUntil([&] { return first.laneTiles().size() >= announced; }, kLaneWaitMs));
    EXPECT_TRUE(second.laneTiles().empty());
}

TEST_F(LaneSessions, ALaneClientThatStopsReadingDoesNotHoldUpTheTeardown)
{
    LaneSession session(lanes, frame, true);
    ASSERT_TRUE(session.join(1, 1, false));
    session.confirm(1);
    // More than the loopback socket holds.
    const std::vector<uint8_t> flood(32 * 1024 * 1024, 0x5a);
    ASSERT_TRUE(session.protocol().laneOffer().lanes().sendTiles(
        {LaneTile{1, 0, 0, 16, 16, kTrellJpg, uint32_t(flood.size()), flood.data()}}));

    auto tearingDown = std::async(std::launch::async, [&] { session.protocol().teardown(); });
    const bool done =
        tearingDown.wait_for(std::chrono::milliseconds(kLaneWaitMs)) == std::future_status::ready;
    EXPECT_TRUE(done);
    if (!done)
        session.clients[0]->peer.close(); // frees the writer, so that the test can end
    tearingDown.wait();
    EXPECT_EQ(session.protocol().laneOffer().lanes().count(), 0);
    EXPECT_EQ(session.protocol().laneOffer().token(), 0u);
}

} // namespace
} // namespace Vonari

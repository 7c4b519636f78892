#include "support/LaneClient.h"
#include "support/LogCapture.h"
#include "support/RecordingBuffer.h"
#include "support/RecordingSessionHost.h"
#include "support/WaitUntil.h"

#include "core/LaneOffer.h"
#include "core/RfbMessageWriter.h"
#include "links/LaneServer.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

// A lane offer's token at the lane listener: it takes the session's lanes while the offer
// stands, and none once the offer ends, however it ends; the client's word that it opened them
// sets them to work.

namespace Vonari {
namespace {

constexpr int kWaitMs = 10000;

// A host whose lane listener is the test's own.
class ListeningHost : public RecordingSessionHost
{
public:
    explicit ListeningHost(LaneServer& lanes) : listener(lanes) {}

    uint16_t startLaneServer() const override { return listener.start(0); }
    LaneServer& laneServer() const override { return listener; }

private:
    LaneServer& listener;
};

TEST(LaneOffer, ALaneQuotingTheTokenOfAnEndedOfferIsRefused)
{
    struct EndCase
    {
        bool destroyed; // else closed
        const char* name;
    };
    constexpr EndCase kEnds[] = {{false, "closed"}, {true, "destroyed"}};
    LaneServer lanes{Clock::steady()}; // outlives every offer
    ListeningHost host(lanes);
    for (const auto [destroyed, name] : kEnds) {
        SCOPED_TRACE(name);
        RfbMessageWriter writer;
        RecordingBuffer out;
        auto offer = std::make_unique<LaneOffer>(&host, writer, out, true, Clock::steady());
        LogCapture console; // the offer's line, and the refused lane's
        offer->offer();
        offer->offer();
        const std::vector<uint8_t> written = out.take();
        ASSERT_EQ(written.size(), 12u) << "one offer";
        const uint16_t port = qFromBigEndian<uint16_t>(written.data() + 2);
        const uint64_t token = qFromBigEndian<uint64_t>(written.data() + 4);
        EXPECT_EQ(offer->token(), token);

        LaneClient joined(port, token, 0);
        ASSERT_TRUE(waitUntil([&] { return offer->lanes().count() == 1; }, kWaitMs));
        if (destroyed) {
            offer.reset();
        } else {
            offer->close();
            EXPECT_EQ(offer->token(), 0u);
            EXPECT_EQ(offer->lanes().count(), 0);
        }
        EXPECT_TRUE(joined.peer.waitForServerClose()) << "the joined lane is closed";

        LaneClient late(port, token, 1);
        EXPECT_TRUE(late.peer.waitForServerClose());
        EXPECT_NE(console.errors().find(
                      "[LaneServer] a lane quoted a token nobody is waiting for\n"),
                  std::string::npos);
    }
}

// An offer made through the test's lane listener, with the client's lanes joining it.
struct OpenOffer
{
    explicit OpenOffer(LaneServer& lanes)
        : host(lanes), offer(&host, writer, out, true, Clock::steady())
    {
        offer.offer();
        const std::vector<uint8_t> written = out.take();
        EXPECT_EQ(written.size(), 12u);
        if (written.size() == 12) {
            port = qFromBigEndian<uint16_t>(written.data() + 2);
            token = qFromBigEndian<uint64_t>(written.data() + 4);
        }
    }

    // Opens count lanes; true once expected of them have joined.
    bool join(size_t count, int expected, bool reading = true)
    {
        while (clients.size() < count)
            clients.push_back(
                std::make_unique<LaneClient>(port, token, uint8_t(clients.size()), reading));
        return waitUntil([&] { return offer.lanes().count() == expected; }, kWaitMs);
    }

    ListeningHost host;
    RfbMessageWriter writer;
    RecordingBuffer out;
    LaneOffer offer;
    uint16_t port = 0;
    uint64_t token = 0;
    std::vector<std::unique_ptr<LaneClient>> clients;
};

TEST(LaneOffer, TheLanesThatJoinedAreSetToWorkByTheClientsWordAndTheOfferEnds)
{
    struct JoinCase
    {
        size_t opened;
        int joined; // eight at most
        const char* errors;
    };
    const JoinCase kCases[] = {
        {1, 1, ""},
        {2, 2, ""},
        {8, 8, ""},
        {9, 8, "client opened 9 lanes but 8 arrived; using the ones that did\n"},
    };
    LaneServer lanes{Clock::steady()};
    for (const JoinCase& c : kCases) {
        SCOPED_TRACE(c.opened);
        LogCapture console;
        OpenOffer open(lanes);
        ASSERT_TRUE(open.join(c.opened, c.joined));
        // A lane beyond the set's room is closed.
        const auto closedByServer = [&] {
            size_t closed = 0;
            for (const auto& client : open.clients)
                closed += client->peer.waitForServerClose(0) ? 1 : 0;
            return closed;
        };
        EXPECT_TRUE(waitUntil([&] { return closedByServer() == c.opened - size_t(c.joined); },
                              kWaitMs));
        const std::string before = console.output();
        const std::string errorsBefore = console.errors();
        open.offer.takeOpened(uint8_t(c.opened));
        EXPECT_EQ(console.output().substr(before.size()),
                  "    " + std::to_string(c.joined) + " tile lanes carrying\n");
        EXPECT_EQ(console.errors().substr(errorsBefore.size()), c.errors);
        EXPECT_TRUE(open.offer.lanes().inUse());
        EXPECT_EQ(open.offer.token(), open.token) << "no second offer";

        // The token no longer opens a lane.
        LaneClient late(open.port, open.token, 9);
        EXPECT_TRUE(late.peer.waitForServerClose());
        EXPECT_NE(console.errors().find(
                      "[LaneServer] a lane quoted a token nobody is waiting for\n"),
                  std::string::npos);
        EXPECT_EQ(open.offer.lanes().count(), c.joined);
    }
}

TEST(LaneOffer, ALaneThatStopsReadingDoesNotHoldUpTheClose)
{
    LaneServer lanes{Clock::steady()};
    LogCapture console;
    OpenOffer open(lanes);
    ASSERT_TRUE(open.join(1, 1, false));
    open.offer.takeOpened(1);
    // More than the loopback socket holds.
    const std::vector<uint8_t> flood(32 * 1024 * 1024, 0x5a);
    ASSERT_TRUE(open.offer.lanes().sendTiles(
        {LaneTile{1, 0, 0, 16, 16, 21, uint32_t(flood.size()), flood.data()}}));

    auto closing = std::async(std::launch::async, [&] { open.offer.close(); });
    const bool done =
        closing.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready;
    EXPECT_TRUE(done);
    if (!done)
        open.clients[0]->peer.close(); // frees the writer, so that the test can end
    closing.wait();
    EXPECT_EQ(open.offer.lanes().count(), 0);
    EXPECT_EQ(open.offer.token(), 0u);
}

} // namespace
} // namespace Vonari

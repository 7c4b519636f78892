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

#include <memory>
#include <string>
#include <vector>

// A lane offer's token at the lane listener: it takes the session's lanes while the offer
// stands, and none once the offer ends, however it ends.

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

} // namespace
} // namespace Vonari

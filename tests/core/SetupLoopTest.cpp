/*
 * Runs a whole session through the stage after the handshake, where it waits for both an encoding
 * list and an update request before entering its frame loop. Each script sends its messages, then
 * brings about one of three endings: setup completes, the peer closes, or the client falls silent
 * until the time limit. Once the session has finished, the captured output, the error lines and
 * the completion signal must all name that same ending.
 */
#include "support/ClientWire.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/SessionHarness.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Vonari {
namespace {

constexpr Rect kFrame{0, 0, 48, 64};
constexpr char kComplete[] = "client setup complete, starting frame loop\n";
constexpr char kIncomplete[] = "client setup incomplete\n";
constexpr char kTimeout[] = "timeout waiting for client setup\n";
// The limit is widened to 64 bits before the multiplication, so the product in nanoseconds is not
// computed in a narrower type.
constexpr int64_t kSetupTimeoutNs = int64_t{RfbProtocol::kSetupTimeoutMs} * 1'000'000;

enum class Ending
{
    Complete,
    PeerCloses, // after the messages
    Stalls,     // the client sends the messages and then nothing
};

struct SetupScript
{
    const char* name;
    std::vector<QByteArray> messages;
    Ending ending;
};

std::vector<SetupScript> scripts()
{
    // The list of two encodings takes 4 header bytes and 4 for each entry, 12 in all. Cutting it
    // after 5 bytes splits the first entry, so the session has to wait for the rest of a message
    // it has begun to read.
    const ClientWire wire(false);
    const QByteArray encodings = wire.setEncodings({0, 1});
    const QByteArray request = wire.updateRequest(false, kFrame);
    const QByteArray orientation = QByteArray::fromHex("fc01");
    return {
        {"request first", {request, encodings}, Ending::Complete},
        {"another message between, encodings in two pieces",
         {encodings.left(5), encodings.mid(5), orientation, request},
         Ending::Complete},
        {"no request, then gone", {encodings}, Ending::PeerCloses},
        {"no encodings, then silence", {request, orientation}, Ending::Stalls},
    };
}

TEST(SetupLoop, WaitsForEncodingsAndARequestInEitherOrder)
{
    for (const SetupScript& script : scripts()) {
        SCOPED_TRACE(script.name);
        // Only the stalled client's session waits on a clock the test moves: the others end in
        // the frame loop, whose waits must run out by themselves.
        ManualClock clock;
        const bool stalls = script.ending == Ending::Stalls;
        SessionHarness harness(stalls ? static_cast<Clock&>(clock) : Clock::steady());
        std::atomic<bool> signalled{false};
        // There is no receiver object, so Qt calls the lambda directly in the thread that emits
        // the signal. The flag is atomic because this thread polls it.
        QObject::connect(harness.protocol.get(), &RfbProtocol::clientSetupComplete,
                         [&] { signalled = true; });

        // Opened before the session starts, so that the lines about entering the main loop are
        // caught.
        LogCapture console;
        harness.start();
        harness.greet();
        for (const QByteArray& message : script.messages)
            harness.send(message);
        if (script.ending == Ending::Complete) {
            // Stopping before the signal has come could end the session while it is still in
            // setup, and the completion line would then be missing.
            EXPECT_TRUE(waitUntil([&] { return signalled.load(); }));
            // It runs on in the frame loop until it is told to stop.
            harness.session->requestStop();
        }
        if (script.ending == Ending::PeerCloses)
            harness.peer.closeFromPeer();
        // Only the stalled session needs its clock moved past the limit; for the others the short
        // circuit gives true without touching the clock.
        const bool waitedTheWholeTime =
            !stalls || harness.expire(clock, kSetupTimeoutNs).waitedTheWholeTime;
        const bool finished = harness.waitFinished();
        // The output is read after the wait for the end, so it includes what the session prints
        // while closing down.
        const std::string out = console.output();
        const std::string errors = console.errors();
        ASSERT_TRUE(finished);
        EXPECT_TRUE(waitedTheWholeTime);

        EXPECT_NE(out.find("entering main loop\nwaiting for client setup...\n"), std::string::npos);
        const bool complete = script.ending == Ending::Complete;
        EXPECT_EQ(out.find(kComplete) != std::string::npos, complete);
        EXPECT_EQ(signalled.load(), complete);
        // Each failure has its own error line, and these two checks also require that neither line
        // appears for another ending.
        EXPECT_EQ(errors.find(kIncomplete) != std::string::npos,
                  script.ending == Ending::PeerCloses);
        EXPECT_EQ(errors.find(kTimeout) != std::string::npos, script.ending == Ending::Stalls);
        EXPECT_TRUE(harness.protocol->disconnectHandled());
    }
}

} // namespace
} // namespace Vonari

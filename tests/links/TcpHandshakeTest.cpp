#include "support/FakeCapture.h"
#include "support/LoopbackSession.h"
#include "support/VncClient.h"

#include <gtest/gtest.h>

#include <memory>

namespace Vonari {
namespace {

// A client nobody here wrote greets a session over a real TCP link, as a tablet would.
TEST(TcpHandshakeTest, LibvncclientReadsServerInitFromASessionBehindTheListener)
{
    LoopbackSession loopback(std::make_unique<FakeCapture>());
    VncClient client(loopback.port());
    ASSERT_TRUE(loopback.connect(client));
    EXPECT_EQ(client.width(), 1584);
    EXPECT_EQ(client.height(), 1184);
    EXPECT_EQ(client.desktopName(), "Vonari");

    client.disconnect();
    EXPECT_TRUE(loopback.waitFinished());
}

} // namespace
} // namespace Vonari

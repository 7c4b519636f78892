// The opening bytes of one lane connection, played against a real lane server on loopback.
//
// The input: a control byte, one length byte per cut, then the connection's bytes.
//   control bits 0-1  cuts (0..3): the bytes go out in up to four chunks, each cut one as long
//                     as its length byte, the last one with the rest; each chunk is written
//                     whole before the next;
//   control bit 2     the first eight bytes, when there are eight, become the waited-for
//                     token, so that the handover is reached.
// Then the client closes its end. One more lane follows with a second waited-for token; once it
// has been handed over, the server is done with the first connection, which must have been
// handed over exactly when it sent nine bytes or more starting with a waited-for token, with
// the lane number its ninth byte names. An input whose lanes are not settled within kInputLimit
// aborts, which libFuzzer reports with the input.

#include "FuzzInput.h"

#include "support/LaneClient.h"

#include "links/LaneServer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>
#include <QtEndian>

#include <winsock2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <span>
#include <vector>

namespace Vonari {
namespace {

constexpr auto kInputLimit = std::chrono::seconds(5);
constexpr int kInputLimitMs = int(std::chrono::milliseconds(kInputLimit).count());
constexpr size_t kMostChunks = 4;
constexpr uint64_t kToken = 0x5eed5eed5eed5eedull;
constexpr uint64_t kFollower = 0xf011011ef011011eull;

struct Handover
{
    uint64_t token;
    uint8_t lane;
};

// What the tokens' functions were handed, in order.
class Handovers
{
public:
    LaneServer::Adopt function(uint64_t token)
    {
        return [this, token](SOCKET socket, uint8_t lane) {
            closesocket(socket);
            {
                std::lock_guard lock(mutex);
                taken.push_back({token, lane});
            }
            arrived.notify_all();
        };
    }

    // The handovers once at least expected have come, the follower's last; aborts when they
    // do not. The input itself may quote the follower's token.
    std::vector<Handover> waitForFollower(size_t expected)
    {
        std::unique_lock lock(mutex);
        const bool came = arrived.wait_for(lock, kInputLimit, [&] {
            return taken.size() >= expected && taken.back().token == kFollower;
        });
        if (!came) {
            std::fputs("the lane after the input was never handed over\n", stderr);
            std::abort();
        }
        return std::exchange(taken, {});
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Handover> taken;
};

struct Server
{
    Server()
    {
        port = lanes.start(0);
        if (port == 0)
            std::abort();
        lanes.registerToken(kToken, handovers.function(kToken));
        lanes.registerToken(kFollower, handovers.function(kFollower));
    }

    // Outlives the lane server, whose thread runs the handovers' functions until it stops.
    Handovers handovers;
    LaneServer lanes{Clock::steady()};
    uint16_t port = 0;
};

Server& server()
{
    static Server instance;
    return instance;
}

// Connects, sends the chunks one after another and closes. The server may end the connection
// before the last chunk, once it has the hello or has refused it; the rest then goes nowhere.
void play(uint16_t port, std::span<const std::span<const uint8_t>> chunks)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(kInputLimitMs))
        std::abort();
    for (const std::span<const uint8_t> chunk : chunks) {
        if (chunk.empty())
            continue;
        socket.write(reinterpret_cast<const char*>(chunk.data()), qint64(chunk.size()));
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kInputLimitMs)) {
        }
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(kInputLimitMs);
}

} // namespace
} // namespace Vonari

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Vonari::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vonari;
    // The connection's bytes follow the control byte and the cuts' length bytes.
    std::vector<uint8_t> bytes(data, data + size);
    const uint8_t control = size > 0 ? data[0] : 0;
    const size_t cuts = control & 3;
    const std::span<uint8_t> sent = std::span(bytes).subspan(std::min(1 + cuts, size));
    if ((control & 4) != 0 && sent.size() >= sizeof(kToken))
        qToLittleEndian(kToken, sent.data());

    FuzzInput input(bytes);
    input.take();
    std::array<std::span<const uint8_t>, kMostChunks> chunks;
    const size_t count = input.cut(cuts, chunks);

    Server& target = server();
    play(target.port, std::span(chunks).first(count));
    const QByteArray follower = LaneClient::hello(kFollower, 0);
    const std::span<const uint8_t> followerBytes(
        reinterpret_cast<const uint8_t*>(follower.constData()), size_t(follower.size()));
    play(target.port, std::span(&followerBytes, 1));

    const bool whole = sent.size() >= LaneHello::kBytes;
    const uint64_t token = whole ? qFromLittleEndian<uint64_t>(sent.data()) : 0;
    const bool waited = whole && (token == kToken || token == kFollower);
    const size_t expected = waited ? 2 : 1;
    const std::vector<Handover> taken = target.handovers.waitForFollower(expected);
    if (taken.size() != expected
        || (waited && (taken[0].token != token || taken[0].lane != sent[8]))) {
        std::fprintf(stderr, "%zu lanes handed over where %zu were due\n", taken.size(),
                     expected);
        std::abort();
    }
    return 0;
}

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
constexpr int kInputLimitMs = 5000;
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

    LaneServer lanes;
    Handovers handovers;
    uint16_t port = 0;
};

Server& server()
{
    static Server instance;
    return instance;
}

// Connects, sends the chunks one after another and closes. The server may end the connection
// before the last chunk, once it has the hello or has refused it; the rest then goes nowhere.
void play(uint16_t port, std::span<const QByteArray> chunks)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(kInputLimitMs))
        std::abort();
    for (const QByteArray& chunk : chunks) {
        if (chunk.isEmpty())
            continue;
        socket.write(chunk);
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kInputLimitMs)) {
        }
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(kInputLimitMs);
}

QByteArray helloOf(uint64_t token, uint8_t lane)
{
    QByteArray bytes(9, '\0');
    qToLittleEndian(token, bytes.data());
    bytes[8] = char(lane);
    return bytes;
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
    FuzzInput input({data, size});
    const uint8_t control = input.take();
    const size_t cuts = control & 3;
    std::array<size_t, kMostChunks - 1> lengths{};
    for (size_t i = 0; i < cuts; ++i)
        lengths[i] = input.take();
    const std::span<const uint8_t> rest = input.rest();
    QByteArray bytes(reinterpret_cast<const char*>(rest.data()), qsizetype(rest.size()));
    if ((control & 4) != 0 && bytes.size() >= 8)
        bytes.replace(0, 8, helloOf(kToken, 0).left(8));

    std::array<QByteArray, kMostChunks> chunks;
    qsizetype at = 0;
    for (size_t i = 0; i < cuts; ++i) {
        chunks[i] = bytes.mid(at, qsizetype(lengths[i]));
        at += chunks[i].size();
    }
    chunks[cuts] = bytes.mid(at);

    Server& target = server();
    play(target.port, std::span(chunks).first(cuts + 1));
    const QByteArray follower = helloOf(kFollower, 0);
    play(target.port, std::span(&follower, 1));

    const uint64_t token = bytes.size() >= 9 ? qFromLittleEndian<uint64_t>(bytes.constData()) : 0;
    const bool waited = bytes.size() >= 9 && (token == kToken || token == kFollower);
    const size_t expected = waited ? 2 : 1;
    const std::vector<Handover> taken = target.handovers.waitForFollower(expected);
    if (taken.size() != expected
        || (waited && (taken[0].token != token || taken[0].lane != uint8_t(bytes[8])))) {
        std::fprintf(stderr, "%zu lanes handed over where %zu were due\n", taken.size(),
                     expected);
        std::abort();
    }
    return 0;
}

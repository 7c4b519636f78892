#include "core/RfbProtocol.h"
#include "links/ILink.h"
#include "links/LaneServer.h"
#include "links/LaneSet.h"
#include "links/TcpLinkListener.h"
#include "support/BenchFigures.h"
#include "support/BenchFrames.h"
#include "support/LoopbackSockets.h"
#include "support/SyntheticFrames.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QtEndian>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Full-frame TrellJPG updates of a product client, composed on this thread with the session's
// flow control and read by the client on threads of its own: with every tile on the main link,
// or with the tiles spread over 1, 2 or 4 lanes. Updates per second, and the rate with lanes as
// a fraction of the rate on the main link alone, measured side by side.

namespace Vonari {
namespace {

constexpr int kUpdatesPerIteration = 8;
constexpr int32_t kTrellJpg = 21;
constexpr int32_t kUpdateMark = -350;
constexpr int64_t kMarkBodyBytes = 2 + 4 + 8 * 12;
constexpr uint64_t kToken = 0x1a7e5bec4ull;

// What the client's reading threads have taken in so far.
class Progress
{
public:
    void add(std::atomic<int64_t>& counter, int64_t count)
    {
        {
            std::lock_guard lock(mutex);
            counter += count;
        }
        changed.notify_all();
    }

    void fail()
    {
        {
            std::lock_guard lock(mutex);
            failed = true;
        }
        changed.notify_all();
    }

    // False when the client failed or the condition did not come in time.
    template <typename Condition>
    bool waitFor(Condition condition)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(kLoopbackWaitMs),
                                [&] { return failed || condition(); })
            && !failed;
    }

    std::atomic<int64_t> updates{0};
    std::atomic<int64_t> announcedLaneTiles{0};
    std::atomic<int64_t> laneTiles{0};

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool failed = false;
};

uint16_t littleU16(const char* bytes)
{
    return qFromLittleEndian<uint16_t>(bytes);
}

uint32_t littleU32(const char* bytes)
{
    return qFromLittleEndian<uint32_t>(bytes);
}

// Reads length bytes into the sink, a piece at a time.
bool discard(SOCKET socket, std::vector<char>& sink, int64_t length)
{
    while (length > 0) {
        const int64_t piece = std::min<int64_t>(length, int64_t(sink.size()));
        if (!receive(socket, sink.data(), piece))
            return false;
        length -= piece;
    }
    return true;
}

// The client's RFB connection: whole updates, each a mark and the tiles sent inline.
void readMainLink(SOCKET socket, Progress& progress)
{
    std::vector<char> sink(1 << 20);
    char header[12];
    for (;;) {
        if (!receive(socket, header, 4))
            return;
        if (header[0] != 0)
            return progress.fail();
        const int rects = littleU16(header + 2);
        int64_t announced = 0;
        for (int i = 0; i < rects; ++i) {
            if (!receive(socket, header, 12))
                return progress.fail();
            const int32_t encoding = int32_t(littleU32(header + 8));
            if (encoding == kUpdateMark) {
                if (!receive(socket, sink.data(), kMarkBodyBytes))
                    return progress.fail();
                announced += littleU16(sink.data()) & 0x7fff;
            } else if (encoding == kTrellJpg) {
                if (!receive(socket, header, 4) || !discard(socket, sink, littleU32(header)))
                    return progress.fail();
            } else {
                return progress.fail();
            }
        }
        progress.add(progress.announcedLaneTiles, announced);
        progress.add(progress.updates, 1);
    }
}

void readLane(SOCKET socket, Progress& progress)
{
    std::vector<char> sink(1 << 20);
    char header[LaneSet::kTileHeaderBytes];
    while (receive(socket, header, sizeof header)) {
        if (!discard(socket, sink, littleU32(header + 16)))
            return;
        progress.add(progress.laneTiles, 1);
    }
}

// One product client's session composing updates on this thread, with its tile lanes joined
// through a lane server of its own.
class LanePath
{
public:
    explicit LanePath(int laneCount) : frame(photoFrame(kFrameWidth, kFrameHeight))
    {
        link = connectThroughListener(listener, client);
        if (link == nullptr)
            return;
        protocol = std::make_unique<RfbProtocol>(
            std::unique_ptr<ILink>(link), nullptr, nullptr,
            SessionSettings{.productProtocol = true,
                            .encodings = {.encoders = {.trellJpg = true}}},
            Clock::steady());
        link->tune();
        if (!chooseEncodings())
            return;
        protocol->heldFrame().show(frame);
        readers.emplace_back(readMainLink, descriptorOf(client), std::ref(progress));
        ready = laneCount == 0 || joinLanes(laneCount);
    }

    ~LanePath()
    {
        // The server's ends close first, so that every reader sees its connection end.
        protocol.reset();
        client.abort();
        for (auto& lane : lanes)
            lane->abort();
        for (std::thread& reader : readers)
            reader.join();
    }

    // Seconds until the client has read the updates whole, or negative when it failed.
    double send(int updates)
    {
        if (!ready)
            return -1;
        const auto start = BenchClock::now();
        const int64_t target = progress.updates + updates;
        for (int i = 0; i < updates; ++i) {
            const auto deadline = BenchClock::now() + std::chrono::milliseconds(kLoopbackWaitMs);
            while (!protocol->flowControl()) {
                if (BenchClock::now() > deadline)
                    return -1;
            }
            std::vector<Rect> list{Rect{0, 0, frame.height, frame.width}};
            protocol->clientDamage().takeRequest(true, list.front());
            protocol->sendVideo(list);
            if (!link->isConnected())
                return -1;
        }
        const bool whole = progress.waitFor([&] {
            return progress.updates == target
                && progress.laneTiles == progress.announcedLaneTiles;
        });
        return whole ? secondsSince(start) : -1;
    }

private:
    bool chooseEncodings()
    {
        char message[12] = {2, 0, 2, 0};
        qToLittleEndian(kTrellJpg, message + 4);
        qToLittleEndian(kUpdateMark, message + 8);
        if (!sendAll(descriptorOf(client), message, sizeof message))
            return false;
        for (int tries = 0; tries < 100; ++tries) {
            if (protocol->readMessage())
                return protocol->hasEncoding(kUpdateMark);
            link->waitForReadyRead(100);
        }
        return false;
    }

    bool joinLanes(int count)
    {
        const uint16_t port = laneServer.start(0);
        if (port == 0)
            return false;
        laneServer.registerToken(
            kToken, [this](SOCKET socket, uint8_t lane) {
                protocol->laneOffer().lanes().addLane(socket, lane);
            });
        for (int i = 0; i < count; ++i) {
            auto lane = std::make_unique<QTcpSocket>();
            lane->connectToHost(QHostAddress::LocalHost, port);
            if (!lane->waitForConnected(kLoopbackWaitMs))
                return false;
            char hello[LaneHello::kBytes];
            qToLittleEndian(kToken, hello);
            hello[8] = char(i);
            if (!sendAll(descriptorOf(*lane), hello, sizeof hello))
                return false;
            readers.emplace_back(readLane, descriptorOf(*lane), std::ref(progress));
            lanes.push_back(std::move(lane));
        }
        const auto deadline = BenchClock::now() + std::chrono::milliseconds(kLoopbackWaitMs);
        while (protocol->laneOffer().lanes().count() < count) {
            if (BenchClock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        laneServer.cancelToken(kToken);
        protocol->laneOffer().lanes().confirmInUse();
        return true;
    }

    Image frame;
    LaneServer laneServer{Clock::steady()}; // outlives the protocol, whose lanes it adds
    TcpLinkListener listener{Clock::steady()};
    QTcpSocket client;
    std::unique_ptr<RfbProtocol> protocol;
    ILink* link = nullptr; // the protocol's, which detaches it when the session drops it
    std::vector<std::unique_ptr<QTcpSocket>> lanes;
    Progress progress;
    std::vector<std::thread> readers;
    bool ready = false;
};

void BM_TrellJpgUpdatesOverLanesAgainstTheMainLink(benchmark::State& state)
{
    ensureApplication();
    const int laneCount = int(state.range(0));
    LanePath laned(laneCount);
    LanePath mainOnly(0);
    const auto seconds = timeSideBySide(
        state, [&] { return laned.send(kUpdatesPerIteration); },
        [&] { return mainOnly.send(kUpdatesPerIteration); });
    if (!seconds)
        return;
    const auto [lanedSeconds, mainSeconds] = *seconds;
    const double updates = double(kUpdatesPerIteration) * double(state.iterations());
    state.counters["laned_updates_per_s"] = updates / lanedSeconds;
    state.counters["main_updates_per_s"] = updates / mainSeconds;
    state.counters["laned_to_main"] = mainSeconds / lanedSeconds;
    state.SetLabel("1584x1184 TrellJPG, full frames, pushed");
}

BENCHMARK(BM_TrellJpgUpdatesOverLanesAgainstTheMainLink)
    ->ArgNames({"lanes"})
    ->ArgsProduct({{1, 2, 4}})
    ->Apply([](auto* b) { sideBySideRuns(b, 3); });

} // namespace
} // namespace Vonari

#include "core/FramePump.h"
#include "core/RfbProtocol.h"
#include "core/Server.h"
#include "core/Session.h"
#include "links/ILink.h"
#include "links/LaneServer.h"
#include "links/LaneSet.h"
#include "links/TcpLinkListener.h"
#include "support/BenchFigures.h"
#include "support/BenchFrames.h"
#include "support/LoopbackSockets.h"
#include "support/ScriptedCapture.h"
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

// Full-frame TrellJPG updates of a product client, composed by a running session under its own
// flow control and read by the client on threads of its own: with every tile on the main link,
// or with the tiles spread over 1, 2 or 4 lanes. Updates per second, and the rate with lanes as
// a fraction of the rate on the main link alone, measured side by side.

namespace Vonari {
namespace {

constexpr int kUpdatesPerIteration = 8;
constexpr int32_t kTrellJpg = 21;
constexpr int32_t kUpdateMark = -350;
constexpr int64_t kMarkBodyBytes = 2 + 4 + 8 * 12;
constexpr int32_t kTileLanes = 29;
constexpr uint8_t kLaneOfferType = 251;
constexpr uint8_t kLanesOpenedType = 250;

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

    // Lets the reader ask for that many more updates.
    void allowRequests(int64_t count) { requestsLeft = count; }
    // True, and one fewer left, when the reader may ask for another update.
    bool takeRequest() { return requestsLeft.fetch_sub(1) > 0; }

    std::atomic<int64_t> updates{0};
    std::atomic<int64_t> announcedLaneTiles{0};
    std::atomic<int64_t> laneTiles{0};

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool failed = false;
    std::atomic<int64_t> requestsLeft{0};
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

// Message 3: a request for the whole frame, which a session answers with the whole frame.
constexpr char kWholeFrameRequest[] = {3, 0, 0, 0, 0, 0, char(kFrameWidth & 0xFF),
                                       char(kFrameWidth >> 8), char(kFrameHeight & 0xFF),
                                       char(kFrameHeight >> 8)};

// The client's RFB connection: whole updates, each a mark and the tiles sent inline. As soon as
// an update's header is read the next is asked for, while the run wants more, so that the
// session composes the next while this one is still read.
void readMainLink(SOCKET socket, Progress& progress)
{
    std::vector<char> sink(1 << 20);
    char header[12];
    for (;;) {
        if (!receive(socket, header, 4))
            return;
        if (header[0] != 0)
            return progress.fail();
        if (progress.takeRequest()
            && !sendAll(socket, kWholeFrameRequest, sizeof kWholeFrameRequest))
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

ServerSettings productSettings()
{
    ServerSettings settings;
    settings.session.productProtocol = true;
    settings.session.encodings.encoders = {.trellJpg = true};
    return settings;
}

// One product client of a running session behind a TCP listener, on a still capture of the
// frame, with its tile lanes joined through the lane listener of the session's server. The
// client's threads read the updates.
class LanePath
{
public:
    explicit LanePath(int laneCount)
        : server(ServerPlatform{}, productSettings(), laneServer, 0, Clock::steady())
    {
        // The frame comes once; the session keeps it and answers every request from it.
        auto capture = std::make_unique<ScriptedCapture>();
        ScriptedCapture::Turn still;
        still.size = {kFrameWidth, kFrameHeight};
        still.produces = false;
        capture->setIdle(still);
        capture->push(ScriptedCapture::showing(photoFrame(kFrameWidth, kFrameHeight)));
        pump.setCapture(std::move(capture));
        ILink* link = connectThroughListener(listener, client);
        if (link == nullptr)
            return;
        protocol = std::make_unique<RfbProtocol>(std::unique_ptr<ILink>(link), &server, &pump,
                                                 productSettings().session, Clock::steady());
        session = std::make_unique<Session>(protocol.get());
        link->moveToThread(session.get());
        session->start();
        if (!greet() || !chooseEncodings(laneCount > 0))
            return;
        ready = laneCount == 0 || joinLanes(laneCount);
        readers.emplace_back(readMainLink, descriptorOf(client), std::ref(progress));
    }

    ~LanePath()
    {
        // The server's ends close first, so that every reader sees its connection end.
        if (session) {
            session->requestStop();
            session->wait();
        }
        session.reset();
        protocol.reset();
        client.abort();
        for (auto& lane : lanes)
            lane->abort();
        for (std::thread& reader : readers)
            reader.join();
        pump.stopThread();
    }

    // Seconds until the client has read the updates whole, or negative when it failed.
    double send(int updates)
    {
        if (!ready)
            return -1;
        const auto start = BenchClock::now();
        const int64_t target = progress.updates + updates;
        progress.allowRequests(updates - 1);
        if (!sendAll(descriptorOf(client), kWholeFrameRequest, sizeof kWholeFrameRequest))
            return -1;
        const bool whole = progress.waitFor([&] {
            return progress.updates == target
                && progress.laneTiles == progress.announcedLaneTiles;
        });
        return whole ? secondsSince(start) : -1;
    }

private:
    // The client's half of the handshake, through ServerInit's name.
    bool greet()
    {
        const SOCKET socket = descriptorOf(client);
        char buffer[64];
        const char none = 1;
        if (!receive(socket, buffer, 12) || !sendAll(socket, "RFB 003.008\n", 12))
            return false;
        if (!receive(socket, buffer, 1) || !receive(socket, buffer + 1, uint8_t(buffer[0])))
            return false;
        if (!sendAll(socket, &none, 1) || !receive(socket, buffer, 4)
            || !sendAll(socket, &none, 1) || !receive(socket, buffer, 24))
            return false;
        // Little-endian, as all of the product protocol is.
        const uint32_t nameLength = littleU32(buffer + 20);
        return nameLength <= sizeof buffer && receive(socket, buffer, nameLength);
    }

    // SetEncodings; with lanes, the session's offer of them.
    bool chooseEncodings(bool withLanes)
    {
        char message[16] = {2, 0, char(withLanes ? 3 : 2), 0};
        qToLittleEndian(kTrellJpg, message + 4);
        qToLittleEndian(kUpdateMark, message + 8);
        qToLittleEndian(kTileLanes, message + 12);
        const SOCKET socket = descriptorOf(client);
        if (!sendAll(socket, message, withLanes ? 16 : 12))
            return false;
        if (!withLanes)
            return true;
        char offer[12];
        if (!receive(socket, offer, sizeof offer) || uint8_t(offer[0]) != kLaneOfferType)
            return false;
        lanePort = littleU16(offer + 2);
        laneToken = qFromLittleEndian<uint64_t>(offer + 4);
        return true;
    }

    // Opens the lanes, waits until the lane listener has handed them all to the session, and
    // tells the session they are open.
    bool joinLanes(int count)
    {
        const size_t before = laneServer.lanesHandedOver();
        for (int i = 0; i < count; ++i) {
            auto lane = std::make_unique<QTcpSocket>();
            lane->connectToHost(QHostAddress::LocalHost, lanePort);
            if (!lane->waitForConnected(kLoopbackWaitMs))
                return false;
            char hello[LaneHello::kBytes];
            qToLittleEndian(laneToken, hello);
            hello[8] = char(i);
            if (!sendAll(descriptorOf(*lane), hello, sizeof hello))
                return false;
            readers.emplace_back(readLane, descriptorOf(*lane), std::ref(progress));
            lanes.push_back(std::move(lane));
        }
        const auto deadline = BenchClock::now() + std::chrono::milliseconds(kLoopbackWaitMs);
        while (laneServer.lanesHandedOver() - before < size_t(count)) {
            if (BenchClock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        const char opened[2] = {char(kLanesOpenedType), char(count)};
        return sendAll(descriptorOf(client), opened, sizeof opened);
    }

    LaneServer laneServer{Clock::steady()}; // outlives the server and its session
    Server server;
    FramePump pump{Clock::steady()};
    TcpLinkListener listener{Clock::steady()};
    QTcpSocket client;
    std::unique_ptr<RfbProtocol> protocol;
    std::unique_ptr<Session> session;
    std::vector<std::unique_ptr<QTcpSocket>> lanes;
    uint16_t lanePort = 0;
    uint64_t laneToken = 0;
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
    state.SetLabel("1584x1184 TrellJPG, full frames, each asked for as the last arrives");
}

BENCHMARK(BM_TrellJpgUpdatesOverLanesAgainstTheMainLink)
    ->ArgNames({"lanes"})
    ->ArgsProduct({{1, 2, 4}})
    ->Apply([](auto* b) { sideBySideRuns(b, 3); });

} // namespace
} // namespace Vonari

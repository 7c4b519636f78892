#include "links/ILink.h"
#include "links/TcpLinkListener.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <benchmark/benchmark.h>

#include <winsock2.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

constexpr int64_t kTotalBytes = 64 << 20;
// One update's worth of bytes per write.
constexpr int kPieceBytes = 256 << 10;
// The flow control a session keeps: a write only while less than this is queued (a session's
// budget lies between 32 KiB and 4 MiB).
constexpr int64_t kQueueBudget = 1 << 20;
constexpr int kWaitMs = 10000;

using Clock = std::chrono::steady_clock;

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "TcpLinkBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

SOCKET descriptorOf(const QTcpSocket& socket)
{
    return static_cast<SOCKET>(socket.socketDescriptor());
}

// Takes the given number of bytes from the socket as fast as it can; false when the
// connection failed or stalled.
bool receiveAll(SOCKET socket, int64_t total)
{
    std::vector<char> buffer(256 << 10);
    int64_t received = 0;
    while (received < total) {
        const int count = recv(socket, buffer.data(), static_cast<int>(buffer.size()), 0);
        if (count > 0) {
            received += count;
            continue;
        }
        if (count == 0 || WSAGetLastError() != WSAEWOULDBLOCK)
            return false;
        WSAPOLLFD entry{socket, POLLRDNORM, 0};
        if (WSAPoll(&entry, 1, kWaitMs) <= 0)
            return false;
    }
    return true;
}

// A blocking send of the whole buffer: the socket is Qt's non-blocking one, so a full
// socket is waited out with a poll, as the kernel would inside a blocking send.
bool sendAll(SOCKET socket, const char* data, int length)
{
    while (length > 0) {
        const int count = send(socket, data, length, 0);
        if (count > 0) {
            data += count;
            length -= count;
            continue;
        }
        if (count == 0 || WSAGetLastError() != WSAEWOULDBLOCK)
            return false;
        WSAPOLLFD entry{socket, POLLWRNORM, 0};
        if (WSAPoll(&entry, 1, kWaitMs) <= 0)
            return false;
    }
    return true;
}

// Times one push of kTotalBytes, from the first byte sent to the last received; negative
// when the transfer failed.
template <typename Send>
double timedPush(SOCKET receiving, Send send)
{
    const auto start = Clock::now();
    bool received = false;
    std::thread receiver([&] { received = receiveAll(receiving, kTotalBytes); });
    const bool sent = send();
    receiver.join();
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    return sent && received ? elapsed.count() : -1;
}

// A plain socket pair on 127.0.0.1, written with blocking sends of whole pieces.
class PlainPath
{
public:
    PlainPath()
    {
        server.listen(QHostAddress::LocalHost, 0);
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (client.waitForConnected(kWaitMs) && server.waitForNewConnection(kWaitMs))
            accepted.reset(server.nextPendingConnection());
    }

    double push(const std::vector<char>& piece)
    {
        if (!accepted)
            return -1;
        return timedPush(descriptorOf(client), [&] {
            for (int64_t done = 0; done < kTotalBytes; done += kPieceBytes) {
                if (!sendAll(descriptorOf(*accepted), piece.data(), kPieceBytes))
                    return false;
            }
            return true;
        });
    }

private:
    QTcpServer server;
    QTcpSocket client;
    std::unique_ptr<QTcpSocket> accepted;
};

// A tuned TcpLink from the listener, written as a session writes: a piece whenever the
// queue is below the budget.
class LinkPath
{
public:
    LinkPath()
    {
        // Any free port; the listener's server socket, its child, says which.
        const auto* server = listener.findChild<QTcpServer*>();
        if (!listener.listen(0) || server == nullptr)
            return;
        client.connectToHost(QHostAddress::LocalHost, server->serverPort());
        if (!client.waitForConnected(kWaitMs))
            return;
        const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!link && Clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            link.reset(listener.nextPendingConnection());
        }
        if (link)
            link->tune();
    }

    double push(const std::vector<char>& piece)
    {
        if (!link)
            return -1;
        return timedPush(descriptorOf(client), [&] {
            for (int64_t done = 0; done < kTotalBytes; done += kPieceBytes) {
                if (!link->waitUntilQueuedBelow(kQueueBudget, kWaitMs))
                    return false;
                link->write(piece.data(), kPieceBytes);
            }
            return true;
        });
    }

private:
    TcpLinkListener listener;
    QTcpSocket client;
    std::unique_ptr<ILink> link;
};

// Both paths in every iteration, so that their rates are measured under the same conditions.
// The connections last across iterations, as a session's does.
void BM_TcpLinkAgainstPlainSocket(benchmark::State& state)
{
    ensureApplication();
    const std::vector<char> piece(kPieceBytes, '\x5a');
    PlainPath plainPath;
    LinkPath linkPath;
    double plainTotal = 0;
    double linkTotal = 0;
    for (auto _ : state) {
        const double plain = plainPath.push(piece);
        const double link = linkPath.push(piece);
        if (plain <= 0 || link <= 0) {
            state.SkipWithError("a loopback transfer failed");
            return;
        }
        plainTotal += plain;
        linkTotal += link;
    }
    const double bytes = double(kTotalBytes) * double(state.iterations());
    const double plainRate = bytes / plainTotal;
    const double linkRate = bytes / linkTotal;
    state.counters["plain_MiB_per_s"] = plainRate / (1 << 20);
    state.counters["link_MiB_per_s"] = linkRate / (1 << 20);
    state.counters["link_to_plain"] = linkRate / plainRate;
    state.SetBytesProcessed(int64_t(bytes) * 2);
    state.SetLabel("target: link_to_plain at least 0.80");
}

BENCHMARK(BM_TcpLinkAgainstPlainSocket)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
} // namespace Vonari

BENCHMARK_MAIN();

#include "base/Clock.h"
#include "links/ILink.h"
#include "links/TcpLinkListener.h"
#include "support/BenchFigures.h"
#include "support/LoopbackSockets.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace Vonari {
namespace {

constexpr int64_t kTotalBytes = 256 << 20;
// One update's worth of bytes per write.
constexpr int kPieceBytes = 256 << 10;
constexpr int kPiecesPerPush = int(kTotalBytes / kPieceBytes);
// The flow control a session keeps: a write only while less than this is queued (a session's
// budget lies between 32 KiB and 4 MiB).
constexpr int64_t kQueueBudget = 1 << 20;

// A tuned TcpLink from the listener, written as a session writes: a piece whenever the
// queue is below the budget.
class LinkPath final : public LoopbackPush
{
public:
    LinkPath() : LoopbackPush(kPieceBytes)
    {
        link.reset(connectThroughListener(listener, receiving()));
        if (link)
            link->tune();
    }

protected:
    bool isConnected() const override { return link != nullptr; }
    bool sendPiece(const char* data, int64_t length) override
    {
        if (!link->waitUntilQueuedBelow(kQueueBudget, kLoopbackWaitMs))
            return false;
        link->write(data, length);
        return true;
    }

private:
    TcpLinkListener listener{Clock::steady()};
    std::unique_ptr<ILink> link;
};

// The connections last across iterations, as a session's does.
void BM_TcpLinkAgainstPlainSocket(benchmark::State& state)
{
    ensureApplication();
    PlainSocketPair plainPath(kPieceBytes);
    LinkPath linkPath;
    const auto seconds = timeSideBySide(state, [&] { return plainPath.push(kPiecesPerPush); },
                                        [&] { return linkPath.push(kPiecesPerPush); });
    if (!seconds)
        return;
    const auto [plainSeconds, linkSeconds] = *seconds;
    reportAgainstPlain(state, "link", kMebibytes, double(kTotalBytes) * double(state.iterations()),
                       linkSeconds, plainSeconds);
    state.SetLabel("target: link_to_plain at least 0.80");
}

BENCHMARK(BM_TcpLinkAgainstPlainSocket)->Apply([](auto* b) { sideBySideRuns(b, 5); });

} // namespace
} // namespace Vonari

#include "support/LoopbackSession.h"
#include "support/PixelMismatch.h"
#include "support/ScriptedCapture.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"
#include "support/VncClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// libvncclient, a client nobody here wrote, follows a session's updates over a real TCP link
// and must end up with every source frame exactly. The capture hands the session one frame at
// a time, with its damage and moves, once the client has the one before.

namespace Vonari {
namespace {

constexpr int32_t kFrameWidth = 300;
constexpr int32_t kFrameHeight = 200;
constexpr Rect kWholeFrame{0, 0, kFrameHeight, kFrameWidth};
// Long enough never to run out on a loaded machine; a passing test never waits it out.
constexpr int kPatienceMs = 10000;

// One frame and what the capture reports with it.
struct Step
{
    Image frame;
    std::vector<Move> moves;
    std::vector<Rect> damage;
};

void paintNoise(Image& image, const Rect& area, uint32_t seed)
{
    const Image noise = noiseFrame(kFrameWidth, kFrameHeight, seed);
    image.copyRect(&noise, area.left, area.top, area);
}

// The previous frame with a move applied, as a screen shows it after a copy.
Image moved(const Image& previous, const Move& move)
{
    Image next = previous;
    next.copyRect(&previous, move.left - move.dx, move.top - move.dy, move.destination());
    return next;
}

std::vector<Step> script()
{
    std::vector<Step> steps;
    steps.push_back({busyFrame(kFrameWidth, kFrameHeight), {}, {kWholeFrame}});

    // A window moves right and down; what it uncovers and a title bar are redrawn.
    const Move window{150, 100, 250, 180, 100, 60};
    Step drag{moved(steps.back().frame, window), {window}, {{40, 50, 120, 150}, {5, 5, 20, 290}}};
    for (const Rect& area : drag.damage)
        paintNoise(drag.frame, area, 2);
    steps.push_back(std::move(drag));

    // Everything scrolls up by 30 rows; new rows come in at the bottom.
    const Move scroll{0, 0, kFrameWidth, kFrameHeight - 30, 0, -30};
    Step scrolled{moved(steps.back().frame, scroll),
                  {scroll},
                  {{kFrameHeight - 30, 0, kFrameHeight, kFrameWidth}}};
    paintNoise(scrolled.frame, scrolled.damage[0], 3);
    steps.push_back(std::move(scrolled));

    // Two overlapping areas change.
    Step redraw{steps.back().frame, {}, {{20, 20, 90, 120}, {60, 80, 150, 220}}};
    paintNoise(redraw.frame, redraw.damage[0], 4);
    paintNoise(redraw.frame, redraw.damage[1], 5);
    steps.push_back(std::move(redraw));
    return steps;
}

TEST(UpdateDecoding, LibvncclientFollowsDamageAndMovesToEveryFrameExactly)
{
    const std::vector<Step> steps = script();

    ScriptedCapture::Turn none;
    none.size = {kFrameWidth, kFrameHeight};
    none.produces = false;
    auto capture = std::make_unique<ScriptedCapture>();
    ScriptedCapture& scripted = *capture;
    scripted.setIdle(none);
    LoopbackSession loopback(std::move(capture));
    VncClient client(loopback.port(), VncFormat{}, "copyrect corre raw");
    ASSERT_TRUE(loopback.connect(client));

    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        ScriptedCapture::Turn turn = ScriptedCapture::showing(steps[i].frame);
        turn.damage.clear();
        for (const Rect& area : steps[i].damage)
            turn.damage.add(area);
        for (const Move& move : steps[i].moves)
            turn.moves.moves[size_t(turn.moves.count++)] = move;
        scripted.push(std::move(turn));
        ASSERT_TRUE(client.handleMessage(kPatienceMs));
        Image decoded;
        decoded.wrap(const_cast<uint8_t*>(client.frameBuffer()), kFrameWidth, kFrameHeight, kRgbx);
        ASSERT_EQ(firstPixelMismatch(decoded, steps[i].frame, {kWholeFrame}), "");
    }

    client.disconnect();
    EXPECT_TRUE(loopback.waitFinished());
}

} // namespace
} // namespace Vonari

/*
 * Brings a session to the point where a test can act as its client, then exchanges bytes with it.
 * Construction scripts the capture, starts, greets and sends the setup; deliver and answer then
 * wait for the session's rounds, so what it wrote can be taken.
 */
#include "support/RunningSession.h"

#include "support/ClientWire.h"
#include "support/SessionTurns.h"

#include <gtest/gtest.h>

#include <memory>

namespace Vonari {

RunningSession::RunningSession(const SessionSettings& settings,
                               const ScriptedCapture::Turn& idleTurn, SessionHost* server,
                               bool networkLink)
    : little(settings.productProtocol),
      harness(settings, false, server, Clock::steady(), networkLink)
{
    // The pump takes ownership, so the raw pointer is kept first; the idle turn is set before the
    // start because it also gives the size before any grab.
    auto scripted = std::make_unique<ScriptedCapture>();
    capture = scripted.get();
    capture->setIdle(idleTurn);
    harness.pump.setCapture(std::move(scripted));
    harness.start();
    harness.greet();
    const ClientWire wire(little);
    harness.send(wire.setEncodings({0}) + wire.updateRequest(true, {65534, 65534, 65535, 65535}));
    EXPECT_TRUE(waitSessionRounds(*harness.protocol));
}

bool RunningSession::deliver(const QByteArray& bytes)
{
    harness.send(bytes);
    return waitSessionRounds(*harness.protocol);
}

QByteArray RunningSession::answer(bool incremental, const Rect& area)
{
    EXPECT_TRUE(deliver(ClientWire(little).updateRequest(incremental, area)));
    return harness.peer.takeWritten();
}

std::optional<Rect> RunningSession::nextUpdateRect()
{
    // Four bytes of header, then the first rectangle's twelve. Little-endian 80 00 and big-endian
    // 00 80 both read as 128.
    const QByteArray head = harness.receive(16);
    if (head.size() != 16 || head[0] != 0)
        return std::nullopt;
    const auto field = [&](int at) {
        const uint8_t first = uint8_t(head[at]);
        const uint8_t second = uint8_t(head[at + 1]);
        return little ? int32_t(first | second << 8) : int32_t(first << 8 | second);
    };
    const int32_t x = field(4);
    const int32_t y = field(6);
    return Rect{y, x, y + field(10), x + field(8)};
}

} // namespace Vonari

#pragma once

#include "support/ScriptedCapture.h"
#include "support/SessionHarness.h"

#include "base/Rect.h"

#include <QByteArray>

#include <optional>

namespace Vonari {

class SessionHost;

// A session on its own thread past its handshake and its client's setup, on a capture that
// plays idleTurn at every grab; the client's only request so far asks for a pixel beyond any
// frame, so nothing is written until the test asks. The test thread is the client, over a
// network link unless networkLink is false.
class RunningSession
{
public:
    static constexpr CaptureSize kFrame{128, 96};

    explicit RunningSession(const SessionSettings& settings = {},
                            const ScriptedCapture::Turn& idleTurn =
                                ScriptedCapture::damagedRow(0, kFrame),
                            SessionHost* server = nullptr, bool networkLink = true);

    // Sends the bytes; true once the session has acted on them.
    bool deliver(const QByteArray& bytes);
    bool deliver(const char* hex) { return deliver(QByteArray::fromHex(hex)); }

    // Asks for an update of area; what the session wrote once it has acted on the request.
    QByteArray answer(bool incremental, const Rect& area);

    // The header and the first rectangle's fields of the next update; none when it did not
    // come in time.
    std::optional<Rect> nextUpdateRect();

    const bool little; // the link's byte order
    SessionHarness harness;
    ScriptedCapture* capture = nullptr; // the pump's
};

} // namespace Vonari

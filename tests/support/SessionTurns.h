#pragma once

#include "support/ScriptedCapture.h"
#include "support/SessionHarness.h"
#include "support/WaitUntil.h"

#include "core/IProtocol.h"

#include <atomic>
#include <memory>

namespace Vonari {

// True once the turns the capture was given before the call have been grabbed and the frame
// they made published: the grab that takes the last of them ends before the second grab begun
// after the call. For scripts of one turn, which the first of those grabs takes at the latest.
inline bool waitTurnPublished(const ScriptedCapture& capture)
{
    const int grabs = capture.grabs();
    return waitUntil([&] { return capture.grabs() >= grabs + 2; });
}

// Returns once a running session has come round to its posted tasks `rounds` times after the
// call, one after the other: whatever was there for it to act on before has been acted on.
// False when it did not within the time limit.
inline bool waitSessionRounds(IProtocol& protocol, int rounds = 2, int milliseconds = 5000)
{
    for (int round = 0; round < rounds; ++round) {
        auto ran = std::make_shared<std::atomic<bool>>(false);
        protocol.postTask([ran] { ran->store(true); });
        if (!waitUntil([&] { return ran->load(); }, milliseconds))
            return false;
    }
    return true;
}

// Frames keep coming and the harness's running session has had its turns at them, yet it wrote
// nothing.
inline bool staysSilent(SessionHarness& harness, const ScriptedCapture& capture)
{
    const int grabs = capture.grabs();
    return waitUntil([&] { return capture.grabs() >= grabs + 5; })
        && waitSessionRounds(*harness.protocol) && harness.receive(1, 1).isEmpty();
}

} // namespace Vonari

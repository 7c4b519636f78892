#pragma once

#include "support/ScriptedCapture.h"
#include "support/SessionHarness.h"
#include "support/WaitUntil.h"

#include "core/IProtocol.h"

#include <atomic>
#include <memory>

namespace Vonari {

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

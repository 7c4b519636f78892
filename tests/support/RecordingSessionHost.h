#pragma once

#include "core/SessionHost.h"
#include "core/SysInput.h"
#include "links/LaneServer.h"

#include <QString>

#include <atomic>

namespace Vonari {

// A session host that offers no input, no lanes and no forced output size and counts the cursor invalidations a
// session asks for, from whichever thread. Its lane server is never started.
class RecordingSessionHost : public SessionHost
{
public:
    std::unique_ptr<SysInput> createInput() const override { return nullptr; }
    uint16_t startLaneServer() const override { return 0; }
    LaneServer& laneServer() const override { return lanes; }
    CaptureSize forcedOutputSize() const override { return {}; }
    void invalidateCursor() override { ++cursorInvalidations; }
    void clientCopiedText(const QString&) override {}
    void clientSentDebugBeam(const QString&) override {}

    std::atomic<int> cursorInvalidations{0};

private:
    mutable LaneServer lanes{Clock::steady()};
};

} // namespace Vonari

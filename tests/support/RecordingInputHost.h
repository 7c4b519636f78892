#pragma once

#include "support/RecordingInput.h"
#include "support/RecordingSessionHost.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vonari {

// A server whose sessions inject through a RecordingInput, with the clients' framebuffer size
// forced to forcedOutput when it is given: then pointer positions are mapped onto the captured
// display's own size, which shows the size the session handed its input.
class RecordingInputHost : public RecordingSessionHost
{
public:
    // guard, when given, is held while a call is recorded, for a test that reads the calls while
    // the session still runs.
    explicit RecordingInputHost(std::vector<std::string>& calls, CaptureSize forcedOutput = {},
                                std::mutex* guard = nullptr)
        : calls(calls), forcedOutput(forcedOutput), guard(guard)
    {
    }

    std::unique_ptr<SysInput> createInput() const override
    {
        return std::make_unique<RecordingInput>(calls, guard);
    }
    CaptureSize forcedOutputSize() const override { return forcedOutput; }

private:
    std::vector<std::string>& calls;
    const CaptureSize forcedOutput;
    std::mutex* const guard;
};

} // namespace Vonari

#pragma once

#include "support/RecordingInput.h"
#include "support/RecordingSessionHost.h"

#include <memory>
#include <string>
#include <vector>

namespace Vonari {

// A server whose sessions inject through a RecordingInput, with the clients' framebuffer size
// forced to forcedOutput when it is given: then pointer positions are mapped onto the captured
// display's own size, which shows the size the session handed its input.
class RecordingInputHost : public RecordingSessionHost
{
public:
    explicit RecordingInputHost(std::vector<std::string>& calls, CaptureSize forcedOutput = {})
        : calls(calls), forcedOutput(forcedOutput)
    {
    }

    std::unique_ptr<SysInput> createInput() const override
    {
        return std::make_unique<RecordingInput>(calls);
    }
    CaptureSize forcedOutputSize() const override { return forcedOutput; }

private:
    std::vector<std::string>& calls;
    const CaptureSize forcedOutput;
};

} // namespace Vonari

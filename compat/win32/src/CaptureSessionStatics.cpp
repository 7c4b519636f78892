/*
 * Reports as 1 or 0 whether the machine can capture the screen, once the shared refusal check has
 * passed.
 */
#include "CaptureSessionStatics.h"

#include "CaptureMachine.h"

#include <optional>

namespace compat {
HRESULT CaptureSessionStatics::IsSupported(boolean* result)
{
    if (const std::optional<HRESULT> refused =
            refusal(result, "IGraphicsCaptureSessionStatics::IsSupported"))
        return *refused;
    *result = captureSupported() ? 1 : 0;
    return S_OK;
}

} // namespace compat

// The user's system-wide settings that SystemParametersInfoW reads.

#include "Failures.h"

#include <errhandlingapi.h>
#include <sim/SystemParameters.h>
#include <winerror.h>
#include <winuser.h>

#include <atomic>

namespace {

// These starting values are repeated in resetSystemParameters; change both together.
std::atomic<bool> highContrast{false};
std::atomic<bool> dropShadow{true};

} // namespace

BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT, PVOID pvParam, UINT)
{
    if (compat::failsByInjection("SystemParametersInfoW"))
        return FALSE;
    // Checked ahead of the action, so null with an unknown action reports ERROR_INVALID_PARAMETER
    // and not ERROR_NOT_SUPPORTED.
    if (pvParam == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (uiAction) {
    case SPI_GETHIGHCONTRAST: {
        auto* record = static_cast<HIGHCONTRASTW*>(pvParam);
        // The caller must fill in cbSize before the call; on a mismatch the record is left
        // untouched.
        if (record->cbSize != sizeof(HIGHCONTRASTW)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Availability is reported even while high contrast is off, so callers must test
        // HCF_HIGHCONTRASTON.
        record->dwFlags = HCF_AVAILABLE | (highContrast.load() ? HCF_HIGHCONTRASTON : 0);
        record->lpszDefaultScheme = nullptr;
        return TRUE;
    }
    case SPI_GETDROPSHADOW:
        *static_cast<BOOL*>(pvParam) = dropShadow.load() ? TRUE : FALSE;
        return TRUE;
    default:
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
}

namespace sim {

void setHighContrast(bool on)
{
    highContrast.store(on);
}

void setDropShadow(bool on)
{
    dropShadow.store(on);
}

void resetSystemParameters()
{
    // Two separate stores: a thread reading meanwhile can see one setting reset and the other not
    // yet.
    highContrast.store(false);
    dropShadow.store(true);
}

} // namespace sim

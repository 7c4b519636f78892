// The system's preferred random generator: the host's.

#include "Failures.h"

#include <bcrypt.h>
#include <ntstatus.h>

#include <cerrno>
#include <optional>

#include <sys/random.h>

NTSTATUS WINAPI BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, UCHAR* buffer, ULONG bufferLength,
                                ULONG flags)
{
    if (const std::optional<LONG> injected = compat::injectedStatus("BCryptGenRandom"))
        return *injected;
    // Algorithm providers are not modelled: only the preferred generator is there.
    if (algorithm == nullptr && flags != BCRYPT_USE_SYSTEM_PREFERRED_RNG)
        return STATUS_INVALID_HANDLE;
    // A given algorithm handle is refused whatever the flags say. A null buffer is accepted for a
    // length of zero, which then succeeds without a read.
    if (algorithm != nullptr || (buffer == nullptr && bufferLength != 0))
        return STATUS_INVALID_PARAMETER;
    ULONG filled = 0;
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from `filled` until the buffer is full; another error ends the call.
    while (filled < bufferLength) {
        const ssize_t got = getrandom(buffer + filled, bufferLength - filled, 0);
        if (got < 0 && errno != EINTR)
            return STATUS_UNSUCCESSFUL;
        if (got > 0)
            filled += ULONG(got);
    }
    return STATUS_SUCCESS;
}

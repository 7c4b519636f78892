/*
 * Settles the race between tying a new adapter and the finish of its initialisation by running
 * both under one exclusive lock. If tie comes first, finish finds the device; if finish comes
 * first, it leaves the status in the adapter's context, and tie returns it.
 */
#include "AdapterTies.h"

#include "DeviceContext.h"
#include "SlimLockGuard.h"

namespace Vonari {

AdapterTies& AdapterTies::process()
{
    static AdapterTies ties;
    return ties;
}

void AdapterTies::beginInit()
{
    SlimLockGuard guard(lock, SlimLockGuard::Mode::Exclusive);
    ++making;
}

void AdapterTies::abandonInit()
{
    SlimLockGuard guard(lock, SlimLockGuard::Mode::Exclusive);
    --making;
}

std::optional<NTSTATUS> AdapterTies::tie(IDDCX_ADAPTER adapter, IddDevice* device)
{
    SlimLockGuard guard(lock, SlimLockGuard::Mode::Exclusive);
    // Lowered under the same lock that covers the tie, so finish never sees the count dropped with
    // the device still missing.
    --making;
    setIddDeviceOf(adapter, device);
    DeviceContext* context = WdfObjectGet_DeviceContext(adapter);
    if (context == nullptr || !context->initFinished)
        return std::nullopt;
    return context->initStatus;
}

IddDevice* AdapterTies::finish(IDDCX_ADAPTER adapter, NTSTATUS status, bool& early)
{
    early = false;
    SlimLockGuard guard(lock, SlimLockGuard::Mode::Exclusive);
    if (IddDevice* device = iddDeviceOf(adapter))
        return device;
    DeviceContext* context = adapter != nullptr ? WdfObjectGet_DeviceContext(adapter) : nullptr;
    if (context == nullptr || making == 0)
        return nullptr;
    context->initFinished = true;
    context->initStatus = status;
    early = true;
    return nullptr;
}

} // namespace Vonari

#pragma once

#include <iddcx.h>
#include <windows.h>

#include <optional>

namespace Vonari {

class IddDevice;

// Ties adapters to their devices across the class extension's finish of their initialisation,
// which comes on the system's own thread and may come before IddCxAdapterInitAsync has even
// returned the adapter to be tied. Such an early finish is kept in the adapter's context for its
// device to take when it ties the adapter; a finish on an adapter that no initialisation is
// making finds no device.
class AdapterTies
{
public:
    static AdapterTies& process();

    // Before IddCxAdapterInitAsync; each is ended by tie or by abandonInit.
    void beginInit();
    // The initialisation failed to start: no adapter comes of it.
    void abandonInit();
    // Ties the made adapter to the device: the status of a finish that came first, if one did.
    std::optional<NTSTATUS> tie(IDDCX_ADAPTER adapter, IddDevice* device);
    // The class extension's finish: the adapter's device, else null; `early` tells whether the
    // status was kept for an initialisation that has not tied its adapter yet.
    IddDevice* finish(IDDCX_ADAPTER adapter, NTSTATUS status, bool& early);

private:
    SRWLOCK lock = SRWLOCK_INIT;
    // Initialisations begun and not yet ended, over every device.
    unsigned making = 0;
};

} // namespace Vonari

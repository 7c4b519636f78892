// The entry point of a program built with the display driver installed on its simulated machine
// (CMakeLists.txt). On Windows the tray and the server see the one machine the driver runs on;
// here each process has a machine of its own, and the driver is hosted only in the process that
// starts it, so each program starts it in its own before its main probes for it.

#include "Driver.h"
#include "support/SimDisplay.h"

#include <ntstatus.h>
#include <sim/DriverHost.h>

#include <cstdio>

// The program's own main, renamed for this build.
int VONARI_SEEDED_MAIN(int argc, char** argv);

int main(int argc, char** argv)
{
    // The panel the desktop runs on, whose adapter the virtual monitor's swap-chains render on.
    Vonari::addSimDisplay(0, 0, 1920, 1080, true);
    const sim::StartedDevice device = sim::startDevice(DriverEntry);
    if (device.status != STATUS_SUCCESS) {
        std::fprintf(stderr, "the display driver's device did not start: 0x%08X\n",
                     unsigned(device.status));
        return 1;
    }
    const int code = VONARI_SEEDED_MAIN(argc, argv);
    // Before the statics of the machine go, so that no driver object outlives them.
    sim::removeStartedDevice(device.instanceId);
    return code;
}

// The seed library: the fake bus in place of libusb for a whole program, set up from the
// environment as the library loads.

#include "support/fakeusb/FakeUsbBus.h"
#include "support/fakeusb/FakeUsbSeed.h"

#include <sim/Machine.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace Vonari {
namespace {

// Never destroyed: the program's own threads may still call libusb while statics go, and the
// bus must outlive every context.
FakeUsbBus& seededBus()
{
    static FakeUsbBus* const bus = new FakeUsbBus;
    return *bus;
}

bool seedBus()
{
    FakeUsbBus& bus = seededBus();
    const char* refusedOpens = std::getenv(kFakeUsbRefusedOpensVariable);
    if (refusedOpens == nullptr || refusedOpens[0] == '\0')
        return true;
    const char* const textEnd = refusedOpens + std::strlen(refusedOpens);
    int code = 0;
    const auto [end, fault] = std::from_chars(refusedOpens, textEnd, code);
    // Running on with an empty bus would pass for the seeded run.
    if (fault != std::errc() || end != textEnd || code >= 0) {
        std::fprintf(stderr, "fakeusb: %s is not a libusb error code: %s\n",
                     kFakeUsbRefusedOpensVariable, refusedOpens);
        std::fflush(stderr);
        std::_Exit(sim::kRefusedSettingExitCode);
    }
    FakeTabletSetup tablet;
    tablet.inAccessoryMode = true;
    bus.plug(tablet).refuseOpens(code);
    return true;
}

[[maybe_unused]] const bool seeded = seedBus();

} // namespace
} // namespace Vonari

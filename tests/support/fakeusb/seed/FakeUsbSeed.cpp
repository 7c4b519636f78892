// The seed library: the fake bus in place of libusb for a whole program, set up from the
// environment as the library loads.

#include "support/fakeusb/FakeUsbBus.h"
#include "support/fakeusb/FakeUsbSeed.h"

#include <cstdio>
#include <cstdlib>
#include <string>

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
    char* end = nullptr;
    const long code = std::strtol(refusedOpens, &end, 10);
    if (*end != '\0' || code >= 0) {
        std::fprintf(stderr, "fakeusb: %s is not a libusb error code: %s\n",
                     kFakeUsbRefusedOpensVariable, refusedOpens);
        std::abort();
    }
    FakeTabletSetup tablet;
    tablet.inAccessoryMode = true;
    bus.plug(tablet).refuseOpens(int(code));
    return true;
}

[[maybe_unused]] const bool seeded = seedBus();

} // namespace
} // namespace Vonari

#include "program/Banner.h"

#include "base/ServerOptions.h"
#include "program/ProgramIdentity.h"

#include <cstdio>

namespace Vonari {

namespace {

constexpr char kRule[] = "==================================================";
static_assert(sizeof(kRule) - 1 == 50);

} // namespace

void printBanner()
{
    std::puts(kRule);
    std::printf("  %s v%s%s\n", kApplicationName, kServerVersion,
                options().usb ? " [TCP+USB]" : "");
    std::printf("  %s\n", kWebAddress);
    std::puts(kRule);
}

} // namespace Vonari

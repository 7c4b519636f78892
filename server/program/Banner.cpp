/*
 * Prints the name, version and web address between two rules, with a tag when the USB option is
 * on.
 */
#include "program/Banner.h"

#include "base/Log.h"
#include "program/ProcessOptions.h"
#include "program/ProgramIdentity.h"

namespace Vonari {

namespace {

constexpr char kRule[] = "==================================================";
// sizeof counts the terminating zero too, hence the minus one: 51 - 1 = 50.
static_assert(sizeof(kRule) - 1 == 50);

} // namespace

void printBanner()
{
    logOutput("%s", kRule);
    logOutput("  %s v%s%s", kApplicationName, kServerVersion, options().usb ? " [TCP+USB]" : "");
    logOutput("  %s", kWebAddress);
    logOutput("%s", kRule);
}

} // namespace Vonari

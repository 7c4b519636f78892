#include "support/VncLog.h"

#include <rfb/rfbclient.h>

namespace Vonari {

namespace {

void quiet(const char*, ...) {}

} // namespace

void silenceVncClientLog()
{
    // Set once, before any client exists.
    static const bool silenced = [] {
        rfbClientLog = quiet;
        rfbClientErr = quiet;
        return true;
    }();
    (void)silenced;
}

} // namespace Vonari

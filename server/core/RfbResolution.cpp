/*
 * Tells the client about a pending framebuffer size in an update that carries nothing else, and
 * leaves the repaint to a later update.
 */
#include "core/RfbProtocol.h"

#include "core/RfbWire.h"
#include "links/ILink.h"

#include <cstdio>

namespace Vonari {

bool RfbProtocol::writeResolutionChange()
{
    const bool configuration = hasEncoding(RfbEncoding::DesktopConfiguration);
    if (!configuration && !hasEncoding(RfbEncoding::DesktopSize)) {
        std::puts("client doesn't support resolution updates, clearing flag");
        // Cleared although nothing was sent, or a later update would try again; false tells the
        // caller that the update is still open.
        resolutionPending = false;
        return false;
    }

    IBuffer& out = link->buffer();
    const uint16_t width = uint16_t(newWidth);
    const uint16_t height = uint16_t(newHeight);
    writeUpdateHeader(out, 1);
    writeRectHeader(out, Rect{0, 0, height, width},
                    configuration ? RfbEncoding::DesktopConfiguration : RfbEncoding::DesktopSize);
    if (configuration) {
        out.put(uint8_t(1)).put(uint8_t(0)).put(uint16_t(0));
        out.put(uint16_t(0)).put(uint16_t(0)).put(width).put(height);
    }
    out.flush();
    resolutionPending = false;
    damage.requestFullRefresh(); // the next update repaints the whole new framebuffer
    // The size message has used up the client's request.
    clearRequest();
    std::puts("notified");
    return true;
}

} // namespace Vonari

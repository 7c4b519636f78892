#include "core/RfbProtocol.h"

#include "base/ServerOptions.h"
#include "links/ILink.h"

namespace Vonari {

namespace {

enum ServerMessage : uint8_t {
    Backlight = 252,
    Warmth = 253,
};

// Messages 252 and 253 exist only in the product's own client protocol, and only once the
// client has its ServerInit.
void writePanelLevel(RfbProtocol& protocol, uint8_t type, uint8_t level)
{
    if (!options().productProtocol || protocol.protocolState != RfbProtocol::Running
        || !protocol.link)
        return;
    IBuffer& out = protocol.link->buffer();
    out.put(type).put(level);
    out.flush();
}

} // namespace

void RfbProtocol::sendBacklight(uint8_t level)
{
    writePanelLevel(*this, Backlight, level);
}

void RfbProtocol::sendWarmth(uint8_t level)
{
    writePanelLevel(*this, Warmth, level);
}

void RfbProtocol::sendResolution(int32_t width, int32_t height)
{
    // No state check: a change posted during the handshake goes out with the first update.
    // A later change replaces one not yet sent.
    resolutionPending = true;
    newWidth = width;
    newHeight = height;
    damage.openRequest();
}

} // namespace Vonari

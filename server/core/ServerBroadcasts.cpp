/*
 * Turns server-wide events into one task a session: each method hands forEachSession a lambda that
 * calls the matching RfbProtocol method on that session's thread. The lambdas capture by value,
 * since they may run after the method has returned. Backlight and warmth go out only under
 * productProtocol, clipboard text only under clipboardSync; a resolution goes to every session.
 */
#include "core/Server.h"

#include "base/ServerOptions.h"
#include "core/RfbProtocol.h"

namespace Vonari {

void Server::sendBacklight(uint8_t level)
{
    if (!options().productProtocol)
        return;
    forEachSession([level](RfbProtocol* protocol) { protocol->sendBacklight(level); });
}

void Server::sendWarmth(uint8_t level)
{
    if (!options().productProtocol)
        return;
    forEachSession([level](RfbProtocol* protocol) { protocol->sendWarmth(level); });
}

void Server::sendResolution(int32_t width, int32_t height)
{
    forEachSession(
        [width, height](RfbProtocol* protocol) { protocol->sendResolution(width, height); });
}

void Server::sendClip(const QString& text)
{
    if (!options().clipboardSync)
        return;
    forEachSession([text](RfbProtocol* protocol) { protocol->sendClip(text); });
}

void Server::broadcastCursor(uint64_t serial, bool geometryChanged)
{
    // Copies, so that the next cursor poll may overwrite the server's own.
    forEachSession([image = cursorImage, mask = cursorMask, x = hotX, y = hotY, serial,
                    geometryChanged](RfbProtocol* protocol) {
        // Tested inside the task, so that the protocol's flag is read on its own session's thread;
        // a session without it skips the shape.
        if (protocol->cursorShapes)
            protocol->sendCursor(image, mask, x, y, serial, geometryChanged);
    });
}

void Server::broadcastPointerPos(int32_t x, int32_t y)
{
    // -1, the unknown position, reaches the client as 65,535.
    forEachSession([px = uint16_t(x), py = uint16_t(y)](RfbProtocol* protocol) {
        if (protocol->cursorShapes)
            protocol->sendPointerPos(px, py);
    });
}

} // namespace Vonari

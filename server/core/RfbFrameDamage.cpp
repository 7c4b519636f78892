#include "core/RfbProtocol.h"

namespace Vonari {

bool RfbProtocol::fetchFrame()
{
    if (!pump)
        return false;
    // A session without a picture takes the newest frame whatever its serial: a still screen
    // publishes nothing newer, and the client must not stay blank.
    if (!frameRef)
        subscription.lastSerial = 0;
    pump->collect(handOff, subscription.lastSerial);
    if (!handOff.frame)
        return false;

    if (frameRef)
        frameRef->release();
    frameRef = handOff.takeFrame();
    Image& frame = frameRef->image;
    frameView.wrap(frame.data(), frame.width, frame.height, frame.format);
    damage.addFrame(handOff, composer.clientCopies());
    return true;
}

void RfbProtocol::mergeDamage(std::vector<Rect>& update, bool incrementalUpdate)
{
    damage.mergeDamage(update, incrementalUpdate);
}

} // namespace Vonari

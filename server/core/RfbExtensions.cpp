#include "core/RfbProtocol.h"

namespace Vonari {

void RfbProtocol::offerLanes()
{
    // An offer needs the lane server listening, and this build has none; a lane server that
    // cannot listen means no offer and no message.
}

} // namespace Vonari

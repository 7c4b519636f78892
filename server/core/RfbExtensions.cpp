#include "core/RfbProtocol.h"

#include "host/ServerOptions.h"
#include "links/ILink.h"

namespace Vonari {

void RfbProtocol::offerLanes()
{
    // An offer needs the lane server listening, and this build has none; a lane server that
    // cannot listen means no offer and no message.
}

void RfbProtocol::onClientCutText()
{
    IStream& in = link->stream();
    in.skipRawData(3);
    uint32_t length = 0;
    in.read(length);
    // The reader refused anything longer than fits an int before this is called.
    if (!options().clipboardSync) {
        in.skipRawData(int(length));
        return;
    }
    cutBuffer.resize(qsizetype(length));
    in.readRawData(cutBuffer.data(), int(length));
}

} // namespace Vonari

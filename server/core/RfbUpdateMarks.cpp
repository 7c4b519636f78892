#include "core/RfbProtocol.h"

namespace Vonari {

void RfbProtocol::addUpdateMarks(UpdateMarkBlocks& blocks)
{
    // This build checks no blocks: every mark goes out with its entries zero.
    blocks.fill(UpdateMarkBlock{});
}

} // namespace Vonari

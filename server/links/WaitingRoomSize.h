#pragma once

#include <cstddef>

namespace Vonari {

// How many connections a waiting room (handshakes, lane hellos) holds: a few thousand, and
// never more than a quarter of the descriptors the process may open, so that both rooms full
// still leave the sessions and the rest of the server theirs.
size_t waitingRoomSize();

} // namespace Vonari

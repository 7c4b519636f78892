#pragma once

#include <cstdint>
#include <vector>

namespace Vonari {

// SIDs in their binary form: two user accounts of one machine, and the service accounts that
// the frame ring's textures are open to.
inline const std::vector<uint8_t> kSubscriberSid = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 1, 0,
                                                    0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xe9, 3, 0, 0};
inline const std::vector<uint8_t> kStrangerSid = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 1, 0,
                                                  0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xea, 3, 0, 0};
inline const std::vector<uint8_t> kLocalSystemSid = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
inline const std::vector<uint8_t> kLocalServiceSid = {1, 1, 0, 0, 0, 0, 0, 5, 19, 0, 0, 0};

} // namespace Vonari

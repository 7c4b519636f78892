#pragma once

// The machine's security, as tests set it up and inspect it.
//
// What it models: SIDs, access control lists and absolute security descriptors in their
// documented layouts (IsValidSid judges a SID as Windows does: revision 1, at most 15
// sub-authorities); the well-known SIDs of LocalSystem (S-1-5-18) and LocalService (S-1-5-19);
// the process token, whose user a test sets. A shared handle of a texture
// (<sim/Direct3D.h>) keeps the access list of the descriptor it was made with; opening it by
// name grants the process token's user what the list's allowed entries give that SID
// (GENERIC_READ for DXGI_SHARED_RESOURCE_READ, GENERIC_WRITE for _WRITE, GENERIC_ALL both),
// unless a denied entry names it first; a descriptor without a list is open to everybody, none
// at all leaves the creator's user and LocalSystem. BCryptGenRandom gives the host's random
// bytes.
//
// Can be made to fail (sim::failNext): CreateWellKnownSid, InitializeAcl, AddAccessAllowedAce,
// InitializeSecurityDescriptor, SetSecurityDescriptorDacl, OpenProcessToken,
// GetTokenInformation and BCryptGenRandom (with a status).

#include <cstdint>
#include <vector>

namespace sim {

// The process token's user from now on, a whole valid SID (std::invalid_argument otherwise).
// After the reset: a user account of the machine, S-1-5-21-1004336348-1177238915-682003330-1001.
void setProcessUser(std::vector<uint8_t> sid);
std::vector<uint8_t> processUser();

void resetSecurity();

} // namespace sim

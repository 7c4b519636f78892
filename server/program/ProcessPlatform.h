#pragma once

namespace Vonari {

// The few process-wide settings that start-up asks of the operating system.

bool standardInputIsTerminal();

// Keeps any OpenSSL configuration of the machine away from the network library, and lets it
// accept what the tablet's side offers.
void neutraliseOpenSslConfiguration();

// Raises the process above the normal scheduling priority; false when the system refuses.
bool raiseProcessPriority();

} // namespace Vonari

#pragma once

// Whether the process runs in a remote session, as GetSystemMetrics(SM_REMOTESESSION) reports
// it. After resetRemoteSession it runs at the console.

namespace sim {

void setRemoteSession(bool remote);
bool remoteSession();

void resetRemoteSession();

} // namespace sim

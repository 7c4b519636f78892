#pragma once

namespace Vonari {

// Opens this run's display log under the per-user data folder and writes its first lines;
// a log that cannot be opened is not reported, and the run goes on without it.
void startDisplayLog();

} // namespace Vonari

#pragma once

#include <optional>

class QCommandLineParser;

namespace Vonari {

class Clock;

// Runs the first one-shot command the command line holds (driver install, repair or removal,
// USB probe, bench or driver package, stopping a running server) and answers the process's
// exit code; nothing when the run is to serve. Sets the USB log level on the way, for serving
// too. The commands time their waits on the clock.
std::optional<int> runOneShotCommand(const QCommandLineParser& parser, Clock& clock);

} // namespace Vonari

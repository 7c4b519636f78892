#pragma once

#include <QStringList>

class QCommandLineParser;

namespace Vonari {

class Clock;

// The serving run, once no one-shot command took the process: applies the options, installs
// the stop handlers, builds the server with its listeners and the beacon, starts them unless
// the tray asked for setup mode, and runs the event loop until a stop request ends the
// process. arguments is the list the parser saw. The exit code when it returns: 1 for invalid
// options or a failed start.
// clock is the one every timed part of the server runs on.
int runServer(const QCommandLineParser& parser, const QStringList& arguments, Clock& clock);

} // namespace Vonari

#pragma once

#include <QStringList>

class QCommandLineParser;

namespace Vonari {

struct ServerOptions;

// Writes the parsed command line into options (the program's are the process-wide ones, once,
// on the main thread before any reader exists), and prints an "enabled: " line on standard
// output for each feature switched on. Also starts the flight recorder's stream, keeps the recorder taking
// records for the report under --profile, and names the calling thread "main" in it.
// arguments is the list the parser saw. False after one line on standard error when a value
// is invalid; what was written before stays.
bool applyOptions(const QCommandLineParser& parser, const QStringList& arguments,
                  ServerOptions& options);

// Whether --port holds a port number 1..65535; false after one line on standard error.
bool parsePort(const QCommandLineParser& parser);

} // namespace Vonari

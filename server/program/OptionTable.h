#pragma once

class QCommandLineParser;

namespace Vonari {

// Gives the parser the application description, the help and version options and every
// option of the server, in the order the help text lists them.
void addOptions(QCommandLineParser& parser);

} // namespace Vonari

#pragma once

#include <QStringList>

#include <optional>

class QCommandLineParser;

namespace Vonari {

// Gives the parser the application description, the help and version options and every
// option of the server, in the order the help text lists them.
void addOptions(QCommandLineParser& parser);

// Reads the command line into the parser and answers the help, the version and a command line
// it cannot read, in the words Qt's parser uses: the code the process ends with, or nothing when
// the server is to run.
std::optional<int> parseArguments(QCommandLineParser& parser, const QStringList& arguments);

} // namespace Vonari

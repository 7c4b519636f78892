// The server's command line, taken the way start-up takes it: the colour-matrix pre-pass, the
// parser with every option, the values written into the options record, then the port. The
// input is the arguments after the program's name, separated by NUL or newline bytes.

#include "FuzzInput.h"

#include "base/Profiling.h"
#include "base/ServerOptions.h"
#include "program/ColorMatrixArguments.h"
#include "program/CommandLine.h"
#include "program/OptionTable.h"

#include <QCommandLineParser>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace Vonari {
namespace {

void takeCommandLine(const QStringList& raw, ServerOptions& options)
{
    QStringList forParser;
    if (!stripColorMatrix(raw, forParser, options))
        return;
    QCommandLineParser parser;
    addOptions(parser);
    // parse, not process: help, version and errors would end the process.
    if (!parser.parse(forParser))
        return;
    if (applyOptions(parser, forParser, options))
        parsePort(parser);
}

} // namespace
} // namespace Vonari

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // As in the program, the parser runs with an application object.
    Vonari::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vonari;
    // Every input starts from the values before any command line, as the program does.
    ServerOptions options;
    takeCommandLine(argumentsOf(QStringLiteral("VonariServer"), data, size), options);
    profilingEnabled = false; // --profile's switch, beside the record
    return 0;
}

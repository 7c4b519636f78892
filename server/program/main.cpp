#include "base/Clock.h"
#include "program/ColorMatrixArguments.h"
#include "program/CrashHandler.h"
#include "program/DefaultArguments.h"
#include "program/DisplayLogStart.h"
#include "program/OneShotCommands.h"
#include "program/OptionTable.h"
#include "program/ProcessOptions.h"
#include "program/ProcessPlatform.h"
#include "program/ProgramIdentity.h"
#include "program/ServerRun.h"
#include "program/TerminateHandler.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <optional>

int main(int argc, char** argv)
{
    using namespace Vonari;

    // The tray and anyone else reading a pipe get each progress line as it is written.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    installCrashFilter();
    std::set_terminate(onTerminate);
    enableDpiAwareness();
    neutraliseOpenSslConfiguration();
    useDefaultArgumentsWhenUnattended(argc, argv);

    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganisationName));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(kOrganisationDomain));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kServerVersion));

    QCommandLineParser parser;
    addOptions(parser);
    QStringList arguments;
    if (!stripColorMatrix(QCoreApplication::arguments(), arguments, mutableOptions()))
        return 1;
    // Help, version, unknown options and missing values end the process here.
    if (const std::optional<int> early = parseArguments(parser, arguments))
        return *early;

    startDisplayLog();
    // The process's one real clock, handed to everything that times or waits.
    Clock& clock = Clock::steady();
    if (const std::optional<int> result = runOneShotCommand(parser, clock))
        return *result;
    return runServer(parser, arguments, clock);
}

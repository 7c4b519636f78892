// The tray's command-line readers over one command line: the launch switches, the "--set"
// overrides, the stage options and the switches read before the application object exists. The
// input is the arguments after the program's name, separated by NUL or newline bytes. The
// probe's options are left out: with a run and a shots folder their reader makes that folder.

#include "FuzzInput.h"

#include "common/LaunchOptions.h"
#include "common/RawArgOption.h"
#include "common/SettingOverrides.h"
#include "diagnostics/TrayStage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Vonari::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vonari;
    const QStringList arguments = argumentsOf(QStringLiteral("Vonari.exe"), data, size);

    const LaunchOptions options = parseLaunchOptions(arguments);
    if ((options.login != 0 && options.login != 1) || options.previewPhase < 1
        || options.previewPhase > 14 || options.userInteracted)
        __builtin_trap();
    describeLaunchOptions(options);

    const TrayStage::Plan stage = TrayStage::parseOptions(arguments);
    if (!stage.on && !stage.shootDir.isEmpty())
        __builtin_trap();

    // A table of its own: the process's would keep every input's overrides.
    SettingOverrides overrides;
    overrides.apply(arguments);

    std::vector<std::string> text;
    for (const QString& argument : arguments)
        text.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& argument : text)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (const char* prefix : {"--gfx=", "--log-level=", "--"})
        rawArgOption(int(text.size()), argv.data(), prefix, QString());
    return 0;
}

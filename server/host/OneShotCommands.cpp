/*
 * Runs at most one command chosen by the parsed options and hands back its exit code. Two tables
 * pair an option with a function and are searched in order, so the first entry whose option is set
 * wins and later ones are ignored. Between the two searches the USB log level is set, which puts
 * it in force before a USB command starts. An empty result means that no command was asked for.
 */
#include "host/OneShotCommands.h"

#include "host/OptionArguments.h"
#include "host/WideText.h"
#include "links/UsbBench.h"
#include "links/UsbDriverPackage.h"
#include "links/UsbLog.h"
#include "links/UsbProbe.h"
#include "windows/StopEvent.h"
#include "windows/VirtualDisplayInstaller.h"

#include <QCommandLineParser>

#include <cstdio>
#include <span>

namespace Vonari {

namespace {

constexpr int kStopWaitMs = 15'000;

struct OneShotCommand
{
    OptionName option;
    int (*run)(const QCommandLineParser& parser);
};

int exitCodeOf(bool succeeded)
{
    return succeeded ? 0 : 1;
}

WideString pathOf(const QCommandLineParser& parser, OptionName option)
{
    return toWideString(optionValue(parser, option));
}

int installDriver(const QCommandLineParser& parser)
{
    return exitCodeOf(installVirtualDisplayDriver(pathOf(parser, kInstallDriverOption)));
}

int repairDriver(const QCommandLineParser&)
{
    return exitCodeOf(repairVirtualDisplay());
}

int uninstallDriver(const QCommandLineParser& parser)
{
    return exitCodeOf(uninstallVirtualDisplayDriver(pathOf(parser, kUninstallDriverOption)));
}

// Serves both probe options. The read-only one turns the argument false, even when the two are
// given together.
int probeUsb(const QCommandLineParser& parser)
{
    return usbProbe(!isOptionSet(parser, kUsbProbeReadonlyOption));
}

// toInt() yields 0 for text that is no number, so usbBench receives 0 then.
int benchUsb(const QCommandLineParser& parser)
{
    return usbBench(optionValue(parser, kUsbBenchOption).toInt(),
                    optionValue(parser, kUsbBenchFrameOption).toInt());
}

int installUsbDriverPackage(const QCommandLineParser& parser)
{
    return exitCodeOf(installUsbDriver(pathOf(parser, kInstallUsbDriverOption)));
}

int uninstallUsbDriverPackage(const QCommandLineParser& parser)
{
    return exitCodeOf(uninstallUsbDriver(pathOf(parser, kUninstallUsbDriverOption)));
}

int stopRunningServer(const QCommandLineParser&)
{
    const int result = requestServerStop(kStopWaitMs);
    std::printf("%s\n", stopResultText(result));
    // Only "no server was running" and "stopped" leave no server behind.
    return result == 0 || result == 1 ? 0 : 1;
}

// The driver commands run before the USB log level is set; the rest after it.
constexpr OneShotCommand kDriverCommands[] = {
    {kInstallDriverOption, installDriver},
    {kRepairDriverOption, repairDriver},
    {kUninstallDriverOption, uninstallDriver},
};

constexpr OneShotCommand kUsbAndStopCommands[] = {
    {kUsbProbeOption, probeUsb},
    {kUsbProbeReadonlyOption, probeUsb},
    {kUsbBenchOption, benchUsb},
    {kInstallUsbDriverOption, installUsbDriverPackage},
    {kUninstallUsbDriverOption, uninstallUsbDriverPackage},
    {kStopOption, stopRunningServer},
};

// Table order is precedence: with both the bench and the stop option set, only the bench runs.
std::optional<int> runFirstPresent(std::span<const OneShotCommand> commands,
                                   const QCommandLineParser& parser)
{
    for (const OneShotCommand& command : commands) {
        if (isOptionSet(parser, command.option))
            return command.run(parser);
    }
    return std::nullopt;
}

} // namespace

std::optional<int> runOneShotCommand(const QCommandLineParser& parser)
{
    // Tests whether a command ran, not its exit code: a successful 0 also returns here.
    if (const std::optional<int> result = runFirstPresent(kDriverCommands, parser))
        return result;
    // The level is 1 without the option; a value that is no number gives 0.
    setUsbLogLevel(isOptionSet(parser, kUsbDebugOption)
                       ? optionValue(parser, kUsbDebugOption).toInt()
                       : 1);
    return runFirstPresent(kUsbAndStopCommands, parser);
}

} // namespace Vonari

/*
 * Maps the command-line options that make the process do one job and exit onto small adapter
 * functions, which share one signature so that two constant tables can hold them.
 * runOneShotCommand scans the driver table, sets the USB log level, then scans the second table.
 * At most one command runs per call, and its exit code goes back to the caller; an empty result
 * means that no listed option was given.
 */
#include "program/OneShotCommands.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "base/WideText.h"
#include "program/OptionArguments.h"
#include "usb/UsbBench.h"
#include "usb/UsbDriverPackage.h"
#include "usb/UsbLog.h"
#include "usb/UsbProbe.h"
#include "windows/StopEvent.h"
#include "windows/VirtualDisplayInstaller.h"

#include <QCommandLineParser>

#include <cstdint>
#include <span>

namespace Vonari {

namespace {

struct OneShotCommand
{
    OptionName option;
    // The return value becomes the process's exit code, so adapters around bool calls turn true
    // into 0 and false into 1.
    int (*run)(const QCommandLineParser& parser, Clock& clock);
};

int runInstallDriver(const QCommandLineParser& parser, Clock&)
{
    return installVirtualDisplayDriver(toWideString(optionValue(parser, kInstallDriverOption)))
               ? 0
               : 1;
}

int runRepairDriver(const QCommandLineParser&, Clock&)
{
    return repairVirtualDisplay() ? 0 : 1;
}

int runUninstallDriver(const QCommandLineParser& parser, Clock&)
{
    return uninstallVirtualDisplayDriver(
               toWideString(optionValue(parser, kUninstallDriverOption)))
               ? 0
               : 1;
}

int runUsbProbe(const QCommandLineParser&, Clock&)
{
    return usbProbe(true);
}

int runUsbProbeReadonly(const QCommandLineParser&, Clock&)
{
    return usbProbe(false);
}

int runUsbBench(const QCommandLineParser& parser, Clock& clock)
{
    // toInt gives 0 for text that is not a number, so such a value reaches usbBench as 0.
    return usbBench(clock, clock, optionValue(parser, kUsbBenchOption).toInt(),
                    optionValue(parser, kUsbBenchFrameOption).toInt());
}

int runInstallUsbDriver(const QCommandLineParser& parser, Clock&)
{
    return installUsbDriver(toWideString(optionValue(parser, kInstallUsbDriverOption))) ? 0 : 1;
}

int runUninstallUsbDriver(const QCommandLineParser& parser, Clock&)
{
    return uninstallUsbDriver(toWideString(optionValue(parser, kUninstallUsbDriverOption))) ? 0
                                                                                            : 1;
}

// A server that has not left this long after the request is reported as still shutting down.
constexpr std::chrono::seconds kStopTimeout{15};

int runStop(const QCommandLineParser&, Clock& clock)
{
    const int result = requestServerStop(kStopTimeout, clock);
    logOutput("%s", stopResultText(result));
    // Only these two outcomes fail; any other result exits with 0.
    return result == kStopStillShuttingDown || result == kStopCouldNotSignal ? 1 : 0;
}

// The driver commands run before the USB log level is set; the rest after it.
constexpr OneShotCommand kDriverCommands[] = {
    {kInstallDriverOption, runInstallDriver},
    {kRepairDriverOption, runRepairDriver},
    {kUninstallDriverOption, runUninstallDriver},
};

constexpr OneShotCommand kUsbAndStopCommands[] = {
    {kUsbProbeOption, runUsbProbe},
    {kUsbProbeReadonlyOption, runUsbProbeReadonly},
    {kUsbBenchOption, runUsbBench},
    {kInstallUsbDriverOption, runInstallUsbDriver},
    {kUninstallUsbDriverOption, runUninstallUsbDriver},
    {kStopOption, runStop},
};

std::optional<int> runFirstPresent(std::span<const OneShotCommand> commands,
                                   const QCommandLineParser& parser, Clock& clock)
{
    // Table order decides, not the order on the command line: with both the probe and the stop
    // option given, the probe runs and the stop request is never made.
    for (const OneShotCommand& command : commands) {
        if (isOptionSet(parser, command.option))
            return command.run(parser, clock);
    }
    return std::nullopt;
}

} // namespace

std::optional<int> runOneShotCommand(const QCommandLineParser& parser, Clock& clock)
{
    // The test is for presence, not for a non-zero value, so a driver command that succeeded with
    // 0 also ends the run here.
    if (const std::optional<int> result = runFirstPresent(kDriverCommands, parser, clock))
        return result;
    setUsbLogLevel(isOptionSet(parser, kUsbDebugOption)
                       ? optionValue(parser, kUsbDebugOption).toInt()
                       : 1);
    return runFirstPresent(kUsbAndStopCommands, parser, clock);
}

} // namespace Vonari

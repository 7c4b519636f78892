/*
 * Table-driven tests of virtualDisplaySupport() and of what createDisplayPlugin() makes of its
 * answer. A row of kMachines names a processor, a Windows build, a driver state and the code
 * expected from the three. Both parameterized tests turn those three into simulated machine state
 * and then make the one call under test, so the set-up functions have to run before that call and
 * in the same process. The second test derives its expectations from the same code: whether a
 * plug-in comes back, and the one line that is logged.
 */
#include "windows/VirtualDisplaySupport.h"

#include "base/Clock.h"
#include "support/FreshProcess.h"
#include "support/LogCapture.h"
#include "windows/DisplayPlugin.h"
#include "windows/PlatformMachine.h"

#include <sim/Modules.h>
#include <wow64apiset.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Whether a PC can have the virtual display, and the display plug-in it gets, on machines set
// up row by row. The build is read once per process, so each row runs in a process of its own.

namespace Vonari {
namespace {

// The instance ID under which setDriver registers the device and by which removeDriverAt takes it
// out. kDriverPath is the path of its interface and holds the same ID with '#' in place of the
// backslashes.
constexpr char16_t kDriverId[] = u"ROOT\\DISPLAY\\0000";
constexpr char16_t kDriverPath[] = u"\\\\?\\ROOT#DISPLAY#0000#{c6a7f9b4}";

enum class Processor { X64, Arm64, Arm, CallMissing };
// Before10 is set up as 10239 and First10 as 10240, the two sides of the limit. Zero and the two
// missing cases have to answer like an old Windows.
enum class Build { Current, Zero, Before10, First10, RtlGetVersionMissing, NtdllMissing };
enum class Driver {
    None,
    Started,
    Problem,
    Phantom,      // registered, its device gone: the node has no status
    ListError,    // the list grows every round
    NodeVanishes, // gone between the interface's lookup and the node's
    StatusFails,  // gone between the node's lookup and its status
};

struct Machine
{
    const char* name;
    Processor processor;
    Build build;
    Driver driver;
    int expected;
};

// The rows also pin the order of the checks. ArmOnAnOldBuild has three reasons for a no and must
// give the ARM one, so the processor comes before the build; BuildZero has a started driver and
// must still be refused for its build. On a current build only None and Problem refuse: where the
// list, the node or the status cannot be read, the answer stays usable.
const Machine kMachines[] = {
    {"CurrentX64WithTheDriver", Processor::X64, Build::Current, Driver::Started,
     kVirtualDisplayUsable},
    {"Arm64WithTheDriver", Processor::Arm64, Build::Current, Driver::Started,
     kVirtualDisplayArmMachine},
    {"ArmOnAnOldBuild", Processor::Arm, Build::Before10, Driver::None, kVirtualDisplayArmMachine},
    {"NoProcessorCallOnAnOldBuild", Processor::CallMissing, Build::Before10, Driver::Started,
     kVirtualDisplayOldWindows},
    {"NoProcessorCallWithTheDriver", Processor::CallMissing, Build::Current, Driver::Started,
     kVirtualDisplayUsable},
    {"BuildZero", Processor::X64, Build::Zero, Driver::Started, kVirtualDisplayOldWindows},
    {"Build10239", Processor::X64, Build::Before10, Driver::Started, kVirtualDisplayOldWindows},
    {"Build10240WithoutTheDriver", Processor::X64, Build::First10, Driver::None,
     kVirtualDisplayNotInstalled},
    {"Build10240WithTheDriver", Processor::X64, Build::First10, Driver::Started,
     kVirtualDisplayUsable},
    {"NoRtlGetVersion", Processor::X64, Build::RtlGetVersionMissing, Driver::Started,
     kVirtualDisplayOldWindows},
    {"NoNtdll", Processor::X64, Build::NtdllMissing, Driver::Started, kVirtualDisplayOldWindows},
    {"DriverWithAProblem", Processor::X64, Build::Current, Driver::Problem,
     kVirtualDisplayDriverProblem},
    {"InterfaceListError", Processor::X64, Build::Current, Driver::ListError,
     kVirtualDisplayUsable},
    {"DriverNotPresent", Processor::X64, Build::Current, Driver::Phantom, kVirtualDisplayUsable},
    {"DeviceNodeNotFound", Processor::X64, Build::Current, Driver::NodeVanishes,
     kVirtualDisplayUsable},
    {"StatusCallFails", Processor::X64, Build::Current, Driver::StatusFails,
     kVirtualDisplayUsable},
};

void setProcessor(Processor processor)
{
    switch (processor) {
    case Processor::X64:
        break;
    case Processor::Arm64:
        sim::setNativeMachine(IMAGE_FILE_MACHINE_ARM64);
        break;
    case Processor::Arm:
        sim::setNativeMachine(IMAGE_FILE_MACHINE_ARM);
        break;
    // Without IsWow64Process2 the processor stays unknown, which must not count as ARM: the two
    // rows with CallMissing leave the decision to the build and the driver.
    case Processor::CallMissing:
        sim::removeExport(u"kernel32.dll", "IsWow64Process2");
        break;
    }
}

void setBuild(Build build)
{
    switch (build) {
    case Build::Current:
        break;
    case Build::Zero:
        sim::setWindowsBuild(0);
        break;
    case Build::Before10:
        sim::setWindowsBuild(10239);
        break;
    case Build::First10:
        sim::setWindowsBuild(10240);
        break;
    case Build::RtlGetVersionMissing:
        sim::removeExport(u"ntdll.dll", "RtlGetVersion");
        break;
    case Build::NtdllMissing:
        sim::removeModule(u"ntdll.dll");
        break;
    }
}

// Takes the driver's device out of the tree at the start of that call.
void removeDriverAt(std::string_view when)
{
    // The hook keeps a view, not a copy, of the call's name. That holds because the callers pass
    // string literals, which outlive the hook.
    sim::setDeviceTreeHook([when](std::string_view call) {
        if (call == when)
            sim::removeDevice(kDriverId);
    });
}

void setDriver(Driver driver)
{
    if (driver == Driver::None)
        return;
    // The device goes in before a hook is set, so that removeDriverAt has something to take away.
    // Phantom is registered as not present and Problem with a problem; the other states begin as a
    // working device.
    addIddDevice(kDriverId, kDriverPath, driver != Driver::Phantom, driver == Driver::Problem);
    switch (driver) {
    case Driver::ListError:
        // The counter lives in the hook and goes up with each list call, so every round adds an
        // interface with a path of its own: kDriverPath plus one '#', then plus two, and so on. A
        // buffer sized just before the call is then too small each time, and the code under test
        // has to end its retries by itself.
        sim::setDeviceTreeHook([grown = 0](std::string_view call) mutable {
            if (call == "CM_Get_Device_Interface_ListW")
                sim::addDeviceInterface({GUID_DEVINTERFACE_VONARIIDD,
                                         kDriverPath + std::u16string(size_t(++grown), u'#'),
                                         kDriverId});
        });
        break;
    case Driver::NodeVanishes:
        removeDriverAt("CM_Locate_DevNodeW");
        break;
    case Driver::StatusFails:
        removeDriverAt("CM_Get_DevNode_Status");
        break;
    default:
        break;
    }
}

class VirtualDisplaySupportTest : public testing::TestWithParam<Machine>
{
};

TEST_P(VirtualDisplaySupportTest, AnswersTheMachinesCode)
{
    const Machine& machine = GetParam();
    runInFreshProcess([&] {
        setProcessor(machine.processor);
        setBuild(machine.build);
        setDriver(machine.driver);
        EXPECT_EQ(virtualDisplaySupport(), machine.expected);
    });
}

// The display plug-in the server gets on that machine, and the line that tells which.
std::string pluginLineFor(int support)
{
    switch (support) {
    case kVirtualDisplayUsable:
        return "loaded display: VoWinRes";
    case kVirtualDisplayNotInstalled:
        return "no virtual display: the Brevane Link display driver is not installed";
    case kVirtualDisplayArmMachine:
        return "no virtual display: ARM PCs need a signed driver we cannot ship";
    case kVirtualDisplayOldWindows:
        return "no virtual display: indirect display drivers need Windows 10";
    // Of the codes in kMachines only kVirtualDisplayDriverProblem ends here, so a driver with a
    // problem gets the general line.
    default:
        return "no virtual display on this platform";
    }
}

TEST_P(VirtualDisplaySupportTest, DecidesTheDisplayPlugin)
{
    const Machine& machine = GetParam();
    runInFreshProcess([&] {
        setProcessor(machine.processor);
        setBuild(machine.build);
        setDriver(machine.driver);
        // Capturing has to begin before createDisplayPlugin, which writes its line while it
        // decides. Comparing the whole list of lines below also rules out a second one.
        const LogCapture console;
        const std::unique_ptr<SysDisplay> plugin = createDisplayPlugin(Clock::steady());
        EXPECT_EQ(plugin != nullptr, machine.expected == kVirtualDisplayUsable);
        EXPECT_EQ(console.lines(LogStream::output),
                  std::vector<std::string>{pluginLineFor(machine.expected)});
        // Made, not started: the server starts it when a display is first needed.
        EXPECT_FALSE(plugin != nullptr && plugin->isRunning());
    });
}

// Both tests run once per row. The row's name becomes part of the test's name, so a new row needs
// a unique name without spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(Machines, VirtualDisplaySupportTest, testing::ValuesIn(kMachines),
                         [](const testing::TestParamInfo<Machine>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace Vonari

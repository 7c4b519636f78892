/*
 * Checks how the desktop's devices are listed and how that list is logged. The tests set the DPI
 * awareness, fill the simulated machine, then log the list and compare the captured standard
 * error, or compare the listed entries as tuples. loggedTexts cuts off time and tag, so expected
 * lines hold the text alone. Failing calls and missing parts of shcore show that an unreadable
 * value costs its part of the line, while the device stays listed.
 */
#include "windows/DisplayList.h"

#include "support/FreshProcess.h"
#include "support/LogCapture.h"

#include <sim/Displays.h>
#include <sim/DpiAwareness.h>
#include <sim/Machine.h>
#include <sim/Modules.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace Vonari {
namespace {

// What the server sets at start-up, before the display log's first list.
constexpr intptr_t kPerMonitorAwareV2 = -4;

// Prefix and tag take the first 22 characters of a line.
constexpr size_t kTextColumn = 22;

// Leaves DPI and monitor at the simulation's defaults, which the expected lines show as dpi=96 and
// Generic PnP Monitor.
sim::Display display(LONG x, LONG y, DWORD width, DWORD height, bool primary = false)
{
    sim::Display added;
    added.primary = primary;
    added.x = x;
    added.y = y;
    added.width = width;
    added.height = height;
    return added;
}

// Without a monitor and off the desktop: such a device gets a line of its own, but the header
// doesn't count it.
sim::Display detached()
{
    sim::Display added;
    added.attached = false;
    added.monitor.reset();
    return added;
}

// Takes and returns the display by value, so the helpers can be nested in a table row.
sim::Display withDpi(sim::Display added, UINT dpi)
{
    added.dpi = dpi;
    return added;
}

sim::Display named(sim::Display added, std::u16string deviceName, std::u16string monitor)
{
    added.deviceName = std::move(deviceName);
    added.monitor = std::move(monitor);
    return added;
}

// The texts of the display log's lines, after checking the tag they went under.
std::vector<std::string> loggedTexts(const LogCapture& console, const char* tag)
{
    std::vector<std::string> texts;
    // The time prefix takes 12 columns and the padded tag the 10 after it. The tag has to start
    // right at column 12; the padding behind it isn't checked.
    for (const std::string& line : console.lines(LogStream::error)) {
        EXPECT_EQ(line.substr(12, kTextColumn - 12).find(tag), 0u) << line;
        texts.push_back(line.substr(kTextColumn));
    }
    return texts;
}

struct ListMachine
{
    const char* name;
    std::vector<sim::Display> displays;
    const char* failing; // a call that fails its first time; null: none
    std::vector<std::string> lines;
};

// Two displays at one origin are called mirrored, otherwise extended, and a single one gets
// neither word. The percentage is relative to 96 DPI, so 144 gives 150%. Device names are padded
// to 16 columns and never cut: DISPLAY1 with its prefix has 12 characters and gets four spaces,
// DISPLAY12345 has 16 and touches the next text. An unreadable mode costs position, size and DPI,
// hence 0x0 at 0,0 for a display at 1920. The UTF-8 literal is split before "cran" because the c
// would otherwise be read as part of the hex escape.
const ListMachine kListMachines[] = {
    {"one display",
     {display(0, 0, 1920, 1080, true)},
     nullptr,
     {"desktop now: 1 display",
      "  \\\\.\\DISPLAY1    1920x1080 at 0,0 dpi=96 (100%) primary  [Generic PnP Monitor]"}},
    {"two at one origin",
     {display(0, 0, 1920, 1080, true), display(0, 0, 1920, 1080)},
     nullptr,
     {"desktop now: 2 displays, sharing an origin (mirrored)",
      "  \\\\.\\DISPLAY1    1920x1080 at 0,0 dpi=96 (100%) primary  [Generic PnP Monitor]",
      "  \\\\.\\DISPLAY2    1920x1080 at 0,0 dpi=96 (100%)  [Generic PnP Monitor]"}},
    {"two extended, one at 144 DPI to the left",
     {display(0, 0, 1920, 1080, true), withDpi(display(-2560, -200, 2560, 1600), 144)},
     nullptr,
     {"desktop now: 2 displays, extended",
      "  \\\\.\\DISPLAY1    1920x1080 at 0,0 dpi=96 (100%) primary  [Generic PnP Monitor]",
      "  \\\\.\\DISPLAY2    2560x1600 at -2560,-200 dpi=144 (150%)  [Generic PnP Monitor]"}},
    {"a detached device beside one attached",
     {detached(), display(0, 0, 1280, 800, true)},
     nullptr,
     {"desktop now: 1 display", "  \\\\.\\DISPLAY1    detached",
      "  \\\\.\\DISPLAY2    1280x800 at 0,0 dpi=96 (100%) primary  [Generic PnP Monitor]"}},
    {"only detached devices",
     {detached()},
     nullptr,
     {"desktop now: 0 displays", "  \\\\.\\DISPLAY1    detached"}},
    {"no device at all", {}, nullptr, {"desktop now: 0 displays"}},
    {"the mode unreadable",
     {display(1920, 0, 1920, 1080, true)},
     "EnumDisplaySettingsW",
     {"desktop now: 1 display",
      "  \\\\.\\DISPLAY1    0x0 at 0,0 primary  [Generic PnP Monitor]"}},
    {"no monitor at the centre",
     {display(0, 0, 1920, 1080, true)},
     "MonitorFromPoint",
     {"desktop now: 1 display",
      "  \\\\.\\DISPLAY1    1920x1080 at 0,0 primary  [Generic PnP Monitor]"}},
    {"the DPI unreadable",
     {display(0, 0, 1920, 1080, true)},
     "GetDpiForMonitor",
     {"desktop now: 1 display",
      "  \\\\.\\DISPLAY1    1920x1080 at 0,0 primary  [Generic PnP Monitor]"}},
    {"a long device name and a monitor name beyond ASCII",
     {named(display(0, 0, 1920, 1080, true), u"\\\\.\\DISPLAY_EXTERNAL_7",
            u"\u00c9cran \u663e\u793a\u5668"),
      named(detached(), u"\\\\.\\DISPLAY12345", u"")},
     nullptr,
     {"desktop now: 1 display",
      "  \\\\.\\DISPLAY_EXTERNAL_71920x1080 at 0,0 dpi=96 (100%) primary  [\xc3\x89" "cran "
      "\xe6\x98\xbe\xe7\xa4\xba\xe5\x99\xa8]",
      "  \\\\.\\DISPLAY12345detached"}},
};

TEST(DisplayList, EachMachineIsLoggedAsItsLinesSay)
{
    for (const ListMachine& machine : kListMachines) {
        SCOPED_TRACE(machine.name);
        sim::reset();
        // Windows gives a monitor's own DPI to a process that is per-monitor aware; under another
        // awareness the 144 DPI row could get a different value.
        sim::setDpiAwareness(kPerMonitorAwareV2);
        for (const sim::Display& added : machine.displays)
            sim::addDisplay(added);
        // Armed after the set-up, since the failure strikes the next call of that name and is then
        // used up.
        if (machine.failing != nullptr)
            sim::failNext(machine.failing, ERROR_GEN_FAILURE);
        // A new capture for each row, begun after the set-up, holds the lines of this one list.
        LogCapture console;
        logDisplayList("display", "now");
        EXPECT_EQ(loggedTexts(console, "display"), machine.lines);
    }
}

// Holds references to the members, so the entry must outlive the comparison.
auto fields(const DisplayInfo& info)
{
    return std::tie(info.deviceName, info.monitorName, info.x, info.y, info.width, info.height,
                    info.dpi, info.primary, info.attached);
}

TEST(DisplayList, EachDeviceIsListedInEnumerationOrder)
{
    sim::setDpiAwareness(kPerMonitorAwareV2);
    sim::addDisplay(detached());
    sim::addDisplay(withDpi(display(0, 0, 3840, 2160, true), 192));
    sim::addDisplay(named(display(3840, 0, 1280, 800), u"", u"Panel"));
    // The detached device is listed too, in its place, with no mode and 96 DPI. That differs from
    // an attached display whose DPI can't be read, which reports 0 in the shcore test below.
    const std::vector<DisplayInfo> expected = {
        {u"\\\\.\\DISPLAY1", u"", 0, 0, 0, 0, 96, false, false},
        {u"\\\\.\\DISPLAY2", u"Generic PnP Monitor", 0, 0, 3840, 2160, 192, true, true},
        {u"\\\\.\\DISPLAY3", u"Panel", 3840, 0, 1280, 800, 96, false, true},
    };
    const std::vector<DisplayInfo> listed = listDisplays();
    // Stops the test on a different length, as the loop would otherwise index past the end of
    // expected.
    ASSERT_EQ(listed.size(), expected.size());
    for (size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(fields(listed[i]), fields(expected[i])) << i;
}

// shcore is looked up once per process, so each row runs in a process of its own.
TEST(DisplayList, WithoutShcoresDpiCallTheLinesCarryNoDpi)
{
    for (const char* missing : {"module", "function"}) {
        SCOPED_TRACE(missing);
        runInFreshProcess([&] {
            // The removal has to come before the first list, because the outcome of the lookup is
            // kept for the rest of the process.
            if (std::string(missing) == "module")
                sim::removeModule(u"shcore.dll");
            else
                sim::removeExport(u"shcore.dll", "GetDpiForMonitor");
            sim::setDpiAwareness(kPerMonitorAwareV2);
            sim::addDisplay(display(0, 0, 1920, 1080, true));
            LogCapture console;
            logDisplayList("diag", "now");
            EXPECT_EQ(loggedTexts(console, "diag"),
                      (std::vector<std::string>{"desktop now: 1 display",
                                                "  \\\\.\\DISPLAY1    1920x1080 at 0,0 primary  "
                                                "[Generic PnP Monitor]"}));
            // Zero stands for an unknown DPI, which the log line leaves out altogether.
            EXPECT_EQ(listDisplays().at(0).dpi, 0);
        });
    }
}

} // namespace
} // namespace Vonari

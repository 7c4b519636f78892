/*
 * Checks the simulated Windows display calls against displays set up through sim::addDisplay:
 * enumeration of adapters and monitors, the current mode, the monitor under a point and the DPI a
 * process gets to see. A test builds a desktop, often with addThreeDisplays, then asks the Windows
 * functions and compares the answers with the numbers put in. The displays are shared simulator
 * state, so the expected names and indices hold only when a test starts with none, and the order
 * of adding is the order of enumeration.
 */
#include <errhandlingapi.h>
#include <shellscalingapi.h>
#include <sim/Displays.h>
#include <sim/DpiAwareness.h>
#include <sim/Machine.h>
#include <winerror.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace Vonari {
namespace {

// Awareness is handed to sim::setDpiAwareness as a small negative integer, the value Windows gives
// the matching DPI_AWARENESS_CONTEXT pseudo-handle.
constexpr intptr_t kPerMonitorAwareV2 = -4;
constexpr intptr_t kSystemAware = -2;

// Copies up to the first zero into a string, so that EXPECT_EQ compares characters and not array
// addresses. The conversion compiles because WCHAR is char16_t here.
std::u16string text(const WCHAR* field)
{
    return field;
}

// A primary display at the origin at 120 DPI, one beside it to the right at 144 DPI, and one
// that is not part of the desktop and has no monitor.
void addThreeDisplays()
{
    // Position and size stay at their defaults, and the point test counts on those being 1920 by
    // 1080 at the origin: (1919, 1079) must hit this display and (1919, 1080) must miss it.
    sim::Display primary;
    primary.primary = true;
    primary.monitor = u"Panel A";
    primary.dpi = 120;
    sim::addDisplay(primary);
    sim::Display right;
    right.monitor = u"Panel B";
    // Starts at the column where the primary ends, so the two share no point. With its width it
    // covers x from 1920 up to, but not including, 1920 + 2560 = 4480.
    right.x = 1920;
    right.width = 2560;
    right.height = 1440;
    right.dpi = 144;
    sim::addDisplay(right);
    sim::Display detached;
    detached.attached = false;
    detached.monitor.reset();
    sim::addDisplay(detached);
}

// A record must carry its own size in cb before the call; the enumeration test shows a wrong size
// being refused.
DISPLAY_DEVICEW emptyDevice()
{
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    return device;
}

TEST(Displays, AdaptersAndTheirMonitorsEnumerateInOrder)
{
    addThreeDisplays();
    struct Adapter
    {
        const char16_t* name;
        DWORD flags;
        const char16_t* monitor; // null: none
    };
    const Adapter adapters[] = {
        {u"\\\\.\\DISPLAY1", DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE,
         u"Panel A"},
        {u"\\\\.\\DISPLAY2", DISPLAY_DEVICE_ATTACHED_TO_DESKTOP, u"Panel B"},
        {u"\\\\.\\DISPLAY3", 0, nullptr},
    };
    for (DWORD index = 0; index < 3; ++index) {
        const Adapter& expected = adapters[index];
        DISPLAY_DEVICEW adapter = emptyDevice();
        ASSERT_TRUE(EnumDisplayDevicesW(nullptr, index, &adapter, 0));
        EXPECT_EQ(text(adapter.DeviceName), expected.name);
        EXPECT_EQ(text(adapter.DeviceString), u"Simulated Display Adapter");
        EXPECT_EQ(adapter.StateFlags, expected.flags);
        DISPLAY_DEVICEW monitor = emptyDevice();
        // Names match without regard to case, as the system's do.
        std::u16string lower = expected.name;
        // Skips the four characters of the prefix and swaps the seven letters of DISPLAY, leaving
        // the digit as it is, so that a name ending in DISPLAY2 ends in display2.
        lower.replace(4, 7, u"display");
        const BOOL found = EnumDisplayDevicesW(lower.c_str(), 0, &monitor, 0);
        // The third adapter has no monitor, so the lookup is expected to fail for it and the
        // checks below are skipped.
        EXPECT_EQ(found != FALSE, expected.monitor != nullptr) << index;
        if (found) {
            EXPECT_EQ(text(monitor.DeviceName), std::u16string(expected.name) + u"\\Monitor0");
            EXPECT_EQ(text(monitor.DeviceString), expected.monitor);
            EXPECT_EQ(monitor.StateFlags, DWORD(DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED));
            EXPECT_FALSE(EnumDisplayDevicesW(expected.name, 1, &monitor, 0)) << "one monitor";
        }
    }
    DISPLAY_DEVICEW past = emptyDevice();
    EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 3, &past, 0));
    EXPECT_FALSE(EnumDisplayDevicesW(u"\\\\.\\DISPLAY9", 0, &past, 0));

    DISPLAY_DEVICEW unsized{};
    // sizeof binds tighter than the minus, so cb is four bytes short of the real size.
    unsized.cb = sizeof unsized - 4;
    EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 0, &unsized, 0)) << "a record of the wrong size";
    EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 0, &past, 1)) << "a flag not modelled";
}

TEST(Displays, TheCurrentModeIsThatOfAnAttachedDisplay)
{
    addThreeDisplays();
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    ASSERT_TRUE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY2", ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(text(mode.dmDeviceName), u"\\\\.\\DISPLAY2");
    EXPECT_EQ(mode.dmPosition.x, 1920);
    EXPECT_EQ(mode.dmPosition.y, 0);
    EXPECT_EQ(mode.dmPelsWidth, 2560u);
    EXPECT_EQ(mode.dmPelsHeight, 1440u);
    // The mask lets other field bits be set; the test demands just the three that declare position
    // and size valid.
    EXPECT_EQ(mode.dmFields & (DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT),
              DWORD(DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT));

    DEVMODEW primary{};
    primary.dmSize = sizeof primary;
    ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &primary)) << "the primary";
    EXPECT_EQ(text(primary.dmDeviceName), u"\\\\.\\DISPLAY1");

    EXPECT_FALSE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY3", ENUM_CURRENT_SETTINGS, &mode))
        << "detached";
    EXPECT_FALSE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY2", 0, &mode)) << "a mode list entry";
    // DISPLAY2 answered this same query above with a proper dmSize, so the size alone explains the
    // refusal.
    mode.dmSize = 0;
    EXPECT_FALSE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY2", ENUM_CURRENT_SETTINGS, &mode));
}

TEST(Displays, APointFindsTheMonitorOfTheFirstAttachedDisplayThatHoldsIt)
{
    addThreeDisplays();
    const HMONITOR left = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTONULL);
    // Edges are half-open: x 1920 already belongs to the right display, and 1439 is the last of
    // its 1440 rows.
    const HMONITOR right = MonitorFromPoint({1920, 1439}, MONITOR_DEFAULTTONULL);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_NE(left, right);
    EXPECT_EQ(MonitorFromPoint({1919, 1079}, MONITOR_DEFAULTTONULL), left);
    EXPECT_EQ(MonitorFromPoint({1919, 1080}, MONITOR_DEFAULTTONULL), nullptr) << "below the left";
    EXPECT_EQ(MonitorFromPoint({4480, 0}, MONITOR_DEFAULTTONULL), nullptr) << "past the right";
    EXPECT_EQ(MonitorFromPoint({-1, 0}, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(MonitorFromPoint({0, 0}, 2 /* MONITOR_DEFAULTTONEAREST */), nullptr)
        << "a flag not modelled";

    // Two displays at one origin: the first in enumeration order answers.
    sim::Display mirror;
    // Its position stays at the default origin, so (10, 10) lies in both displays; the answer must
    // still be the handle found before this one was added.
    mirror.dpi = 192;
    sim::addDisplay(mirror);
    EXPECT_EQ(MonitorFromPoint({10, 10}, MONITOR_DEFAULTTONULL), left);
}

TEST(Displays, TheEffectiveDpiIsWhatTheProcessAwarenessLetsItSee)
{
    addThreeDisplays();
    const HMONITOR right = MonitorFromPoint({2000, 0}, MONITOR_DEFAULTTONULL);
    ASSERT_NE(right, nullptr);
    struct Row
    {
        intptr_t awareness;
        UINT dpi;
    };
    const Row rows[] = {
        {0, 96},                   // unset: unaware
        {-1, 96},                  // unaware
        {kSystemAware, 120},       // the primary's
        {-3, 144},                 // per monitor
        {kPerMonitorAwareV2, 144}, // per monitor, version 2
    };
    for (const Row& row : rows) {
        // The handle was obtained before the awareness changes, so one monitor has to report
        // different values as the loop goes on.
        sim::setDpiAwareness(row.awareness);
        UINT x = 0;
        UINT y = 0;
        EXPECT_EQ(GetDpiForMonitor(right, MDT_EFFECTIVE_DPI, &x, &y), S_OK);
        EXPECT_EQ(x, row.dpi) << row.awareness;
        EXPECT_EQ(y, row.dpi) << row.awareness;
    }

    UINT x = 0;
    UINT y = 0;
    EXPECT_EQ(GetDpiForMonitor(right, MDT_RAW_DPI, &x, &y), E_INVALIDARG) << "not modelled";
    EXPECT_EQ(GetDpiForMonitor(right, MDT_EFFECTIVE_DPI, nullptr, &y), E_INVALIDARG);
    EXPECT_EQ(GetDpiForMonitor(nullptr, MDT_EFFECTIVE_DPI, &x, &y), E_INVALIDARG);
    // The handle value is unchanged; removing its display is what turns the call from S_OK into
    // E_INVALIDARG.
    sim::resetDisplays();
    EXPECT_EQ(GetDpiForMonitor(right, MDT_EFFECTIVE_DPI, &x, &y), E_INVALIDARG)
        << "a handle of a display gone";
}

TEST(Displays, ADisplayThatTheRecordsCannotHoldIsRefused)
{
    sim::Display longName;
    // DeviceName has room for 32 characters including the terminator, so 32 letters are one too
    // many. DeviceString has 128, which 128 letters overrun in the same way.
    longName.deviceName = std::u16string(32, u'D');
    EXPECT_THROW(sim::addDisplay(longName), std::invalid_argument);
    sim::Display longMonitor;
    longMonitor.monitor = std::u16string(128, u'M');
    EXPECT_THROW(sim::addDisplay(longMonitor), std::invalid_argument);

    sim::Display fitting;
    // The longest texts that fit: 31 + 1 = 32 and 127 + 1 = 128. Reading the monitor back shows
    // that its last character is not cut off.
    fitting.deviceName = std::u16string(31, u'D');
    fitting.monitor = std::u16string(127, u'M');
    sim::addDisplay(fitting);
    DISPLAY_DEVICEW monitor = emptyDevice();
    ASSERT_TRUE(EnumDisplayDevicesW(fitting.deviceName.c_str(), 0, &monitor, 0));
    EXPECT_EQ(text(monitor.DeviceString), *fitting.monitor);
}

TEST(Displays, AResetMachineHasNoDisplay)
{
    addThreeDisplays();
    // Resetting the whole machine must drop the displays both from the simulator's own list and
    // from what the Windows calls report.
    sim::reset();
    EXPECT_TRUE(sim::displays().empty());
    DISPLAY_DEVICEW adapter = emptyDevice();
    EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 0, &adapter, 0));
    EXPECT_EQ(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTONULL), nullptr);
}

} // namespace
} // namespace Vonari

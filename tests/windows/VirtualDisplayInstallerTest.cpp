/*
 * Runs the install, repair, uninstall and search of the virtual display device against a simulated
 * device tree and driver store. The larger tests are tables: a row sets up devices and perhaps one
 * failing system call, then the function runs, and its result, its printed lines and what remains
 * in the tree or store are compared. Where a test resets the machine for a row, the reset comes
 * before the row's setup, so that devices and failures from one row do not reach the next.
 * Failures are armed by the name of the call, some of them for its second use.
 */
#include "windows/VirtualDisplayInstaller.h"

#include "support/DriverPackageFile.h"
#include "support/LogCapture.h"

#include <windows.h>
#include <setupapi.h>
#include <sim/DeviceTree.h>
#include <sim/DriverStore.h>
#include <sim/Machine.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Vonari {
namespace {

using namespace std::string_literals;

// 14 units long, a length the search test counts on. The checks here compare it exactly, while
// findDisplayDevice must also accept it in another case.
constexpr char16_t kOurId[] = u"Root\\VonariIdd";

// The defaults describe a present device of the Display class; rows override them to make a
// phantom or a device of another class. The enumerator stays ROOT, even for the rows with a PCI
// instance id.
void addDisplayDevice(const char16_t* instanceId, std::vector<std::u16string> hardwareIds,
                      bool present = true, const char16_t* deviceClass = u"Display")
{
    sim::Device device;
    device.instanceId = instanceId;
    device.deviceClass = deviceClass;
    device.enumerator = u"ROOT";
    device.hardwareIds = std::move(hardwareIds);
    device.present = present;
    sim::addDevice(device);
}

// The hardware-id property of a device in the tree, written as the bytes of the units given.
void writeHardwareIdValue(const char16_t* instanceId, const std::u16string& units)
{
    // An empty list is enough, because the device is opened into it by its instance id; it must
    // already be in the tree.
    const HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    SP_DEVINFO_DATA device = {};
    // SetupAPI checks this size and refuses the structure when it is not set.
    device.cbSize = sizeof(device);
    EXPECT_TRUE(SetupDiOpenDeviceInfoW(set, instanceId, nullptr, 0, &device));
    // The size covers just the units given, so no terminating zeros are added: the 14 units of
    // kOurId become 28 bytes. This is how a test stores a value that a well-formed multi-string
    // would not have.
    EXPECT_TRUE(SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID,
                                                  reinterpret_cast<const BYTE*>(units.data()),
                                                  DWORD(units.size() * sizeof(char16_t))));
    SetupDiDestroyDeviceInfoList(set);
}

// The devices that carry our hardware id, of any class, present or not.
std::vector<sim::Device> ourDevices()
{
    std::vector<sim::Device> ours;
    for (const sim::Device& device : sim::devices()) {
        // The emptiness check comes first because front() on an empty list is undefined, and some
        // rows add devices without ids.
        if (!device.hardwareIds.empty() && device.hardwareIds.front() == kOurId)
            ours.push_back(device);
    }
    return ours;
}

class VirtualDisplayInstaller : public testing::Test
{
protected:
    // Without a usable package file the test body is skipped, rather than failing later for a
    // reason that has nothing to do with the installer.
    void SetUp() override { ASSERT_TRUE(packageFile.valid()); }

    // Must stay declared before package, which is initialized from its path.
    const DriverPackageFile packageFile{QStringLiteral("VonariIdd.inf")};
    const WideString package = packageFile.path();
    // Captures for the length of the test; the table tests that compare lines row by row open a
    // capture of their own inside the loop.
    LogCapture console;
};

struct InstallRun
{
    const char* name;
    std::function<void()> setUp; // devices and failures
    // False passes an empty path: the device is still created or found, but no driver is installed
    // and no driver line is printed.
    bool withPath;
    bool result;
    std::string out;
    std::string err;
};

TEST_F(VirtualDisplayInstaller, InstallCreatesTheDeviceWhenMissingAndUpdatesItsDriver)
{
    const auto present = [] { addDisplayDevice(u"ROOT\\DISPLAY\\0000", {kOurId}); };
    // Only ERROR_NO_SUCH_DEVINST from the update counts as success, with the driver reported as
    // staged; the other errors make the install fail. Codes are printed as unsigned decimals:
    // ERROR_INVALID_CLASS is 0xE0000206, hence 3758096902, which would come out negative if it
    // were printed as a signed number.
    const InstallRun runs[] = {
        {"created and installed", [] {}, true, true, "virtual display driver installed\n", ""},
        {"created without a package", [] {}, false, true, "", ""},
        {"present and installed", present, true, true,
         "virtual display device already present\nvirtual display driver installed\n", ""},
        {"present without a package", present, false, true,
         "virtual display device already present\n", ""},
        {"staged for no device",
         [] { sim::failNext("UpdateDriverForPlugAndPlayDevicesW", ERROR_NO_SUCH_DEVINST); },
         true, true, "virtual display driver staged; the device will pick it up\n", ""},
        {"the update fails otherwise",
         [] { sim::failNext("UpdateDriverForPlugAndPlayDevicesW", ERROR_ACCESS_DENIED); }, true,
         false, "", "cannot install the virtual display driver: 5\n"},
        {"the update fails with a device error",
         [] { sim::failNext("UpdateDriverForPlugAndPlayDevicesW", ERROR_INVALID_CLASS); }, true,
         false, "", "cannot install the virtual display driver: 3758096902\n"},
    };
    for (const InstallRun& run : runs) {
        SCOPED_TRACE(run.name);
        sim::reset();
        LogCapture lines;
        // Has to follow the reset, which would otherwise wipe out the device or the failure set up
        // here.
        run.setUp();
        EXPECT_EQ(installVirtualDisplayDriver(run.withPath ? package : WideString()), run.result);
        EXPECT_EQ(lines.output(), run.out);
        EXPECT_EQ(lines.errors(), run.err);
        const std::vector<sim::Device> ours = ourDevices();
        // Holds for the failing rows too: a failed driver update does not take back the device.
        // The check is fatal because the lines below read the first element.
        ASSERT_EQ(ours.size(), 1u);
        EXPECT_TRUE(ours[0].present);
        EXPECT_EQ(ours[0].deviceClass, u"Display");
        EXPECT_EQ(ours[0].hardwareIds, std::vector<std::u16string>{kOurId});
        // Derived from the expected output, so the table needs no further column. It is true for
        // the two rows with a package and no failure; the staged row ends in "pick it up" and so
        // expects no service and an empty store.
        const bool installed = run.out.ends_with("driver installed\n");
        EXPECT_EQ(ours[0].service, installed ? u"VonariIdd" : u"");
        EXPECT_EQ(sim::driverStore().size(), installed ? 1u : 0u);
    }
}

TEST_F(VirtualDisplayInstaller, ASecondInstallFindsTheDeviceItMadeAndInstallsAgain)
{
    ASSERT_TRUE(installVirtualDisplayDriver(package));
    ASSERT_TRUE(installVirtualDisplayDriver(package));
    // Only the second run says the device is already present: the first one made it, and the
    // second must find it by its hardware id instead of adding another.
    EXPECT_EQ(console.output(), "virtual display driver installed\n"
                                "virtual display device already present\n"
                                "virtual display driver installed\n");
    const std::vector<sim::Device> ours = ourDevices();
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(ours[0].instanceId, u"ROOT\\DISPLAY\\0000");
    EXPECT_EQ(ours[0].enumerator, u"ROOT");
}

// Each step of creating the device, failing, ends the install with its line; the half-made
// device goes with its information set.
TEST_F(VirtualDisplayInstaller, EachCreationStepFailsWithItsLineAndLeavesNoDevice)
{
    // ERROR_GEN_FAILURE is 31, the number that ends each line; the text before it tells which step
    // failed.
    const struct
    {
        const char* call;
        const char* line;
    } steps[] = {
        {"SetupDiCreateDeviceInfoList", "cannot create a device info list: 31\n"},
        {"SetupDiClassNameFromGuidW", "cannot name the display device class: 31\n"},
        {"SetupDiCreateDeviceInfoW", "cannot create the virtual display device: 31\n"},
        {"SetupDiSetDeviceRegistryPropertyW", "cannot set the hardware id: 31\n"},
        {"SetupDiCallClassInstaller", "cannot register the virtual display device: 31\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.call);
        LogCapture lines;
        // There is no reset between rows. That works because a failed install leaves no device: if
        // one stayed behind, the next install would find it and skip the creation step under test.
        sim::failNext(step.call, ERROR_GEN_FAILURE);
        EXPECT_FALSE(installVirtualDisplayDriver(package));
        EXPECT_EQ(lines.output(), "");
        EXPECT_EQ(lines.errors(), step.line);
        EXPECT_TRUE(sim::devices().empty());
        // A package path was given, so an empty store shows that the install stopped before it
        // reached the driver.
        EXPECT_TRUE(sim::driverStore().empty());
    }
}

TEST_F(VirtualDisplayInstaller, RepairRestartsThePresentDeviceOnce)
{
    const auto present = [] { addDisplayDevice(u"ROOT\\DISPLAY\\0003", {kOurId}); };
    // Builds a row's setup: the device is added, then the nth call of the named function is made
    // to fail. Passing 2 lets the first call through, so that the search still finds the device
    // and the failure hits the call after it.
    const auto failing = [present](const char* call, unsigned nth = 1) {
        return [present, call, nth] {
            present();
            sim::failNext(call, ERROR_GEN_FAILURE, nth);
        };
    };
    const struct
    {
        const char* name;
        std::function<void()> setUp;
        bool result;
        std::string out;
        std::string err;
        // Read from the device itself, so a row that only prints the right line without restarting
        // the device would fail.
        unsigned restarts;
    } runs[] = {
        {"no device", [] {}, false, "", "there is no virtual display device to restart\n", 0},
        {"a phantom only",
         [] { addDisplayDevice(u"ROOT\\DISPLAY\\0003", {kOurId}, false); }, false, "",
         "there is no virtual display device to restart\n", 0},
        {"restarted", present, true, "virtual display device restarted\n", "", 1},
        // The first list is the search's.
        {"the list fails", failing("SetupDiGetClassDevsW", 2), false, "", "", 0},
        {"the device does not open", failing("SetupDiOpenDeviceInfoW"), false, "", "", 0},
        {"the parameters fail", failing("SetupDiSetClassInstallParamsW"), false, "",
         "cannot prepare the virtual display restart: 31\n", 0},
        {"the restart fails", failing("SetupDiCallClassInstaller"), false, "",
         "cannot restart the virtual display device: 31\n", 0},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        sim::reset();
        LogCapture lines;
        run.setUp();
        EXPECT_EQ(repairVirtualDisplay(), run.result);
        EXPECT_EQ(lines.output(), run.out);
        EXPECT_EQ(lines.errors(), run.err);
        const std::vector<sim::Device> ours = ourDevices();
        // The phantom is in this list too, since ourDevices includes devices that are not present,
        // so it is checked for not having been restarted. Only the row without a device falls back
        // to 0.
        EXPECT_EQ(ours.empty() ? 0u : ours[0].restarts, run.restarts);
    }
}

TEST_F(VirtualDisplayInstaller, UninstallRemovesTheDeviceAndThePackageItWasGiven)
{
    const auto present = [] { addDisplayDevice(u"ROOT\\DISPLAY\\0001", {kOurId}); };
    // As in the repair test, but with the error chosen by the row, because the package removal is
    // refused with ERROR_ACCESS_DENIED, printed as 5.
    const auto failing = [present](const char* call, DWORD error, unsigned nth = 1) {
        return [present, call, error, nth] {
            present();
            sim::failNext(call, error, nth);
        };
    };
    // The two removals are judged apart. When the device cannot be opened or removed, the package
    // still goes but the result is false; when the package cannot be removed, the device is
    // already gone. Only a failed list leaves both. Having no device to remove counts as success.
    const struct
    {
        const char* name;
        std::function<void()> setUp;
        bool withPath;
        bool result;
        std::string err;
        bool deviceLeft;
        // A package is staged for each row, so it is also left when no path was given: uninstall
        // removes the package it is told about and does not look for one.
        bool packageLeft;
    } runs[] = {
        {"nothing there, no path", [] {}, false, true, "", false, true},
        {"nothing there, a package", [] {}, true, true, "", false, false},
        {"the device, no path", present, false, true, "", false, true},
        {"the device and a package", present, true, true, "", false, false},
        // Without the list nothing more is tried.
        {"the list fails", failing("SetupDiGetClassDevsW", ERROR_GEN_FAILURE, 2), true, false,
         "", true, true},
        {"the device does not open", failing("SetupDiOpenDeviceInfoW", ERROR_GEN_FAILURE),
         true, false, "", true, false},
        {"the removal fails", failing("SetupDiCallClassInstaller", ERROR_GEN_FAILURE), true,
         false, "cannot remove the virtual display device: 31\n", true, false},
        {"the package removal fails", failing("DiUninstallDriverW", ERROR_ACCESS_DENIED), true,
         false, "cannot remove the virtual display driver package: 5\n", false, true},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        sim::reset();
        // A package to remove, staged before the device exists so that it binds to nothing.
        ASSERT_TRUE(SetupCopyOEMInfW(package.c_str(), nullptr, SPOST_PATH, 0, nullptr, 0,
                                     nullptr, nullptr));
        LogCapture lines;
        run.setUp();
        EXPECT_EQ(uninstallVirtualDisplayDriver(run.withPath ? package : WideString()),
                  run.result);
        // Uninstall prints nothing on success, so the rows carry no column for normal output.
        EXPECT_EQ(lines.output(), "");
        EXPECT_EQ(lines.errors(), run.err);
        EXPECT_EQ(ourDevices().size(), run.deviceLeft ? 1u : 0u);
        EXPECT_EQ(sim::driverStore().size(), run.packageLeft ? 1u : 0u);
    }
}

TEST_F(VirtualDisplayInstaller, OursIsThePresentDisplayDeviceWhoseFirstHardwareIdIsOurs)
{
    // 14 units of our id and 498 of filler make 512 units, or 1,024 bytes, with no terminator. The
    // text begins with our id but does not end there, so it must not match.
    const std::u16string filled = kOurId + std::u16string(512 - 14, u'x');
    // Only the first hardware id counts: a device with ours in second place is not found, while
    // one with ours first and another after it is. The oversized row does start with our id, but
    // with 600 more units the whole value is too large, and the device is passed over.
    const struct
    {
        const char* name;
        std::function<void()> setUp;
        std::optional<std::u16string> found;
    } cases[] = {
        {"none", [] {}, std::nullopt},
        {"ours in another case",
         [] { addDisplayDevice(u"ROOT\\DISPLAY\\0002", {u"ROOT\\VONARIIDD"}); },
         u"ROOT\\DISPLAY\\0002"},
        {"after another display device",
         [] {
             // Added first, so that the search has to go on past a display device that is not
             // ours.
             addDisplayDevice(u"PCI\\VEN_10DE\\1", {u"PCI\\VEN_10DE&DEV_2484"});
             addDisplayDevice(u"ROOT\\DISPLAY\\0001", {kOurId, u"Root\\Other"});
         },
         u"ROOT\\DISPLAY\\0001"},
        {"another display device only",
         [] { addDisplayDevice(u"PCI\\VEN_10DE\\1", {u"PCI\\VEN_10DE&DEV_2484", kOurId}); },
         std::nullopt},
        {"a longer id", [] { addDisplayDevice(u"ROOT\\DISPLAY\\0000", {u"Root\\VonariIdd2"}); },
         std::nullopt},
        {"not present", [] { addDisplayDevice(u"ROOT\\DISPLAY\\0000", {kOurId}, false); },
         std::nullopt},
        {"another class",
         [] { addDisplayDevice(u"ROOT\\USB\\0000", {kOurId}, true, u"USB"); }, std::nullopt},
        {"no hardware id", [] { addDisplayDevice(u"ROOT\\DISPLAY\\0000", {}); }, std::nullopt},
        {"a value larger than is read",
         [] { addDisplayDevice(u"ROOT\\DISPLAY\\0000", {kOurId, std::u16string(600, u'y')}); },
         std::nullopt},
        // The value's first string ends where its bytes do.
        {"ours without a terminator",
         [] {
             // Added without ids, so that the raw value written next is the only one the device
             // has.
             addDisplayDevice(u"ROOT\\DISPLAY\\0000", {});
             writeHardwareIdValue(u"ROOT\\DISPLAY\\0000", kOurId);
         },
         u"ROOT\\DISPLAY\\0000"},
        {"1,024 bytes without a terminator",
         [&filled] {
             // Captured by reference, which is fine because filled is declared before the table
             // and outlives it.
             addDisplayDevice(u"ROOT\\DISPLAY\\0000", {});
             writeHardwareIdValue(u"ROOT\\DISPLAY\\0000", filled);
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        c.setUp();
        // New for each row, so an id found earlier cannot pass for this row's answer.
        WideString instanceId;
        const bool found = findDisplayDevice(instanceId);
        EXPECT_EQ(found, c.found.has_value());
        // A mismatch has already been reported above; this keeps the empty optional from being
        // dereferenced.
        if (found && c.found) {
            EXPECT_EQ(instanceId, *c.found);
        }
    }
    // The search itself is silent, whether or not it finds a device; the messages about a present
    // or missing device belong to install and repair.
    EXPECT_TRUE(console.output().empty());
    EXPECT_TRUE(console.errors().empty());
}

TEST_F(VirtualDisplayInstaller, AFailedIdReadIsNoDevice)
{
    addDisplayDevice(u"ROOT\\DISPLAY\\0000", {kOurId});
    // Applies to one call only. The first search therefore fails on a device that matches, and the
    // second, with nothing else changed, finds it, which shows that the id read was the sole
    // cause.
    sim::failNext("SetupDiGetDeviceInstanceIdW", ERROR_GEN_FAILURE);
    WideString instanceId;
    EXPECT_FALSE(findDisplayDevice(instanceId));
    EXPECT_TRUE(findDisplayDevice(instanceId));
}

TEST_F(VirtualDisplayInstaller, TheLastErrorIsPrintedAfterTheMessage)
{
    // Set right before the print, since another system call in between could replace the thread's
    // last error. ERROR_NO_SUCH_DEVINST is 0xE000020B, printed unsigned as 3758096907.
    SetLastError(ERROR_NO_SUCH_DEVINST);
    printLastError("cannot do it");
    EXPECT_EQ(console.errors(), "cannot do it: 3758096907\n");
}

} // namespace
} // namespace Vonari

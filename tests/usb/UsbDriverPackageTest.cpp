/*
 * Installs, removes and finds the USB driver package, with real files in a temporary folder and a
 * simulated driver store, device tree and newdev.dll. The fixture lays out a program folder and
 * points the simulated program path at it, which is where the package is looked for when no path
 * is given. The table tests run many cases in one body: each case calls SetUp() again to restore
 * the files and the program path, and ends with sim::reset() so that stored packages and tablets
 * do not reach the next one.
 */
#include "usb/UsbDriverPackage.h"

#include "base/DriverStore.h"
#include "usb/UsbLogCapture.h"

#include <windows.h>
#include <newdev.h>
#include <setupapi.h>
#include <sim/DeviceTree.h>
#include <sim/DriverStore.h>
#include <sim/Machine.h>
#include <sim/Modules.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

namespace fs = std::filesystem;

// Widens byte by byte, which is right for ASCII text only.
WideString wide(const std::string& text)
{
    return WideString(text.begin(), text.end());
}

// A program folder with the package in its "driver" folder, the simulated program in it.
class DriverPackage : public testing::Test
{
public:
    // Runs once per case in the table tests, so it has to be repeatable: existing folders are no
    // error, and the file is written anew after a case has deleted it.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        fs::create_directories(root() / "driver");
        std::ofstream(root() / "driver" / "VonariAoa.inf") << "[Version]\n";
        sim::setProgramPath(wide((root() / "VonariServer.exe").string()));
    }

    // Public like the rest, because the uninstall cases reach it through a DriverPackage&, which a
    // derived test class may not do with protected members.
    fs::path root() const { return fs::path(folder.path().toStdString()); }
    // Joined by hand with backslashes, because the search result is compared with it as text, not
    // as a path.
    WideString packagePath() const
    {
        return wide(root().string()) + u"\\driver\\VonariAoa.inf";
    }

    // Static, so that the case lambdas can call it without capturing the fixture.
    static void addTablet(const char16_t* instanceId, const char16_t* hardwareId)
    {
        sim::Device tablet;
        tablet.instanceId = instanceId;
        tablet.hardwareIds = {hardwareId};
        sim::addDevice(tablet);
    }

    QTemporaryDir folder;
    const UsbLogLevelScope level{1};
};

constexpr char kStaged[] = "[usb] USB driver package staged\n";
constexpr char kWillBind[] = "[usb] USB driver staged; it will bind when the KV-4 is connected "
                             "and the Glance app is open\n";

struct InstallCase
{
    const char* name;
    // An empty result leaves the search for the package to the code under test.
    std::function<WideString(const fs::path& root)> setUp; // the path argument
    bool result;
    std::string out;
    std::string err;
    // Packages in the driver store after the run.
    size_t stored;
};

TEST_F(DriverPackage, InstallPrintsItsLinesAndResult)
{
    const InstallCase cases[] = {
        {"beside the program, no tablet", [](const fs::path&) { return WideString(); }, true,
         std::string(kStaged) + kWillBind, "", 1},
        {"beside the program, a tablet",
         [](const fs::path&) {
             addTablet(u"USB\\VID_18D1&PID_2D01&MI_00\\1", u"USB\\VID_18D1&PID_2D01&MI_00");
             return WideString();
         },
         true, std::string(kStaged) + "[usb] USB driver bound to the connected KV-4\n", "", 1},
        {"no package found",
         [](const fs::path& root) {
             fs::remove_all(root / "driver");
             return WideString();
         },
         false, "",
         "[usb] error: no USB driver package in this build (driver\\VonariAoa.inf is missing)\n", 0},
        {"a folder", [](const fs::path& root) { return wide((root / "driver").string()); },
         false, "", "[usb] error: no USB driver package at the given path\n", 0},
        {"staging fails",
         [](const fs::path&) {
             sim::failNext("SetupCopyOEMInfW", ERROR_ACCESS_DENIED);
             return WideString();
         },
         false, "", "[usb] error: cannot stage the USB driver package: 5\n", 0},
        // Binding stages the package itself.
        {"staging answers that it is there",
         [](const fs::path&) {
             // ERROR_FILE_EXISTS counts as staged, so the usual line is printed and the install
             // goes on.
             sim::failNext("SetupCopyOEMInfW", ERROR_FILE_EXISTS);
             return WideString();
         },
         true, std::string(kStaged) + kWillBind, "", 1},
        {"one id fails otherwise",
         [](const fs::path&) {
             // Binding makes one try per hardware id. The 2 fails the second try with 31, which is
             // only a warning: the tablet's id is the last of the four and is still bound.
             addTablet(u"USB\\VID_18D1&PID_2D03&MI_00\\1", u"USB\\VID_18D1&PID_2D03&MI_00");
             sim::failNext("UpdateDriverForPlugAndPlayDevicesW", ERROR_GEN_FAILURE, 2);
             return WideString();
         },
         true,
         std::string(kStaged) + "[usb] warning: cannot bind the USB driver to a device: 31\n" +
             "[usb] USB driver bound to the connected KV-4\n",
         "", 1},
    };
    for (const InstallCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const WideString path = c.setUp(root());
        // Starting from the opposite value makes the check below fail if the call never assigns a
        // result.
        bool result = !c.result;
        const CapturedStreams streams = captureStreams([&] { result = installUsbDriver(path); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(streams.out, c.out);
        EXPECT_EQ(streams.err, c.err);
        EXPECT_EQ(sim::driverStore().size(), c.stored);
        sim::reset();
    }
}

TEST_F(DriverPackage, APackageAlreadyInTheStoreIsBoundAsUsual)
{
    ASSERT_TRUE(stageDriverPackage(packagePath()));
    addTablet(u"USB\\VID_18D1&PID_2D00\\1", u"USB\\VID_18D1&PID_2D00");
    const CapturedStreams streams = captureStreams([&] { EXPECT_TRUE(installUsbDriver({})); });
    EXPECT_EQ(streams.out, std::string(kStaged) + "[usb] USB driver bound to the connected KV-4\n");
    // Staging the same package twice leaves one entry under its first published name.
    ASSERT_EQ(sim::driverStore().size(), 1u);
    EXPECT_EQ(sim::driverStore()[0].publishedName, u"oem1.inf");
}

struct UninstallCase
{
    const char* name;
    // Gets the fixture itself, since some cases need both the folder and the package path.
    std::function<WideString(DriverPackage&)> setUp;
    bool result;
    std::string err;
    size_t stored;
};

TEST_F(DriverPackage, UninstallPrintsOnlyItsFailure)
{
    const UninstallCase cases[] = {
        {"no package and no path",
         [](DriverPackage& t) {
             // With neither a path nor a package there is nothing to remove, which is a success.
             fs::remove_all(t.root() / "driver");
             return WideString();
         },
         true, "", 0},
        {"not in the store", [](DriverPackage&) { return WideString(); }, true, "", 0},
        {"in the store",
         [](DriverPackage& t) {
             stageDriverPackage(t.packagePath());
             return WideString();
         },
         true, "", 0},
        {"another error",
         [](DriverPackage& t) {
             stageDriverPackage(t.packagePath());
             // Access denied is final: the package stays in the store, hence one stored package
             // after the run.
             sim::failNext("DiUninstallDriverW", ERROR_ACCESS_DENIED);
             return t.packagePath();
         },
         false, "[usb] error: cannot remove the USB driver package: 5\n", 1},
    };
    for (const UninstallCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const WideString path = c.setUp(*this);
        bool result = !c.result;
        const CapturedStreams streams =
            captureStreams([&] { result = uninstallUsbDriver(path); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(streams.out, "");
        EXPECT_EQ(streams.err, c.err);
        EXPECT_EQ(sim::driverStore().size(), c.stored);
        sim::reset();
    }
}

TEST_F(DriverPackage, RemovalTakesDiUninstallDriverOrElseThePublishedName)
{
    // Three states of the system: the function is there, newdev.dll lacks it, or the whole module
    // is gone. In the last two the package is removed by its published name.
    const std::function<void()> newdevStates[] = {
        [] {},
        [] { sim::removeExport(u"newdev.dll", "DiUninstallDriverW"); },
        [] { sim::removeModule(u"newdev.dll"); },
    };
    for (size_t i = 0; i < std::size(newdevStates); ++i) {
        SCOPED_TRACE(i);
        SetUp();
        ASSERT_TRUE(stageDriverPackage(packagePath()));
        // Comes before the lookup is created, because a lookup searches only once; each round
        // needs a new one for the same reason.
        newdevStates[i]();
        DriverUninstallLookup lookup;
        // A start value no case expects, which shows that error is also written on success.
        uint32_t error = 99;
        EXPECT_TRUE(uninstallDriverPackage(lookup, packagePath(), error));
        EXPECT_EQ(error, 0u);
        EXPECT_TRUE(sim::driverStore().empty());
        EXPECT_EQ(lookup.function() != nullptr, i == 0);
        sim::reset();
    }
}

TEST_F(DriverPackage, NothingToRemoveCountsAsSuccessAndOtherCodesAreKept)
{
    const struct
    {
        DWORD injected;
        bool result;
        uint32_t error;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, true, 0},
        {ERROR_NOT_FOUND, true, 0},
        {ERROR_NO_SUCH_DEVINST, true, 0},
        {ERROR_ACCESS_DENIED, false, ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.injected);
        for (const bool withNewdev : {true, false}) {
            SetUp();
            ASSERT_TRUE(stageDriverPackage(packagePath()));
            if (!withNewdev)
                sim::removeModule(u"newdev.dll");
            // The failure has to hit the function that will really be called: DiUninstallDriverW
            // with newdev.dll, SetupUninstallOEMInfW without it.
            sim::failNext(withNewdev ? "DiUninstallDriverW" : "SetupUninstallOEMInfW",
                          c.injected);
            DriverUninstallLookup lookup;
            uint32_t error = 99;
            EXPECT_EQ(uninstallDriverPackage(lookup, packagePath(), error), c.result);
            // The three codes for "not there" are turned into 0, while access denied comes through
            // as 5.
            EXPECT_EQ(error, c.error);
            sim::reset();
        }
    }
}

TEST_F(DriverPackage, TheProgramFolderIsCutAtItsLastSeparator)
{
    // 303 characters, 320 with the program name, which is more than the 260 of MAX_PATH, so a
    // buffer of that fixed size would cut the path.
    const WideString longFolder = u"C:\\" + WideString(300, u'a');
    const struct
    {
        WideString program;
        WideString folder;
    } cases[] = {
        {longFolder + u"\\VonariServer.exe", longFolder},
        {u"C:/Program Files/Vonari/VonariServer.exe", u"C:/Program Files/Vonari"},
        {u"C:\\Vonari/bin\\VonariServer.exe", u"C:\\Vonari/bin"},
        {u"VonariServer.exe", u""},
    };
    for (const auto& c : cases) {
        sim::setProgramPath(c.program);
        EXPECT_EQ(exeDirectory(), c.folder);
    }
    // A failed query gives an empty folder.
    sim::failNext("GetModuleFileNameW", ERROR_ACCESS_DENIED);
    EXPECT_EQ(exeDirectory(), u"");
}

TEST_F(DriverPackage, ThePackageIsSearchedInItsPlacesInOrder)
{
    EXPECT_EQ(findUsbDriverInf(), packagePath());
    fs::remove_all(root() / "driver");
    fs::create_directories(root() / "VonariAoa.inf"); // a folder is no package
    EXPECT_EQ(findUsbDriverInf(), u"");
    fs::remove_all(root() / "VonariAoa.inf");
    // The program now sits in "bin" beside the "driver" folder, so the package is found one level
    // up. The ".." stays in the result as it is.
    const fs::path sibling = root() / "bin";
    fs::create_directories(sibling);
    fs::create_directories(root() / "driver" / "VonariAoa");
    std::ofstream(root() / "driver" / "VonariAoa" / "VonariAoa.inf") << "[Version]\n";
    sim::setProgramPath(wide((sibling / "VonariServer.exe").string()));
    EXPECT_EQ(findUsbDriverInf(),
              wide(sibling.string()) + u"\\..\\driver\\VonariAoa\\VonariAoa.inf");
}

TEST_F(DriverPackage, TheOneTimeLookupsHoldAcrossThreads)
{
    DriverUninstallLookup lookup;
    constexpr int kThreads = 8;
    std::vector<DiUninstallDriverFunction> found(kThreads);
    std::vector<const std::vector<WideString>*> ids(kThreads);
    {
        // The inner scope joins the threads before the results are read. Each thread writes only
        // its own slot of vectors sized beforehand, so no lock is needed.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                found[i] = lookup.function();
                ids[i] = &accessoryHardwareIds();
            });
    }
    EXPECT_EQ(sim::loadCount(u"newdev.dll"), 1u);
    EXPECT_EQ(std::set(found.begin(), found.end()).size(), 1u);
    // Eight null pointers would also make a set of one, so this check is needed too.
    EXPECT_NE(found[0], nullptr);
    // Compares addresses: all threads must get the same list object, not equal copies.
    EXPECT_EQ(std::set(ids.begin(), ids.end()).size(), 1u);
    const std::vector<WideString> expected = {
        u"USB\\VID_18D1&PID_2D00",
        u"USB\\VID_18D1&PID_2D01&MI_00",
        u"USB\\VID_18D1&PID_2D02&MI_00",
        u"USB\\VID_18D1&PID_2D03&MI_00",
    };
    EXPECT_EQ(*ids[0], expected);
}

} // namespace
} // namespace Vonari

/*
 * Checks how the program tells which driver package it ships and which driver is installed. The
 * package is a real INF file in a temporary folder, found through the program path that the
 * simulated machine reports. The installed side is a simulated device whose driver name leads to a
 * registry key with a date and a version. Both sides give a DriverStamp, and the staleness test
 * sets one against the other. The simulated machine is shared state, so rows that change files or
 * devices first clear what the row before left.
 */
#include "common/DriverProbes.h"

#include "windows/PlatformMachine.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sim/DeviceTree.h>
#include <sim/Machine.h>
#include <sim/Modules.h>
#include <sim/Registry.h>
#include <winerror.h>
#include <winreg.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

// The probes of the virtual display driver: the package shipped beside the program, the driver
// installed on the simulated machine, and whether the one is newer than the other.

namespace Vonari {
namespace {

// Packs the parts into 16 bits each, the first one on top: version(1, 4, 0, 2) is
// 0x0001000400000002. Nothing is masked, so a part above 65535 would spill into its neighbour.
constexpr uint64_t version(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
    return a << 48 | b << 32 | c << 16 | d;
}

constexpr char kShippedInf[] = "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Display\r\n"
                               "DriverVer = 08/01/2026,1.4.0.2\r\n";

constexpr char16_t kDeviceId[] = u"ROOT\\DISPLAY\\0000";
constexpr char16_t kInterfacePath[] = u"\\\\?\\ROOT#DISPLAY#0000#{c6a7f9b4}";
// The tail of kDriverKey. The two must stay alike, since the node holds only this name while the
// date and version lie under the key.
constexpr char16_t kDriverName[] = u"{4d36e968-e325-11ce-bfc1-08002be10318}\\0001";
constexpr char16_t kDriverKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0001";

WideString wide(const QString& text)
{
    const std::u16string units = text.toStdU16String();
    return WideString(units.begin(), units.end());
}

// The program in a folder of the test's own, with the package's folder beside it.
class DriverProbesTest : public testing::Test
{
protected:
    // The driver folder is made here because opening a file for writing does not create its
    // folder, and ship would fail. No program file is written; only its path counts.
    DriverProbesTest()
    {
        QDir(folder.path()).mkpath(QStringLiteral("driver"));
        sim::setProgramPath(wide(folder.filePath(QStringLiteral("Vonari.exe"))));
    }

    // Replaces any earlier INF. The file is closed when this returns, so the probe reads all the
    // bytes. A failed open ends only this helper; the calling test runs on.
    void ship(const QByteArray& inf)
    {
        QFile file(folder.filePath(QStringLiteral("driver/VonariIdd.inf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(inf);
    }

    QTemporaryDir folder;
};

// Compares field by field, because operator== takes two stamps that differ only in valid as equal.
void expectStamp(const DriverStamp& stamp, const DriverStamp& expected)
{
    EXPECT_EQ(stamp.valid, expected.valid);
    EXPECT_EQ(stamp.year, expected.year);
    EXPECT_EQ(stamp.month, expected.month);
    EXPECT_EQ(stamp.day, expected.day);
    EXPECT_EQ(stamp.version, expected.version);
}

// The first line that starts with DriverVer, blanks aside, and has both an = and a comma decides.
// If its date does not read, the search stops there, even with a good line further down. The
// version is laxer: with nothing after the comma it is 0 and the stamp is still valid.
TEST_F(DriverProbesTest, TheShippedStampIsTheFirstVersionLineOfThePackage)
{
    const DriverStamp shipped{2026, 8, 1, version(1, 4, 0, 2), true};
    // An expected {} asks for zeros as well as for valid being false, so a half-read date must not
    // show. The UTF-16 row is a two-byte mark and 32 units of two bytes each, without the
    // terminating null.
    const struct
    {
        const char* what;
        std::optional<QByteArray> inf; // none: no package
        DriverStamp expected;
    } cases[] = {
        {"a package as built", kShippedInf, shipped},
        {"blanks around", "DriverVer = 08/01/2026,1.4.0.2\n", shipped},
        {"no blanks and a comment", "DriverVer=08/01/2026, 1.4.0.2 ; comment\n", shipped},
        {"tabs", "\tDriverVer\t=\t08/01/2026\t,\t1.4.0.2\t\n", shipped},
        {"blanks inside the date", "DriverVer = 08/ 01 /2026 ,1.4.0.2\n", shipped},
        {"a carriage return and no line feed", "DriverVer=08/01/2026,1.4.0.2\r", shipped},
        {"a comment line first",
         "; DriverVer = 07/01/2025,1.0.0.0\n\nDriverVer = 08/01/2026,1.4.0.2\n", shipped},
        {"a comment before the word", "x ; DriverVer=01/01/2020,1.0\nDriverVer=08/01/2026,1.4.0.2\n",
         shipped},
        {"an = but no , first", "DriverVer = 07/01/2025\nDriverVer = 08/01/2026,1.4.0.2\n", shipped},
        {"no = after the word first", "DriverVer 07/01/2025,1.0\nDriverVer=08/01/2026,1.4.0.2\n",
         shipped},
        {"short lines", "DriverVer\nDrv=1,2\n\n", {}},
        {"the word in another case", "driverver = 08/01/2026,1.4.0.2\n", {}},
        {"a bad first date ends the search",
         "DriverVer = 2026-08-xx,1.4.0.2\nDriverVer = 08/01/2026,1.4.0.2\n", {}},
        {"no version line", "[Version]\nClass=Display\n", {}},
        {"an empty file", "", {}},
        {"a two-part version", "DriverVer=09/15/2026,1.2\n", {2026, 9, 15, version(1, 2, 0, 0), true}},
        {"an empty version", "DriverVer=09/15/2026,\n", {2026, 9, 15, 0, true}},
        {"UTF-16",
         QByteArray("\xff\xfe", 2)
             + QByteArray(reinterpret_cast<const char*>(u"DriverVer = 08/01/2026,1.4.0.2\r\n"),
                          32 * 2),
         {}},
        {"no package", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder lives through all rows, so the last row's INF must go, or the row without a
        // package would find it.
        QFile::remove(folder.filePath(QStringLiteral("driver/VonariIdd.inf")));
        if (c.inf)
            ship(*c.inf);
        expectStamp(shippedDriverStamp(), c.expected);
        // A package whose version line does not read counts as not packaged, even though the file
        // exists.
        EXPECT_EQ(displayDriverIsPackaged(), c.expected.valid);
    }
}

TEST_F(DriverProbesTest, ThePackageLiesInTheDriverFolderBesideTheProgram)
{
    const WideString longFolder = u"C:\\" + WideString(300, u'a');
    const struct
    {
        WideString program;
        WideString package;
    } cases[] = {
        {u"C:\\Program Files\\Brevane\\Vonari.exe", u"C:\\Program Files\\Brevane\\driver\\VonariIdd.inf"},
        {u"/opt/brevane/Vonari", u"/opt/brevane/driver/VonariIdd.inf"},
        {u"C:\\Brevane/bin/Vonari.exe", u"C:\\Brevane/bin/driver/VonariIdd.inf"},
        {u"C:/Brevane\\bin\\Vonari.exe", u"C:/Brevane\\bin\\driver\\VonariIdd.inf"},
        {u"C:\\Vonari.exe", u"C:\\driver\\VonariIdd.inf"},
        {u"Vonari.exe", u"driver\\VonariIdd.inf"},
        {longFolder + u"\\Vonari.exe", longFolder + u"\\driver\\VonariIdd.inf"},
    };
    // What follows the last separator, of either kind, is replaced, and that separator is used
    // again: C:\Brevane/bin/Vonari.exe gives bin/driver/VonariIdd.inf. Without a separator the
    // result is relative, with a backslash.
    for (const auto& c : cases)
        EXPECT_EQ(driverPackagePath(c.program), c.package);
}

TEST_F(DriverProbesTest, AProgramPathThatFillsTheBufferShipsNothing)
{
    ship(kShippedInf);
    const WideString folderPath = wide(folder.path()) + u"/";
    // 259 characters and the null just fill a buffer of 260. From 260 characters on the path no
    // longer fits, and the package counts as absent although it is there.
    for (const size_t length : {size_t(259), size_t(260), size_t(300)}) {
        SCOPED_TRACE(length);
        // Leaves at least one V for the name and keeps the unsigned subtraction below from
        // wrapping.
        ASSERT_LT(folderPath.size() + 4, length);
        sim::setProgramPath(folderPath + WideString(length - folderPath.size() - 4, u'V') + u".exe");
        EXPECT_EQ(displayDriverIsPackaged(), length < 260);
    }
    sim::setProgramPath(wide(folder.filePath(QStringLiteral("Vonari.exe"))));
    EXPECT_TRUE(displayDriverIsPackaged());
    sim::failNext("GetModuleFileNameW", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(displayDriverIsPackaged());
}

// A simulated machine: the driver's device and what its driver key holds.
struct Machine
{
    const char* name;
    bool interface = true;
    const char16_t* driver = kDriverName; // the node's CM_DRP_DRIVER; empty: none
    bool classKey = true;
    const char16_t* date = u"8-1-2026";   // nullptr: the value is missing
    const char16_t* version = u"1.4.0.1"; // nullptr: the value is missing
    const char* failing = nullptr;        // a call that fails
    bool shipped = true;
    bool stale = false;
};

TEST_F(DriverProbesTest, TheInstalledDriverIsStaleWhenTheShippedOneIsNewer)
{
    const Machine machines[] = {
        {.name = "an older version on the same date", .stale = true},
        {.name = "the same date and version", .version = u"1.4.0.2"},
        {.name = "a newer version on the same date", .version = u"1.4.0.3"},
        {.name = "an earlier day with a higher version", .date = u"7-31-2026", .version = u"9.0.0.0",
         .stale = true},
        {.name = "an earlier year", .date = u"12-31-2025", .stale = true},
        {.name = "a later day with a lower version", .date = u"8-2-2026", .version = u"1.0.0.0"},
        {.name = "a later month", .date = u"9/1/2026", .version = u"1.0"},
        {.name = "a short version", .version = u"1.4", .stale = true},
        {.name = "a date that does not read", .date = u"yesterday"},
        {.name = "no interface", .interface = false},
        {.name = "the interface list fails", .failing = "CM_Get_Device_Interface_List_SizeW"},
        {.name = "the node is not found", .failing = "CM_Locate_DevNodeW"},
        {.name = "the driver property fails", .failing = "CM_Get_DevNode_Registry_PropertyW"},
        {.name = "no driver on the node", .driver = u""},
        {.name = "no class key", .classKey = false},
        {.name = "the key does not open", .failing = "RegOpenKeyExW"},
        {.name = "no date", .date = nullptr},
        {.name = "no version", .version = nullptr},
        {.name = "nothing shipped", .shipped = false},
    };
    for (const Machine& m : machines) {
        SCOPED_TRACE(m.name);
        // The rows share one simulated machine, so each starts from a reset, and the program path
        // is set again after it.
        sim::reset();
        sim::setProgramPath(wide(folder.filePath(QStringLiteral("Vonari.exe"))));
        QFile::remove(folder.filePath(QStringLiteral("driver/VonariIdd.inf")));
        if (m.shipped)
            ship(kShippedInf);
        if (m.interface)
            addIddDevice(kDeviceId, kInterfacePath, true, false, m.driver);
        if (m.classKey) {
            // A value the probe does not read keeps the key in being.
            sim::setRegistryString(HKEY_LOCAL_MACHINE, kDriverKey, u"ProviderName", u"Brevane");
            if (m.date != nullptr)
                sim::setRegistryString(HKEY_LOCAL_MACHINE, kDriverKey, u"DriverDate", m.date);
            if (m.version != nullptr)
                sim::setRegistryString(HKEY_LOCAL_MACHINE, kDriverKey, u"DriverVersion", m.version);
        }
        if (m.failing != nullptr)
            sim::failEvery(m.failing, ERROR_GEN_FAILURE);
        EXPECT_EQ(displayDriverIsStale(), m.stale);
        // Checked in each row, since a missing date or version shows only after the key was
        // opened.
        EXPECT_TRUE(sim::openHandles().empty()) << "the driver key is closed";
    }
}

TEST_F(DriverProbesTest, TheInstalledStampIsReadFromTheDriverKey)
{
    addIddDevice(kDeviceId, kInterfacePath, true, false, kDriverName);
    sim::setRegistryString(HKEY_LOCAL_MACHINE, kDriverKey, u"DriverDate", u"8-1-2026");
    sim::setRegistryString(HKEY_LOCAL_MACHINE, kDriverKey, u"DriverVersion", u"1.4.0.2");
    DEVINST node = 0;
    ASSERT_EQ(CM_Locate_DevNodeW(&node, const_cast<char16_t*>(kDeviceId), 0), CR_SUCCESS);
    expectStamp(installedDriverStamp(node), {2026, 8, 1, version(1, 4, 0, 2), true});

    // A value of another type, or one longer than the buffer offered, is not read.
    const struct
    {
        const char* what;
        void (*arrange)();
    } unread[] = {
        {"a number for the date",
         [] { sim::setRegistryDword(HKEY_LOCAL_MACHINE, kDriverKey, u"DriverDate", 20260801); }},
        {"a version of 63 characters",
         [] {
             // 7 + 56 characters and the null take 128 bytes, two more than the 126 offered.
             sim::setRegistryString(HKEY_LOCAL_MACHINE, kDriverKey, u"DriverVersion",
                                    u"1.4.0.2" + std::u16string(56, u'0'));
         }},
    };
    for (const auto& c : unread) {
        SCOPED_TRACE(c.what);
        // Both values are written afresh, or the number left by the first row would make the
        // second fail for the wrong reason.
        sim::setRegistryString(HKEY_LOCAL_MACHINE, kDriverKey, u"DriverDate", u"8-1-2026");
        sim::setRegistryString(HKEY_LOCAL_MACHINE, kDriverKey, u"DriverVersion", u"1.4.0.2");
        c.arrange();
        EXPECT_FALSE(installedDriverStamp(node).valid);
    }
    // 62 characters and the null fill the 126 bytes offered.
    sim::setRegistryString(HKEY_LOCAL_MACHINE, kDriverKey, u"DriverVersion",
                           u"1.4.0.2" + std::u16string(55, u' '));
    // The date is still the good one from the loop's last pass, so only the version's length is
    // tested.
    EXPECT_TRUE(installedDriverStamp(node).valid);
    EXPECT_FALSE(installedDriverStamp(node + 100).valid);
}

} // namespace
} // namespace Vonari

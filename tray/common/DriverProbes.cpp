/*
 * Reads two driver stamps and compares them: one from the INF beside the program, one from the
 * registry key of the driver bound to the virtual display device. The shipped side goes from the
 * program's path to the INF and stops at the first line that names a version; the installed side
 * goes from the device interface to its device node and on to the driver's class key. Both feed
 * their text to the same two parsers, so the stamps compare directly. A failed step yields an
 * invalid stamp, and the staleness check needs two valid ones.
 */
#include "common/DriverProbes.h"

#include "windows/IddInterface.h"

#include <QString>

#include <windows.h>
#include <cfgmgr32.h>
#include <winreg.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace Vonari {

namespace {

constexpr DWORD kProgramPathCapacity = 260; // MAX_PATH
constexpr WideChar kPackageFolder[] = W("driver");
constexpr WideChar kPackageFile[] = W("VonariIdd.inf");
constexpr WideChar kClassKeys[] = W("SYSTEM\\CurrentControlSet\\Control\\Class\\");
constexpr WideChar kDateValue[] = W("DriverDate");
constexpr WideChar kVersionValue[] = W("DriverVersion");

// Buffers one size larger than offered, zeroed, so that what is read stays terminated.
constexpr ULONG kDriverNameBytes = 512;
constexpr ULONG kDriverNameOffered = 510;
constexpr DWORD kValueBytes = 128;
constexpr DWORD kValueOffered = 126;

constexpr std::string_view kVersionWord = "DriverVer";
// The length of "DriverVer" itself, so a shorter line cannot hold the word.
constexpr size_t kShortestVersionLine = 9;

struct FileCloser
{
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct KeyCloser
{
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// One line without its line feed; false at the end of the file.
bool readLine(FILE* file, std::string& line)
{
    line.clear();
    int c = std::fgetc(file);
    // Only an end met before the first character ends the file: an empty line still returns true,
    // and so does a last line without a line feed.
    if (c == EOF)
        return false;
    for (; c != EOF && c != '\n'; c = std::fgetc(file))
        line.push_back(char(c));
    return true;
}

QString without(std::string_view text, std::string_view dropped)
{
    QString kept;
    for (const char c : text) {
        if (dropped.find(c) == std::string_view::npos)
            kept.append(QLatin1Char(c));
    }
    return kept;
}

// The stamp of the first line that names the version with a date and a version, whether its
// date reads or not; nothing for a line that does not.
std::optional<DriverStamp> versionLineStamp(std::string_view line)
{
    if (line.size() < kShortestVersionLine)
        return std::nullopt;
    const size_t word = line.find(kVersionWord);
    if (word == std::string_view::npos)
        return std::nullopt;
    const size_t comment = line.find(';');
    // A ";" before the word comments it out. Without a ";" the position is npos, the largest
    // size_t, and the test fails as it should.
    if (comment < word)
        return std::nullopt;
    const size_t equals = line.find('=', word);
    if (equals == std::string_view::npos)
        return std::nullopt;
    const size_t comma = line.find(',', equals);
    if (comma == std::string_view::npos)
        return std::nullopt;
    const std::string_view afterComma = line.substr(comma + 1);
    DriverStamp stamp;
    if (parseDriverDate(without(line.substr(equals + 1, comma - equals - 1), " \t"), stamp)) {
        stamp.version =
            parseDriverVersion(without(afterComma.substr(0, afterComma.find(';')), " \t\r"));
        stamp.valid = true;
    }
    return stamp;
}

QString registryText(const WideChar* text)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text));
}

} // namespace

WideString driverPackagePath(const WideString& programPath)
{
    const size_t cut = programPath.find_last_of(W("\\/"));
    const WideChar separator = cut == WideString::npos ? W('\\') : programPath[cut];
    WideString path = cut == WideString::npos ? WideString() : programPath.substr(0, cut + 1);
    // The folder part keeps its separator: "C:/App/tray.exe" gives "C:/App/driver/VonariIdd.inf",
    // and "tray.exe" gives "driver\VonariIdd.inf".
    return path + kPackageFolder + separator + kPackageFile;
}

DriverStamp shippedDriverStamp()
{
    WideChar program[kProgramPathCapacity] = {};
    const DWORD length = GetModuleFileNameW(nullptr, program, kProgramPathCapacity);
    // A path that does not fit is cut and reported with the full capacity as its length, so that
    // value counts as a failure too.
    if (length == 0 || length >= kProgramPathCapacity)
        return {};
    const File file(_wfopen(driverPackagePath(WideString(program, length)).c_str(), W("r")));
    if (!file)
        return {};
    std::string line;
    while (readLine(file.get(), line)) {
        if (const std::optional<DriverStamp> stamp = versionLineStamp(line))
            return *stamp;
    }
    return {};
}

DriverStamp installedDriverStamp(DEVINST device)
{
    // Receives the driver's key name relative to the Class key, which is why it can be appended to
    // kClassKeys below.
    WideChar driver[kDriverNameBytes / sizeof(WideChar)] = {};
    ULONG driverBytes = kDriverNameOffered;
    if (CM_Get_DevNode_Registry_PropertyW(device, CM_DRP_DRIVER, nullptr, driver, &driverBytes, 0)
        != CR_SUCCESS)
        return {};
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (WideString(kClassKeys) + driver).c_str(), 0, KEY_READ,
                      &opened)
        != ERROR_SUCCESS)
        return {};
    WideChar date[kValueBytes / sizeof(WideChar)] = {};
    WideChar version[kValueBytes / sizeof(WideChar)] = {};
    {
        const Key key(opened);
        // Each read gets its own size, because RegGetValueW overwrites it with the number of bytes
        // it delivered.
        DWORD dateBytes = kValueOffered;
        DWORD versionBytes = kValueOffered;
        if (RegGetValueW(key.get(), nullptr, kDateValue, RRF_RT_REG_SZ, nullptr, date, &dateBytes)
                != ERROR_SUCCESS
            || RegGetValueW(key.get(), nullptr, kVersionValue, RRF_RT_REG_SZ, nullptr, version,
                            &versionBytes)
                   != ERROR_SUCCESS)
            return {};
    }
    DriverStamp stamp;
    if (!parseDriverDate(registryText(date), stamp))
        return {};
    // Only the date can fail the stamp; a version text without digits reads as 0.
    stamp.version = parseDriverVersion(registryText(version));
    stamp.valid = true;
    return stamp;
}

bool displayDriverIsPackaged()
{
    return shippedDriverStamp().valid;
}

bool displayDriverIsStale()
{
    const DriverStamp shipped = shippedDriverStamp();
    if (!shipped.valid)
        return false;
    WideString path;
    if (iddInterfaceList(path) != kIddInterfaceFound)
        return false;
    DEVINST node = 0;
    if (!findIddDevNode(path, node))
        return false;
    const DriverStamp installed = installedDriverStamp(node);
    // An invalid stamp is all zero and would sort before a shipped one, so without this check an
    // unreadable driver would count as stale.
    return installed.valid && shipped > installed;
}

} // namespace Vonari

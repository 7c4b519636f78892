/*
 * Builds paths in the user's data folder, reads and writes small files with one call each, and
 * converts between the files' bytes and wide strings.
 */
#include "windows/DataFiles.h"

#include <windows.h>

#include <fileapi.h>
#include <handleapi.h>
#include <processenv.h>


namespace Vonari {
namespace {

WideString environmentVariable(const WideChar* name)
{
    // Without a buffer the call answers the size including the null: 4 for a value of three
    // characters. The second call answers 3, so a length below needed means the value fitted.
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0)
        return {};
    WideString value(needed, WideChar(0));
    const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
    // The variable may have changed in between; too long now reads as unset.
    value.resize(length < needed ? length : 0);
    return value;
}

} // namespace

WideString userDataFilePath(const WideChar* name)
{
    const WideString base = environmentVariable(W("LOCALAPPDATA"));
    if (base.empty())
        return {};
    const WideString folder = base + W("\\Brevane Link");
    // The result is ignored since the folder may well exist already; if it cannot be made, opening
    // the file fails later.
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder + W("\\") + name;
}

bool readSmallFile(const WideString& path, std::string& out, size_t maxBytes)
{
    // Sharing for reading only makes this fail while writeSmallFile has the file open.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    out.resize(maxBytes);
    DWORD read = 0;
    const bool readOk = ReadFile(file, out.data(), DWORD(out.size()), &read, nullptr) != FALSE;
    CloseHandle(file);
    // A longer file is cut at maxBytes and still answers true; a failed read leaves out empty.
    out.resize(readOk ? read : 0);
    return readOk;
}

void writeSmallFile(const WideString& path, std::string_view bytes)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    FlushFileBuffers(file);
    CloseHandle(file);
}

std::string narrowToAscii(const WideString& wide)
{
    std::string narrow(wide.size(), '?');
    for (size_t i = 0; i < wide.size(); ++i) {
        if (wide[i] <= 127)
            narrow[i] = char(wide[i]);
    }
    return narrow;
}

WideString widenAscii(std::string_view bytes)
{
    WideString wide(bytes.size(), WideChar(0));
    // Without the unsigned step, byte 0xE9 would become 0xFFE9 where char is signed, instead of
    // 0x00E9.
    for (size_t i = 0; i < bytes.size(); ++i)
        wide[i] = WideChar(static_cast<unsigned char>(bytes[i]));
    return wide;
}

} // namespace Vonari

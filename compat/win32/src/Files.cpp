// Files over POSIX: the real thing for what the code asks of them. Paths are UTF-16 on the
// Windows side and UTF-8 here.

#include "Failures.h"
#include "HandleTable.h"
#include "Utf.h"

#include <wchar.h>
#include <errhandlingapi.h>
#include <fileapi.h>
#include <handleapi.h>
#include <winerror.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace compat {
namespace {

class FileObject final : public KernelObject
{
public:
    explicit FileObject(int descriptor)
        : descriptor(descriptor)
    {
    }
    ~FileObject() override { close(descriptor); }
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    std::string_view kind() const override { return "file"; }

private:
    int descriptor;
};

DWORD fileErrorOf(int hostError)
{
    switch (hostError) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    default:
        return ERROR_ACCESS_DENIED;
    }
}

} // namespace
} // namespace compat

DWORD WINAPI GetTempPathW(DWORD bufferLength, LPWSTR buffer)
{
    if (compat::failsByInjection("GetTempPathW"))
        return 0;
    std::string folder = "/tmp/";
    for (const char* name : {"TMP", "TEMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            folder = value;
            break;
        }
    }
    if (folder.back() != '/')
        folder += '/';
    const std::u16string wide = compat::fromUtf8(folder);
    if (buffer == nullptr || wide.size() >= bufferLength)
        return DWORD(wide.size() + 1);
    wide.copy(buffer, wide.size());
    buffer[wide.size()] = 0;
    return DWORD(wide.size());
}

HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE templateFile)
{
    if (compat::failsByInjection("CreateFileW"))
        return INVALID_HANDLE_VALUE;
    if (fileName == nullptr || desiredAccess != DWORD(GENERIC_WRITE) || shareMode != 0 ||
        securityAttributes != nullptr || creationDisposition != CREATE_ALWAYS ||
        flagsAndAttributes != FILE_ATTRIBUTE_NORMAL || templateFile != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const int descriptor =
        open(compat::toUtf8(fileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        SetLastError(compat::fileErrorOf(errno));
        return INVALID_HANDLE_VALUE;
    }
    return compat::addHandle(std::make_shared<compat::FileObject>(descriptor), desiredAccess);
}

FILE* _wfopen(const WCHAR* fileName, const WCHAR* mode)
{
    if (fileName == nullptr || mode == nullptr)
        return nullptr;
    return std::fopen(compat::toUtf8(fileName).c_str(), compat::toUtf8(mode).c_str());
}

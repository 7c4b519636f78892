// Files over POSIX: the real thing for what the code asks of them. Paths are UTF-16 on the
// Windows side and UTF-8 here.

#include "Failures.h"
#include "HandleTable.h"
#include "HostPath.h"
#include "InterfaceFiles.h"
#include "Utf.h"

#include <wchar.h>
#include <share.h>
#include <errhandlingapi.h>
#include <fileapi.h>
#include <handleapi.h>
#include <winerror.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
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

    // Writes all of it unless the host refuses; the count of bytes written either way.
    size_t write(const char* bytes, size_t size)
    {
        size_t written = 0;
        while (written < size) {
            const ssize_t step = ::write(descriptor, bytes + written, size - written);
            if (step < 0 && errno == EINTR)
                continue;
            if (step <= 0)
                break;
            written += size_t(step);
        }
        return written;
    }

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

std::string hostPath(std::u16string_view path)
{
    std::string host = toUtf8(path);
    std::ranges::replace(host, '\\', '/');
    return host;
}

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
    // Only a driver's interface opens an existing file; any other is made afresh.
    if (fileName != nullptr && creationDisposition == OPEN_EXISTING && securityAttributes == nullptr
        && templateFile == nullptr)
        return compat::openInterfaceFile(fileName, desiredAccess);
    if (fileName == nullptr || desiredAccess != DWORD(GENERIC_WRITE) || shareMode != 0 ||
        securityAttributes != nullptr || creationDisposition != CREATE_ALWAYS ||
        flagsAndAttributes != FILE_ATTRIBUTE_NORMAL || templateFile != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const int descriptor =
        open(compat::hostPath(fileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        SetLastError(compat::fileErrorOf(errno));
        return INVALID_HANDLE_VALUE;
    }
    return compat::addHandle(std::make_shared<compat::FileObject>(descriptor), desiredAccess);
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD numberOfBytesToWrite,
                      LPDWORD numberOfBytesWritten, LPOVERLAPPED overlapped)
{
    if (numberOfBytesWritten != nullptr)
        *numberOfBytesWritten = 0;
    if ((buffer == nullptr && numberOfBytesToWrite > 0) || numberOfBytesWritten == nullptr ||
        overlapped != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto object = compat::objectAs<compat::FileObject>(file, GENERIC_WRITE);
    if (object == nullptr)
        return FALSE;
    *numberOfBytesWritten =
        DWORD(object->write(static_cast<const char*>(buffer), numberOfBytesToWrite));
    if (*numberOfBytesWritten < numberOfBytesToWrite) {
        SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

FILE* _wfopen(const WCHAR* fileName, const WCHAR* mode)
{
    if (fileName == nullptr || mode == nullptr)
        return nullptr;
    return std::fopen(compat::hostPath(fileName).c_str(), compat::toUtf8(mode).c_str());
}

FILE* _wfsopen(const WCHAR* fileName, const WCHAR* mode, int shareFlag)
{
    if (shareFlag != _SH_DENYNO) {
        errno = EINVAL;
        return nullptr;
    }
    return _wfopen(fileName, mode);
}

DWORD WINAPI GetFileAttributesW(LPCWSTR fileName)
{
    if (compat::failsByInjection("GetFileAttributesW"))
        return INVALID_FILE_ATTRIBUTES;
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat status;
    if (stat(compat::hostPath(fileName).c_str(), &status) != 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : compat::fileErrorOf(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

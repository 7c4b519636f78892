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
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace compat {
namespace {

// A file as the sharing rules see it: the host's device and inode.
using FileKey = std::pair<dev_t, ino_t>;

// What one handle was opened with: GENERIC_ bits in access, FILE_SHARE_ bits in share.
struct OpenFile
{
    DWORD access;
    DWORD share;
};

// The handles open on each file, for the sharing rules. The lock is held across an open from
// its check to its entry, so two opens never both pass against each other.
struct SharingTable
{
    std::mutex lock;
    // Does not own the entries: each points at the mode inside a live KernelFile, which removes it
    // in its destructor. Read or change it only while holding the lock.
    std::multimap<FileKey, const OpenFile*> open;

    // Whether an open asking for `access` and sharing `share` may join those open on the file.
    bool allows(const FileKey& key, DWORD access, DWORD share) const
    {
        const auto [first, last] = open.equal_range(key);
        // Sharing has to hold both ways: each earlier handle must share what the new one asks for,
        // and the new one must share what each earlier one has. A reader that shares only reading
        // therefore keeps a writer out, whatever the writer shares. With no handle open on the
        // file the answer is yes.
        return std::all_of(first, last, [&](const auto& entry) {
            return grantsShared(entry.second->share, access) &&
                   grantsShared(share, entry.second->access);
        });
    }

    // Deletion needs every handle open on the file to share it.
    bool allowsDeletion(const FileKey& key) const
    {
        const auto [first, last] = open.equal_range(key);
        return std::all_of(first, last, [](const auto& entry) {
            return (entry.second->share & FILE_SHARE_DELETE) != 0;
        });
    }

private:
    static bool grantsShared(DWORD share, DWORD access)
    {
        // An access that is not asked for needs no share bit, so each half matters only when its
        // GENERIC_ bit is set.
        return ((access & GENERIC_READ) == 0 || (share & FILE_SHARE_READ) != 0) &&
               ((access & GENERIC_WRITE) == 0 || (share & FILE_SHARE_WRITE) != 0);
    }
};

SharingTable& sharing()
{
    static SharingTable table;
    return table;
}

// An open file behind a handle. It owns the descriptor and its entry in the sharing table, and
// gives up both when it is destroyed.
class KernelFile final : public KernelObject
{
public:
    // Enters itself in the sharing table, whose lock the caller holds.
    KernelFile(int descriptor, const FileKey& key, OpenFile mode)
        : descriptor(descriptor), key(key), mode(mode)
    {
        // The parameter hides the member of the same name, hence this->: a plain &mode would enter
        // the address of an argument that is gone once the constructor returns.
        sharing().open.emplace(key, &this->mode);
    }
    // Takes the table's lock itself, so the last reference must not be dropped by a thread that
    // holds it. The entry goes before the descriptor is closed: while the descriptor is open the
    // host cannot give the inode to another file, so no new file ever meets a stale entry.
    ~KernelFile() override
    {
        {
            SharingTable& table = sharing();
            std::lock_guard guard(table.lock);
            const auto [first, last] = table.open.equal_range(key);
            // Found by address, as several handles on one file may have equal modes. The
            // constructor entered it, so the search succeeds.
            table.open.erase(std::find_if(first, last,
                                          [&](const auto& entry) { return entry.second == &mode; }));
        }
        close(descriptor);
    }
    // A copy would close the same descriptor a second time, and its own mode would never have been
    // entered in the table.
    KernelFile(const KernelFile&) = delete;
    KernelFile& operator=(const KernelFile&) = delete;

    std::string_view kind() const override { return "file"; }

    // Writes all of it unless the host refuses; the count of bytes written either way.
    size_t write(const char* bytes, size_t size)
    {
        size_t written = 0;
        while (written < size) {
            // The host may take less than it is offered: of 10 bytes it may take 4, and the next
            // round offers the other 6.
            const ssize_t step = ::write(descriptor, bytes + written, size - written);
            // A signal arrived before anything was written, so the same step is tried again.
            if (step < 0 && errno == EINTR)
                continue;
            if (step <= 0)
                break;
            written += size_t(step);
        }
        return written;
    }

    // Reads up to `size` bytes, fewer only at the end of the file; -1 when the host refuses.
    ssize_t read(char* bytes, size_t size)
    {
        size_t done = 0;
        while (done < size) {
            const ssize_t step = ::read(descriptor, bytes + done, size - done);
            if (step < 0 && errno == EINTR)
                continue;
            // Gives up the whole read, even if earlier rounds delivered bytes.
            if (step < 0)
                return -1;
            // The end of the file is no failure: what was read so far is returned, which is 0 when
            // the read began there.
            if (step == 0)
                break;
            done += size_t(step);
        }
        return ssize_t(done);
    }

    bool flush() { return fsync(descriptor) == 0; }

private:
    int descriptor;
    FileKey key;
    OpenFile mode;
};

// ENOENT counts as a missing folder here, which suits calls that create the last part of the path
// themselves. Calls that need the file to exist go through missingFileErrorOf.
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

// ERROR_FILE_NOT_FOUND when the folder is there but the file is not, as Windows tells them
// apart.
DWORD missingFileErrorOf(const std::string& path, int hostError)
{
    if (hostError != ENOENT)
        return fileErrorOf(hostError);
    const size_t separator = path.rfind('/');
    // Keeps the slash, so that "/a.txt" asks about "/" and not about an empty path. A name without
    // any slash lies in the current folder.
    const std::string folder = separator == std::string::npos ? "." : path.substr(0, separator + 1);
    struct stat status;
    return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                           : ERROR_PATH_NOT_FOUND;
}

// Whether the path begins with two backslashes, a question mark and one more backslash. The path
// must not be null.
bool isDevicePath(const WCHAR* path)
{
    return std::u16string_view(path).starts_with(u"\\\\?\\");
}

// Expects the combinations CreateFileW lets through: CREATE_ALWAYS opens for writing, anything
// else for reading a file that exists. Each way out before the KernelFile is made has to close the
// descriptor itself.
HANDLE openHostFile(const WCHAR* fileName, DWORD access, DWORD share, DWORD disposition)
{
    const bool writing = disposition == CREATE_ALWAYS;
    const std::string path = hostPath(fileName);
    // Opened without O_TRUNC, because the sharing rules can only be checked once the file's
    // identity is known. O_CLOEXEC keeps the descriptor out of programs this process executes.
    const int descriptor =
        open(path.c_str(), (writing ? O_WRONLY | O_CREAT : O_RDONLY) | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        SetLastError(writing ? fileErrorOf(errno) : missingFileErrorOf(path, errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat status;
    // The host opens a directory for reading without complaint, so it is turned away here. Asking
    // the descriptor, not the path, describes the very file that was opened, even if the name has
    // since moved to another.
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(descriptor);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Two names of one file, through a link for instance, give the same key and so come under the
    // same sharing rules.
    const FileKey key{status.st_dev, status.st_ino};
    SharingTable& table = sharing();
    std::unique_lock guard(table.lock);
    // Checked before the file is emptied: a refused open leaves it as it was.
    if (!table.allows(key, access, share)) {
        close(descriptor);
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    // Only a regular file has contents to cut off; a device such as /dev/null is opened for
    // writing without this step.
    if (writing && S_ISREG(status.st_mode) && ftruncate(descriptor, 0) != 0) {
        close(descriptor);
        SetLastError(fileErrorOf(errno));
        return INVALID_HANDLE_VALUE;
    }
    // The object takes over the descriptor from here on, and its constructor needs the lock that
    // is still held.
    auto object = std::make_shared<KernelFile>(descriptor, key, OpenFile{access, share});
    // The object leaves the table under the same lock when it goes.
    guard.unlock();
    return addHandle(std::move(object), access);
}

} // namespace

// Only backslashes change: "dir\a.txt" becomes "dir/a.txt", and a drive letter is not treated
// specially. Replacing bytes after the conversion is sound because UTF-8 never uses the backslash
// byte inside a longer character.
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
    // The first variable that is set and not empty wins; an empty one is passed over, so
    // folder.back() below always has a character to look at.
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
    // The two results count differently: the size needed includes the terminating null, the size
    // written does not. For "/tmp/" a buffer of 5 gets the answer 6 and stays untouched, while a
    // buffer of 6 is filled and gets 5.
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
    // Device paths being opened as existing go to the interface files and skip the checks below,
    // so their share mode and flags are not looked at.
    if (fileName != nullptr && creationDisposition == OPEN_EXISTING &&
        compat::isDevicePath(fileName) && securityAttributes == nullptr && templateFile == nullptr)
        return compat::openInterfaceFile(fileName, desiredAccess);
    constexpr DWORD kShares = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Compared for equality, not bit by bit: asking for reading and writing together matches
    // neither case and is refused.
    const bool writesNew =
        desiredAccess == DWORD(GENERIC_WRITE) && creationDisposition == CREATE_ALWAYS;
    const bool readsExisting =
        desiredAccess == DWORD(GENERIC_READ) && creationDisposition == OPEN_EXISTING;
    // Whatever the host files do not model is refused instead of ignored, so a caller cannot rely
    // on an option that had no effect.
    if (fileName == nullptr || !(writesNew || readsExisting) || (shareMode & ~kShares) != 0 ||
        securityAttributes != nullptr || flagsAndAttributes != FILE_ATTRIBUTE_NORMAL ||
        templateFile != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return compat::openHostFile(fileName, desiredAccess, shareMode, creationDisposition);
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD numberOfBytesToWrite,
                      LPDWORD numberOfBytesWritten, LPOVERLAPPED overlapped)
{
    // Cleared before any check, so every early refusal reports 0 bytes.
    if (numberOfBytesWritten != nullptr)
        *numberOfBytesWritten = 0;
    // A null buffer is accepted only for a write of 0 bytes. Overlapped writes are not supported,
    // so the count is required.
    if ((buffer == nullptr && numberOfBytesToWrite > 0) || numberOfBytesWritten == nullptr ||
        overlapped != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto object = compat::objectAs<compat::KernelFile>(file, GENERIC_WRITE);
    if (object == nullptr)
        return FALSE;
    *numberOfBytesWritten =
        DWORD(object->write(static_cast<const char*>(buffer), numberOfBytesToWrite));
    // The call fails although part may have reached the file, and the count still tells how much.
    if (*numberOfBytesWritten < numberOfBytesToWrite) {
        SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead,
                     LPDWORD numberOfBytesRead, LPOVERLAPPED overlapped)
{
    if (numberOfBytesRead != nullptr)
        *numberOfBytesRead = 0;
    if ((buffer == nullptr && numberOfBytesToRead > 0) || numberOfBytesRead == nullptr ||
        overlapped != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto object = compat::objectAs<compat::KernelFile>(file, GENERIC_READ);
    if (object == nullptr)
        return FALSE;
    // Reading at the end of the file succeeds with a count of 0, which is how a caller recognises
    // the end.
    const ssize_t read = object->read(static_cast<char*>(buffer), numberOfBytesToRead);
    if (read < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    *numberOfBytesRead = DWORD(read);
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE file)
{
    // Asks for write access, so a handle opened for reading is not accepted.
    const auto object = compat::objectAs<compat::KernelFile>(file, GENERIC_WRITE);
    if (object == nullptr)
        return FALSE;
    if (!object->flush()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR fileName)
{
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string path = compat::hostPath(fileName);
    compat::SharingTable& table = compat::sharing();
    // Held from the check to the unlink, so no CreateFileW can join the file in between.
    std::lock_guard guard(table.lock);
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        SetLastError(compat::missingFileErrorOf(path, errno));
        return FALSE;
    }
    if (S_ISDIR(status.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!table.allowsDeletion({status.st_dev, status.st_ino})) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (unlink(path.c_str()) != 0) {
        SetLastError(compat::missingFileErrorOf(path, errno));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes)
{
    if (pathName == nullptr || securityAttributes != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Makes the last folder only: a missing parent comes back as ENOENT and is reported as
    // ERROR_PATH_NOT_FOUND.
    if (mkdir(compat::hostPath(pathName).c_str(), 0777) != 0) {
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : compat::fileErrorOf(errno));
        return FALSE;
    }
    return TRUE;
}

// Goes straight to the C library and makes no entry in the sharing table, so CreateFileW and
// DeleteFileW do not take these streams into account.
FILE* _wfopen(const WCHAR* fileName, const WCHAR* mode)
{
    if (fileName == nullptr || mode == nullptr)
        return nullptr;
    return std::fopen(compat::hostPath(fileName).c_str(), compat::toUtf8(mode).c_str());
}

FILE* _wfsopen(const WCHAR* fileName, const WCHAR* mode, int shareFlag)
{
    // Only the flag that denies nothing is accepted, as no other sharing would be enforced here.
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
    // Tells folders from everything else; no further attribute, such as read-only, is reported.
    return S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

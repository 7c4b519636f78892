// The standard handles over the process's descriptors 0, 1 and 2: thin and real.

#include <errhandlingapi.h>
#include <fileapi.h>
#include <handleapi.h>
#include <processenv.h>
#include <winerror.h>

#include <array>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The handles are addresses in this array, never those of the handle table's objects.
char standardHandles[3];

// Turns a handle back into its index in the array, which is the descriptor number. Null,
// INVALID_HANDLE_VALUE and handles from elsewhere lie outside the array and give nothing.
std::optional<int> descriptorOf(HANDLE handle)
{
    const char* at = static_cast<const char*>(handle);
    if (at < standardHandles || at >= standardHandles + std::size(standardHandles))
        return std::nullopt;
    return int(at - standardHandles);
}

} // namespace

HANDLE WINAPI GetStdHandle(DWORD stdHandle)
{
    // The order is that of descriptors 0, 1 and 2, as the index found serves as the descriptor.
    constexpr std::array kNumbers = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (size_t descriptor = 0; descriptor < kNumbers.size(); ++descriptor) {
        // A closed descriptor gives null and leaves the last error alone; only an unknown number
        // gives INVALID_HANDLE_VALUE with an error.
        if (kNumbers[descriptor] == stdHandle)
            return fcntl(int(descriptor), F_GETFD) == -1 ? nullptr
                                                         : &standardHandles[descriptor];
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
}

DWORD WINAPI GetFileType(HANDLE file)
{
    const std::optional<int> descriptor = descriptorOf(file);
    struct stat status;
    // The order matters: fstat may run only once there is a descriptor.
    if (!descriptor || fstat(*descriptor, &status) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    if (S_ISREG(status.st_mode))
        return FILE_TYPE_DISK;
    if (S_ISCHR(status.st_mode))
        return FILE_TYPE_CHAR;
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))
        return FILE_TYPE_PIPE;
    // FILE_TYPE_UNKNOWN is also the failure result, so the cleared error tells the caller that the
    // handle was good.
    SetLastError(ERROR_SUCCESS);
    return FILE_TYPE_UNKNOWN;
}

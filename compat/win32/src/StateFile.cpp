/*
 * Keeps named blobs of state in files that several processes read and change in turn. The
 * exclusive lock spans the read, the callback and the write, so no process using withStateFile
 * sees or overwrites a half-done change.
 */
#include "StateFile.h"

#include "NamedObjects.h"

#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace compat {
namespace {

std::string pathOf(const char* name)
{
    return namespaceRoot() + '/' + name;
}

} // namespace

void withStateFile(const char* name, const std::function<bool(std::string& bytes)>& use)
{
    std::error_code ignored;
    std::filesystem::create_directories(namespaceRoot(), ignored);
    const int file = open(pathOf(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    std::string bytes;
    if (file < 0) {
        // The callback still runs once, but its result has nowhere to go.
        use(bytes);
        return;
    }
    flock(file, LOCK_EX);
    char chunk[4096];
    // The next offset is the count of bytes read so far; end of file or an error ends the loop.
    for (ssize_t got; (got = pread(file, chunk, sizeof chunk, off_t(bytes.size()))) > 0;)
        bytes.append(chunk, size_t(got));
    // Emptied first, so that shorter contents leave no old tail behind.
    if (use(bytes) && ftruncate(file, 0) == 0) {
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t put = pwrite(file, bytes.data() + at, bytes.size() - at, off_t(at));
            if (put <= 0)
                break;
            at += size_t(put);
        }
    }
    flock(file, LOCK_UN);
    close(file);
}

void removeStateFile(const char* name)
{
    std::error_code ignored;
    std::filesystem::remove(pathOf(name), ignored);
}

} // namespace compat

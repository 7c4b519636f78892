#pragma once

// The simulated machine's state that every process of a run shares (the registry, the device
// tree), each part in a file of its own under the namespace root, which the processes a test
// starts inherit.

#include <functional>
#include <string>

namespace compat {

// Runs `use` on the file's bytes under an exclusive lock on the file, which is created as
// needed, and writes the bytes back when `use` returns true. A file that cannot be opened reads
// as empty and keeps nothing.
void withStateFile(const char* name, const std::function<bool(std::string& bytes)>& use);
void removeStateFile(const char* name);

} // namespace compat

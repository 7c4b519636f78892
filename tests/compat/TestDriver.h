#pragma once

// A driver of the tests' own for the simulated machine's driver host: its devices register
// kTestInterface, start an adapter on every D0 entry and hand each I/O control request and each
// commit of modes to the handler a test sets. It records what the host calls it for.

#include <iddcx.h>
#include <wdf.h>

#include <functional>
#include <string>
#include <vector>

namespace Vonari::TestDriver {

// {5E57D000-1111-2222-3333-444455556666}
inline constexpr GUID kTestInterface = {0x5E57D000, 0x1111, 0x2222,
                                        {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

NTSTATUS entry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

// Must complete the request. Without one, every request completes with STATUS_SUCCESS.
using IoHandler = std::function<void(WDFREQUEST request, size_t outputLength,
                                     size_t inputLength, ULONG code)>;
void setIoHandler(IoHandler handler);

// Runs on every commit of modes, given the number of paths; without one, commits succeed.
using CommitHandler = std::function<void(UINT paths)>;
void setCommitHandler(CommitHandler handler);

// Swap-chains: by default the driver refuses them (STATUS_NOT_SUPPORTED), so the system takes
// each back at once. With keepSwapChains(true) it takes them, records "assign" and "unassign",
// and leaves handing them back to the test.
void keepSwapChains(bool keep);
// The arguments of the swap-chain taken last.
IDARG_IN_SETSWAPCHAIN lastSwapChain();

// The adapter the last D0 entry made.
IDDCX_ADAPTER adapter();

// "file cleanup", "device cleanup", "adapter finished 0x...", in the order they came.
std::vector<std::string> takeEvents();

} // namespace Vonari::TestDriver

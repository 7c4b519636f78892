#pragma once

namespace Vonari {

// The std::terminate handler: says so on standard error, writes the crash report and aborts.
[[noreturn]] void onTerminate();

} // namespace Vonari

#pragma once

#include <functional>
#include <thread>

namespace Vonari {

// How many times operator new is called on this thread while the work runs. A test program
// that uses this gets a counting replacement of the global operator new, which counts nothing
// outside such a call.
int allocationsDuring(const std::function<void()>& work);
// The same for calls on another thread, counted while the work runs on this one.
int allocationsOnThreadDuring(std::thread::id thread, const std::function<void()>& work);

} // namespace Vonari

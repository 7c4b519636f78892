#pragma once

#include <windows.h>

namespace Vonari {

// The Windows Runtime on the calling thread: a multithreaded apartment entered for as long as
// this lives, or the apartment of another kind the thread already has, which is usable but not
// ours to leave. Without the runtime's function neither.
class RuntimeApartment
{
public:
    RuntimeApartment();
    // Leaves the apartment when it entered one and runs on the thread that did: leaving from
    // another thread would take back that thread's own hold on its apartment.
    ~RuntimeApartment();

    RuntimeApartment(const RuntimeApartment&) = delete;
    RuntimeApartment& operator=(const RuntimeApartment&) = delete;

    bool owned() const { return owned_; }
    bool usable() const { return usable_; }

private:
    const DWORD thread_;
    bool owned_ = false;
    bool usable_ = false;
};

} // namespace Vonari

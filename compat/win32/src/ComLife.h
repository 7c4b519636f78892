#pragma once

// The reference counting every COM object of the machine shares.

#include <minwindef.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace compat {

// The life of one object: counted while referenced. When the last reference goes, the object
// frees what it holds but its shell is kept for a while, so that a call made on it afterwards
// (an extra Release among them) is counted (sim::callsOnReleasedObjects) instead of reaching
// freed memory, and a new object does not take the address of one just released.
class ComLife
{
public:
    ComLife();
    ComLife(const ComLife&) = delete;
    ComLife& operator=(const ComLife&) = delete;
    virtual ~ComLife() = default;

protected:
    ULONG addReference();
    ULONG dropReference();
    // False, and the call counted, once the last reference is gone.
    bool alive() const;
    // Frees what the object holds; runs once, as the last reference goes.
    virtual void released() = 0;

private:
    std::atomic<ULONG> references{1};
    // The machine's reset this object was made after; one from before it is not counted live.
    uint64_t generation;
};

// Forgets the released objects' shells and starts counting live objects afresh.
void resetComObjects();
std::size_t liveComObjects();
std::size_t callsOnReleasedObjects();
// For an object that keeps its count apart from a ComLife.
void countCallOnReleasedObject();

} // namespace compat

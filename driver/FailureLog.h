#pragma once

#include <windows.h>
#include <winternl.h>

namespace Vonari {

// Writes a failure's error entry once while it repeats: the same step failing again with the
// same status writes nothing until another failure or a success came between. A step retried
// at every frame so reports its cause once, not at the frame rate.
class FailureLog
{
public:
    void failed(const char* what, NTSTATUS status);
    void succeeded();

private:
    const char* lastWhat = nullptr; // a literal; null after a success
    NTSTATUS lastStatus = 0;
};

} // namespace Vonari

#include "windows/RuntimeApartment.h"

#include "windows/RuntimeFunctions.h"

#include <processthreadsapi.h>

namespace Vonari {

RuntimeApartment::RuntimeApartment() : thread_(GetCurrentThreadId())
{
    const RuntimeFunctions& runtime = runtimeFunctions();
    const HRESULT result =
        runtime.roInitialize != nullptr ? runtime.roInitialize(RO_INIT_MULTITHREADED) : E_NOINTERFACE;
    owned_ = SUCCEEDED(result);
    usable_ = owned_ || result == RPC_E_CHANGED_MODE;
}

RuntimeApartment::~RuntimeApartment()
{
    const RuntimeFunctions& runtime = runtimeFunctions();
    if (owned_ && thread_ == GetCurrentThreadId() && runtime.roUninitialize != nullptr)
        runtime.roUninitialize();
}

} // namespace Vonari

/*
 * Frees a SetupAPI device information set at the end of its wrapper's life, unless the handle is
 * INVALID_HANDLE_VALUE.
 */
#include "windows/DeviceInfoSet.h"

namespace Vonari {

DeviceInfoSet::DeviceInfoSet(HDEVINFO handle)
    : handle_(handle)
{
}

DeviceInfoSet::~DeviceInfoSet()
{
    if (valid())
        SetupDiDestroyDeviceInfoList(handle_);
}

bool DeviceInfoSet::valid() const
{
    return handle_ != INVALID_HANDLE_VALUE;
}

HDEVINFO DeviceInfoSet::handle() const
{
    return handle_;
}

} // namespace Vonari

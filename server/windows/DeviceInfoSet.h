#pragma once

#include <windows.h>
#include <setupapi.h>

namespace Vonari {

// Sole owner of a SetupAPI device information set, destroyed with the wrapper.
class DeviceInfoSet
{
public:
    // Takes the set a SetupAPI call answered, INVALID_HANDLE_VALUE when it failed.
    explicit DeviceInfoSet(HDEVINFO handle);
    ~DeviceInfoSet();

    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;

    bool valid() const;
    HDEVINFO handle() const;

private:
    const HDEVINFO handle_;
};

} // namespace Vonari

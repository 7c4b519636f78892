/*
 * Resolves a newdev export once and hands callers the stored pointer.
 */
#include "base/DriverUninstallLookup.h"

#include "base/SystemModule.h"
#include "base/WideString.h"

namespace Vonari {

DiUninstallDriverFunction DriverUninstallLookup::function()
{
    // A null result is kept as well, so later calls do not search again.
    std::call_once(once_, [this] {
        function_ = moduleFunction<DiUninstallDriverFunction>(systemModule(W("newdev.dll")),
                                                              "DiUninstallDriverW");
    });
    return function_;
}

} // namespace Vonari

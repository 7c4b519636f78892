// The properties a window carries by name.

#include "Failures.h"
#include "WindowRecords.h"

#include <errhandlingapi.h>
#include <string_view>
#include <winerror.h>
#include <winuser.h>

BOOL WINAPI SetPropW(HWND window, LPCWSTR name, HANDLE data)
{
    if (compat::failsByInjection("SetPropW"))
        return FALSE;
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // An existing value under the name is overwritten. A null value is stored like any other,
    // though GetPropW then returns the same null as for a missing name. For an unknown window the
    // last error is set by withWindowProperties.
    return compat::withWindowProperties(
               window, [&](compat::WindowProperties& properties) { properties[name] = data; })
               ? TRUE
               : FALSE;
}

namespace {

// The property's value, taken off the window when asked; null when it has none.
HANDLE findProperty(std::string_view function, HWND window, LPCWSTR name, bool remove)
{
    if (compat::failsByInjection(function) || name == nullptr)
        return nullptr;
    HANDLE data = nullptr;
    // Look-up and removal happen under one hold of the window table's lock, so two threads
    // removing the same name cannot both get its value. For an unknown window the lambda does not
    // run and data stays null.
    compat::withWindowProperties(window, [&](compat::WindowProperties& properties) {
        const auto found = properties.find(name);
        if (found == properties.end())
            return;
        data = found->second;
        if (remove)
            properties.erase(found);
    });
    return data;
}

} // namespace

HANDLE WINAPI GetPropW(HWND window, LPCWSTR name)
{
    return findProperty("GetPropW", window, name, false);
}

HANDLE WINAPI RemovePropW(HWND window, LPCWSTR name)
{
    return findProperty("RemovePropW", window, name, true);
}

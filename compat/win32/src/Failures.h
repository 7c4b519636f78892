#pragma once

// Failures a test armed with sim::failNext or sim::failEvery. Every stand-in asks first thing,
// by its Windows name, and fails as that function fails when told to.

#include <winnt.h>

#include <optional>
#include <string_view>
#include <vector>

namespace compat {

// The error to fail this call with; nothing when the call is to run.
std::optional<DWORD> injectedFailure(std::string_view function);
// For calls that report through the last error: sets it to the injected error.
bool failsByInjection(std::string_view function);

// For calls that return an HRESULT: an armed HRESULT as it is, a system error as the HRESULT
// Windows makes of it.
std::optional<HRESULT> injectedResult(std::string_view function);

// For calls that return a status: an armed status that is a failure already, else the system
// error as the failure status Windows makes of it (0xC007xxxx).
std::optional<LONG> injectedStatus(std::string_view function);

void armFailure(std::string_view function, DWORD error, unsigned nth, bool every);
void disarmFailure(std::string_view function);
void clearFailures();
std::vector<std::string_view> failableFunctions();

} // namespace compat

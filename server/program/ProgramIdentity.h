#pragma once

#include "base/ProductIdentity.h"

namespace Vonari {

// Who the server program says it is: to Qt, in its version line and in its banner.
inline constexpr char kApplicationName[] = "Vonari server";
inline constexpr const char* kServerVersion = kProductVersion;
inline constexpr char kWebAddress[] = "https://brevane.com";

} // namespace Vonari

#pragma once

namespace Vonari {

// Who the server program says it is: to Qt, in its version line and in its banner.
inline constexpr char kApplicationName[] = "Vonari server";
inline constexpr char kOrganisationName[] = "Brevane";
inline constexpr char kOrganisationDomain[] = "brevane.com";
inline constexpr char kServerVersion[] = "26.8.14";
inline constexpr char kWebAddress[] = "https://brevane.com";

} // namespace Vonari

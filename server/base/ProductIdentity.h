#pragma once

namespace Vonari {

// Who the product is, for both of its programs: the names Qt keeps their settings and data
// under, and the release they belong to.
inline constexpr char kOrganisationName[] = "Brevane";
inline constexpr char kOrganisationDomain[] = "brevane.com";
inline constexpr char kProductVersion[] = "26.8.14";

} // namespace Vonari

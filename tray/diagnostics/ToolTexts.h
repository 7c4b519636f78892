#pragma once

namespace Vonari {

// The audit's skin label when none is given.
inline constexpr char kAuditBaselineLabel[] = "baseline";

} // namespace Vonari

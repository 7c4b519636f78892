#pragma once

namespace Vonari {

// The --profile switch. Written once by the option-apply step before any session exists;
// only read afterwards (profiler report, capture stage spans, grey encoder statistics).
inline bool profilingEnabled = false;

} // namespace Vonari

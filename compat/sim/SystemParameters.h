#pragma once

// The user's settings that SystemParametersInfoW reads. After resetSystemParameters high
// contrast is off and windows cast shadows, as on a fresh Windows.

namespace sim {

void setHighContrast(bool on);
void setDropShadow(bool on);

void resetSystemParameters();

} // namespace sim

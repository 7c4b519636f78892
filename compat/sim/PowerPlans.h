#pragma once

// The machine's power plans as powrprof.dll's calls read and write them: each plan's lid-close
// action on mains (AC) and on battery (DC), or none for a PC without a lid, the active plan and
// every activation PowerSetActiveScheme made. powrprof.dll lies in the system folder
// (<sim/Modules.h>).
//
// The plans live in a file under the namespace root (<sim/Machine.h>), so every process of a
// test run sees the same plans, and a process sees what one before it left, also one that was
// killed. The reset after every test (sim::reset) is the machine's, so a peer process that ends
// its test normally puts the defaults back for all of them. After resetPowerPlans the machine
// has one plan, kBalancedPowerPlan, active, that sleeps when the lid closes on mains and on
// battery, and nothing has been activated.

#include <guiddef.h>
#include <minwindef.h>

#include <optional>
#include <vector>

namespace sim {

inline constexpr GUID kBalancedPowerPlan = {
    0x381B4222, 0xF694, 0x41F0, {0x96, 0x85, 0xFF, 0x5B, 0xB2, 0x60, 0xDF, 0x2E}};

struct LidCloseSetting
{
    DWORD ac;
    DWORD dc;

    bool operator==(const LidCloseSetting&) const = default;
};

// Adds the plan or replaces its setting; without one the plan has no lid-close action.
void setPowerPlan(const GUID& scheme, std::optional<LidCloseSetting> lidClose);
// Makes a plan the machine has the active one, as the user does, without recording an
// activation; throws std::invalid_argument for a plan it does not have.
void setActivePowerPlan(const GUID& scheme);
std::optional<GUID> activePowerPlan();
// Nothing for a plan the machine does not have or one without a lid-close action.
std::optional<LidCloseSetting> lidCloseSetting(const GUID& scheme);
// The plans PowerSetActiveScheme activated, oldest first.
std::vector<GUID> powerPlanActivations();

void resetPowerPlans();

} // namespace sim

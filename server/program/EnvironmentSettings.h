#pragma once

#include "base/DiagnosticsConfig.h"
#include "core/SendBudget.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace Vonari {

struct ServerSettings;

// The VO_ variables of the environment that tune and watch the server, read once by the program
// at start and checked, then handed down: VO_QUEUE_US (the flow control's queueing target, in
// microseconds), VO_DAMAGE_LOG (set, even empty: each damage merge logged), and the update
// diagnostics' VO_DAMAGE_AUDIT, VO_DAMAGE_AUDIT_LOG and VO_STAGE_DIR, _FROM, _TO, _STRIDE, _ONLY.
struct EnvironmentSettings
{
    static constexpr int64_t kLongestQueueingTargetUs = 10'000'000;

    // A variable's value; null when it is not set.
    using Lookup = std::function<const char*(const char* name)>;

    int64_t queueingTargetUs = SendBudget::kDefaultQueueingTargetUs;
    bool damageLog = false;
    DiagnosticsConfig diagnostics{};

    // None, after one line on standard error, when a variable holds a value the server cannot
    // use.
    static std::optional<EnvironmentSettings> read(const Lookup& lookup);
    // The same of this process's environment.
    static std::optional<EnvironmentSettings> fromProcess();

    // Into the records the server hands its sessions.
    void applyTo(ServerSettings& settings) const;
};

} // namespace Vonari

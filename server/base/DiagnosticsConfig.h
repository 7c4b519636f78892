#pragma once

#include <cstdint>
#include <string>

namespace Vonari {

// The update path's two diagnostics, the damage audit and the stage dumps, as the program sets
// them up from its VO_ environment variables.
struct DiagnosticsConfig
{
    static constexpr uint32_t kDefaultStageStride = 8;

    bool damageAudit = false;  // VO_DAMAGE_AUDIT set, even empty
    std::string auditLogPath;  // VO_DAMAGE_AUDIT_LOG, without the ".wire" the log file adds
    std::string stageDir;      // VO_STAGE_DIR; empty: no stage dumps
    uint32_t stageFrom = 0;    // first update serial dumped
    uint32_t stageTo = 0;      // last one; 0 means no limit
    uint32_t stageStride = kDefaultStageStride;
    std::string stageOnly;     // non-empty: only the stages named somewhere inside it
};

} // namespace Vonari

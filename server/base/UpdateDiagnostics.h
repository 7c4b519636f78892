#pragma once

#include "base/Rect.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The one the program set, all off before; any thread.
const DiagnosticsConfig& diagnosticsConfig();
// Sets it and closes the audit log, so that the next audit opens the one then named. Called
// while no session runs (the program at start, tests): references taken before are
// overwritten.
void useDiagnosticsConfig(const DiagnosticsConfig& config);

std::optional<std::string_view> stageDir();
// The stage dumps are on and stage is not filtered out by VO_STAGE_ONLY.
bool stageWanted(std::string_view stage);
// The stage dumps are on and the update serial lies in their range and on their stride.
bool stageSerialWanted(uint32_t serial);

// "<dir>/<serial>-<stage>.gray": the row length and count (U32 little-endian), then the rows as
// they are. Nothing when the stage dumps are off or the file cannot be created.
void dumpGray(const char* stage, uint32_t serial, const uint8_t* rows, uint32_t rowBytes,
              uint32_t rowCount, size_t stride);
// The same of a frame's pixels, each turned into (77 R + 150 G + 29 B) >> 8 from its bytes
// B, G, R (0, 1, 2); bytesPerPixel must be 3 or more.
void dumpGrayFromFrame(const char* stage, uint32_t serial, const uint8_t* rows, int32_t width,
                       int32_t rowCount, size_t stride, int32_t bytesPerPixel);
// "<dir>/<serial>-1sent.rects": "left top right bottom" a line, in the update's order.
void dumpSentRects(uint32_t serial, const std::vector<Rect>& rects);

// The audit log, "<VO_DAMAGE_AUDIT_LOG>.wire", opened for appending at the first call of the
// process with "enabled" as its first line; false when no log is named or it cannot be opened.
bool auditLogReady();
// Writes one whole line (its line feed included) and flushes it; lines of several sessions
// never mix.
void writeAuditLine(std::string_view line);

} // namespace Vonari

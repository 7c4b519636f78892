#pragma once

#include "base/DiagnosticsConfig.h"
#include "base/Mutex.h"
#include "base/Rect.h"
#include "base/ThreadAnnotations.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace Vonari {

// The update path's diagnostics as one server's sessions share them: the stage dumps and the
// damage audit with its log. The program builds one from its configuration and hands it to the
// sessions, which may call it from their threads at once.
class UpdateDiagnostics
{
public:
    explicit UpdateDiagnostics(DiagnosticsConfig config);

    UpdateDiagnostics(const UpdateDiagnostics&) = delete;
    UpdateDiagnostics& operator=(const UpdateDiagnostics&) = delete;

    // The damage audit is on (VO_DAMAGE_AUDIT set).
    bool auditing() const { return config.damageAudit; }

    std::optional<std::string_view> stageDir() const;
    // The stage dumps are on and stage is not filtered out by VO_STAGE_ONLY.
    bool stageWanted(std::string_view stage) const;
    // The stage dumps are on and the update serial lies in their range and on their stride.
    bool stageSerialWanted(uint32_t serial) const;

    // "<dir>/<serial>-<stage>.gray": the row length and count (U32 little-endian), then the
    // rows as they are. Nothing when the stage dumps are off or the file cannot be created.
    void dumpGray(const char* stage, uint32_t serial, const uint8_t* rows, uint32_t rowBytes,
                  uint32_t rowCount, size_t stride) const;
    // The same of a frame's pixels, each turned into (77 R + 150 G + 29 B) >> 8 from its bytes
    // B, G, R (0, 1, 2); bytesPerPixel must be 3 or more.
    void dumpGrayFromFrame(const char* stage, uint32_t serial, const uint8_t* rows,
                           int32_t width, int32_t rowCount, size_t stride,
                           int32_t bytesPerPixel) const;
    // "<dir>/<serial>-1sent.rects": "left top right bottom" a line, in the update's order.
    void dumpSentRects(uint32_t serial, const std::vector<Rect>& rects) const;

    // The audit log, "<VO_DAMAGE_AUDIT_LOG>.wire", opened for appending at the first call with
    // "enabled" as its first line; false when no log is named or it cannot be opened.
    bool auditLogReady();
    // Writes one whole line (its line feed included) and flushes it; lines of several sessions
    // never mix.
    void writeAuditLine(std::string_view line);

private:
    struct FileCloser
    {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    using File = std::unique_ptr<std::FILE, FileCloser>;

    File openStageFile(uint32_t serial, const char* stage, const char* extension) const;
    // rowAt(row) gives the rowBytes bytes of each row in turn.
    template <typename RowAt>
    void writeGray(const char* stage, uint32_t serial, uint32_t rowBytes, uint32_t rowCount,
                   RowAt rowAt) const;

    const DiagnosticsConfig config;
    Mutex logMutex;
    bool logOpened GUARDED_BY(logMutex) = false; // the log's opening was tried
    File log GUARDED_BY(logMutex);
};

} // namespace Vonari

/*
 * Writes per-update debug files and a shared audit log for sessions running on several threads.
 * The dumps get their file from openStageFile, which yields none when dumping is off, and the file
 * closes when its handle leaves scope. Both gray dumps share writeGray and differ only in how they
 * supply a row. The dumps read constant configuration and take no lock, whereas the log's state is
 * guarded by logMutex. auditLogReady has to run before writeAuditLine, which drops its line while
 * no log is open.
 */
#include "base/UpdateDiagnostics.h"

#include "base/ByteOrder.h"
#include "base/MutexLock.h"

#include <string>
#include <utility>

namespace Vonari {

UpdateDiagnostics::UpdateDiagnostics(DiagnosticsConfig diagnosticsConfig)
    : config(std::move(diagnosticsConfig))
{
}

std::optional<std::string_view> UpdateDiagnostics::stageDir() const
{
    if (config.stageDir.empty())
        return std::nullopt;
    return config.stageDir;
}

bool UpdateDiagnostics::stageWanted(std::string_view stage) const
{
    // The filter is one string searched for the stage's name, so it can hold several names with
    // any separator between them.
    return !config.stageDir.empty()
        && (config.stageOnly.empty() || config.stageOnly.find(stage) != std::string::npos);
}

bool UpdateDiagnostics::stageSerialWanted(uint32_t serial) const
{
    // The stride counts from serial 0, not from stageFrom: with stageFrom 10 and a stride of 4,
    // the first serial taken is 12. A stageTo of 0 means no upper end.
    return !config.stageDir.empty() && serial >= config.stageFrom
        && (config.stageTo == 0 || serial <= config.stageTo)
        && serial % config.stageStride == 0;
}

UpdateDiagnostics::File UpdateDiagnostics::openStageFile(uint32_t serial, const char* stage,
                                                         const char* extension) const
{
    if (config.stageDir.empty())
        return nullptr;
    const char* const format = "%s/%06u-%s%s";
    const char* const folder = config.stageDir.c_str();
    // This first snprintf only measures; the second may write size() + 1 bytes because its
    // terminating null lands on the string's own.
    std::string path(size_t(std::snprintf(nullptr, 0, format, folder, unsigned(serial), stage,
                                          extension)),
                     '\0');
    std::snprintf(path.data(), path.size() + 1, format, folder, unsigned(serial), stage,
                  extension);
    return File(std::fopen(path.c_str(), "wb"));
}

template <typename RowAt>
void UpdateDiagnostics::writeGray(const char* stage, uint32_t serial, uint32_t rowBytes,
                                  uint32_t rowCount, RowAt rowAt) const
{
    File file = openStageFile(serial, stage, ".gray");
    if (!file)
        return;
    uint8_t header[8];
    storeInOrder(rowBytes, header, std::endian::little);
    storeInOrder(rowCount, header + 4, std::endian::little);
    if (std::fwrite(header, 1, sizeof header, file.get()) != sizeof header)
        return;
    for (uint32_t row = 0; row < rowCount; ++row) {
        if (std::fwrite(rowAt(row), 1, rowBytes, file.get()) != rowBytes)
            return;
    }
}

void UpdateDiagnostics::dumpGray(const char* stage, uint32_t serial, const uint8_t* rows,
                                 uint32_t rowBytes, uint32_t rowCount, size_t stride) const
{
    writeGray(stage, serial, rowBytes, rowCount,
              [&](uint32_t row) { return rows + size_t(row) * stride; });
}

void UpdateDiagnostics::dumpGrayFromFrame(const char* stage, uint32_t serial,
                                          const uint8_t* rows, int32_t width, int32_t rowCount,
                                          size_t stride, int32_t bytesPerPixel) const
{
    if (width <= 0 || rowCount <= 0 || bytesPerPixel < 3)
        return;
    // One buffer serves all rows, as writeGray writes each out before asking for the next.
    std::vector<uint8_t> grey(size_t(width), 0);
    writeGray(stage, serial, uint32_t(width), uint32_t(rowCount), [&](uint32_t row) {
        const uint8_t* pixel = rows + size_t(row) * stride;
        for (uint8_t& level : grey) {
            // The weights add up to 256, so the shift by 8 keeps white at 255: 255 * 256 >> 8.
            level = uint8_t((77 * pixel[2] + 150 * pixel[1] + 29 * pixel[0]) >> 8);
            pixel += bytesPerPixel;
        }
        return grey.data();
    });
}

void UpdateDiagnostics::dumpSentRects(uint32_t serial, const std::vector<Rect>& rects) const
{
    File file = openStageFile(serial, "1sent", ".rects");
    if (!file)
        return;
    for (const Rect& rect : rects) {
        char line[64];
        // Four 32-bit numbers of at most 11 characters, three spaces and the line feed make 48, so
        // a line is never cut.
        const int length = std::snprintf(line, sizeof line, "%d %d %d %d\n", int(rect.left),
                                         int(rect.top), int(rect.right), int(rect.bottom));
        std::fwrite(line, 1, size_t(length), file.get());
    }
}

bool UpdateDiagnostics::auditLogReady()
{
    MutexLock lock(logMutex);
    if (!logOpened) {
        // Set before the attempt, so that a failed open is not retried by later calls.
        logOpened = true;
        if (!config.auditLogPath.empty())
            log.reset(std::fopen((config.auditLogPath + ".wire").c_str(), "a"));
        if (log) {
            constexpr std::string_view kEnabled = "enabled\n";
            std::fwrite(kEnabled.data(), 1, kEnabled.size(), log.get());
            std::fflush(log.get());
        }
    }
    return log != nullptr;
}

void UpdateDiagnostics::writeAuditLine(std::string_view line)
{
    MutexLock lock(logMutex);
    if (!log)
        return;
    std::fwrite(line.data(), 1, line.size(), log.get());
    std::fflush(log.get());
}

} // namespace Vonari

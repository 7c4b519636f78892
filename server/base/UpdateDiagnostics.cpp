#include "base/UpdateDiagnostics.h"

#include "base/ByteOrder.h"
#include "base/Mutex.h"
#include "base/MutexLock.h"

#include <cstdio>
#include <memory>

namespace Vonari {

namespace {

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The configuration and the audit log, set up once for the whole process.
struct Diagnostics
{
    Mutex mutex;
    DiagnosticsConfig config GUARDED_BY(mutex);
    bool logOpened GUARDED_BY(mutex) = false; // the log's opening was tried
    File log GUARDED_BY(mutex);
};

Diagnostics& diagnostics()
{
    static Diagnostics instance;
    return instance;
}

File openStageFile(uint32_t serial, const char* stage, const char* extension)
{
    const std::optional<std::string_view> dir = stageDir();
    if (!dir)
        return nullptr;
    const std::string folder(*dir);
    const char* const format = "%s/%06u-%s%s";
    std::string path(size_t(std::snprintf(nullptr, 0, format, folder.c_str(), unsigned(serial),
                                          stage, extension)),
                     '\0');
    std::snprintf(path.data(), path.size() + 1, format, folder.c_str(), unsigned(serial), stage,
                  extension);
    return File(std::fopen(path.c_str(), "wb"));
}

// rowAt(row) gives the rowBytes bytes of each row in turn.
template <typename RowAt>
void writeGray(const char* stage, uint32_t serial, uint32_t rowBytes, uint32_t rowCount,
               RowAt rowAt)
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

} // namespace

const DiagnosticsConfig& diagnosticsConfig()
{
    Diagnostics& d = diagnostics();
    MutexLock lock(d.mutex);
    return d.config;
}

void useDiagnosticsConfig(const DiagnosticsConfig& config)
{
    Diagnostics& d = diagnostics();
    MutexLock lock(d.mutex);
    d.config = config;
    d.log.reset();
    d.logOpened = false;
}

std::optional<std::string_view> stageDir()
{
    const std::string& dir = diagnosticsConfig().stageDir;
    if (dir.empty())
        return std::nullopt;
    return dir;
}

bool stageWanted(std::string_view stage)
{
    const DiagnosticsConfig& config = diagnosticsConfig();
    return !config.stageDir.empty()
        && (config.stageOnly.empty() || config.stageOnly.find(stage) != std::string::npos);
}

bool stageSerialWanted(uint32_t serial)
{
    const DiagnosticsConfig& config = diagnosticsConfig();
    return !config.stageDir.empty() && serial >= config.stageFrom
        && (config.stageTo == 0 || serial <= config.stageTo)
        && serial % config.stageStride == 0;
}

void dumpGray(const char* stage, uint32_t serial, const uint8_t* rows, uint32_t rowBytes,
              uint32_t rowCount, size_t stride)
{
    writeGray(stage, serial, rowBytes, rowCount,
              [&](uint32_t row) { return rows + size_t(row) * stride; });
}

void dumpGrayFromFrame(const char* stage, uint32_t serial, const uint8_t* rows, int32_t width,
                       int32_t rowCount, size_t stride, int32_t bytesPerPixel)
{
    if (width <= 0 || rowCount <= 0 || bytesPerPixel < 3)
        return;
    std::vector<uint8_t> grey(size_t(width), 0);
    writeGray(stage, serial, uint32_t(width), uint32_t(rowCount), [&](uint32_t row) {
        const uint8_t* pixel = rows + size_t(row) * stride;
        for (uint8_t& level : grey) {
            level = uint8_t((77 * pixel[2] + 150 * pixel[1] + 29 * pixel[0]) >> 8);
            pixel += bytesPerPixel;
        }
        return grey.data();
    });
}

void dumpSentRects(uint32_t serial, const std::vector<Rect>& rects)
{
    File file = openStageFile(serial, "1sent", ".rects");
    if (!file)
        return;
    for (const Rect& rect : rects) {
        char line[64];
        const int length = std::snprintf(line, sizeof line, "%d %d %d %d\n", int(rect.left),
                                         int(rect.top), int(rect.right), int(rect.bottom));
        std::fwrite(line, 1, size_t(length), file.get());
    }
}

bool auditLogReady()
{
    const DiagnosticsConfig& config = diagnosticsConfig();
    Diagnostics& d = diagnostics();
    MutexLock lock(d.mutex);
    if (!d.logOpened) {
        d.logOpened = true;
        if (!config.auditLogPath.empty())
            d.log.reset(std::fopen((config.auditLogPath + ".wire").c_str(), "a"));
        if (d.log) {
            constexpr std::string_view kEnabled = "enabled\n";
            std::fwrite(kEnabled.data(), 1, kEnabled.size(), d.log.get());
            std::fflush(d.log.get());
        }
    }
    return d.log != nullptr;
}

void writeAuditLine(std::string_view line)
{
    Diagnostics& d = diagnostics();
    MutexLock lock(d.mutex);
    if (!d.log)
        return;
    std::fwrite(line.data(), 1, line.size(), d.log.get());
    std::fflush(d.log.get());
}

} // namespace Vonari

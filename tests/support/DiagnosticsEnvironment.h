#pragma once

#include "base/UpdateDiagnostics.h"

#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Vonari {

// Sets the diagnostics' VO_ variables for one test (those not given are unset) and has them
// read again; puts the earlier values back, read again, when the test ends.
class DiagnosticsEnvironment
{
public:
    static constexpr const char* kVariables[] = {
        "VO_DAMAGE_AUDIT", "VO_DAMAGE_AUDIT_LOG", "VO_STAGE_DIR",  "VO_STAGE_FROM",
        "VO_STAGE_TO",     "VO_STAGE_STRIDE",     "VO_STAGE_ONLY",
    };

    using Setting = std::pair<const char*, std::string>;

    DiagnosticsEnvironment(std::initializer_list<Setting> values)
        : DiagnosticsEnvironment(std::vector<Setting>(values))
    {
    }

    explicit DiagnosticsEnvironment(const std::vector<Setting>& values = {})
    {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value)
                                                      : std::nullopt);
            unsetenv(name);
        }
        for (const auto& [name, value] : values)
            setenv(name, value.c_str(), 1);
        rereadDiagnosticsConfig();
    }

    ~DiagnosticsEnvironment()
    {
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
        rereadDiagnosticsConfig();
    }

    DiagnosticsEnvironment(const DiagnosticsEnvironment&) = delete;
    DiagnosticsEnvironment& operator=(const DiagnosticsEnvironment&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

// A test's own folder for the files the diagnostics write.
struct DiagnosticsFolder
{
    QTemporaryDir dir;

    std::string path() const { return dir.path().toStdString(); }

    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(path()))
            found.insert(entry.path().filename().string());
        return found;
    }

    std::string read(const std::string& name) const
    {
        std::ifstream in(path() + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// A ".gray" file as read back: its header and its rows.
struct GrayFile
{
    uint32_t rowBytes = 0;
    uint32_t rowCount = 0;
    std::vector<uint8_t> rows;

    static std::optional<GrayFile> parse(const std::string& bytes)
    {
        if (bytes.size() < 8)
            return std::nullopt;
        const auto u32 = [&](size_t at) {
            uint32_t value = 0;
            for (size_t i = 0; i < 4; ++i)
                value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
            return value;
        };
        GrayFile file{u32(0), u32(4), std::vector<uint8_t>(bytes.begin() + 8, bytes.end())};
        if (file.rows.size() != size_t(file.rowBytes) * file.rowCount)
            return std::nullopt;
        return file;
    }
};

} // namespace Vonari

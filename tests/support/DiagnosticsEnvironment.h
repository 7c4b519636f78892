/*
 * Builds update diagnostics from a list of variables and reads back files from a folder.
 * DiagnosticsEnvironment passes its variables through EnvironmentSettings::read(), so a test's
 * values meet the program's own parsing, and owns the resulting diagnostics. DiagnosticsFolder
 * lists and reads files in a temporary folder, and GrayFile::parse() takes apart the bytes that
 * its read() returns.
 */
#pragma once

#include "base/UpdateDiagnostics.h"
#include "program/EnvironmentSettings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Vonari {

// The diagnostics as the program would build them for the given VO_ variables (those not given
// unset), for a test to hand to what it builds.
class DiagnosticsEnvironment
{
public:
    using Setting = std::pair<const char*, std::string>;

    DiagnosticsEnvironment(std::initializer_list<Setting> values)
        : DiagnosticsEnvironment(std::vector<Setting>(values))
    {
    }

    explicit DiagnosticsEnvironment(const std::vector<Setting>& values = {})
        : built(configFor(values))
    {
    }

    UpdateDiagnostics& diagnostics() { return built; }

private:
    static DiagnosticsConfig configFor(const std::vector<Setting>& values)
    {
        const std::optional<EnvironmentSettings> read =
            EnvironmentSettings::read([&](const char* name) -> const char* {
                // Bound by reference, so the c_str() returned below points into values, which
                // outlives the read() call.
                for (const auto& [variable, value] : values) {
                    // Compared as text, since == on two const char pointers would compare
                    // addresses. If a name is given twice, the first pair wins.
                    if (std::string_view(variable) == name)
                        return value.c_str();
                }
                return nullptr;
            });
        // ADD_FAILURE marks the test as failed but carries on, as this function must return a
        // value; the defaults then stand in for the settings.
        if (!read)
            ADD_FAILURE() << "the program would not start with these variables";
        return read ? read->diagnostics : DiagnosticsConfig{};
    }

    UpdateDiagnostics built;
};

// A test's own folder for the files the diagnostics write.
struct DiagnosticsFolder
{
    QTemporaryDir dir;

    std::string path() const { return dir.path().toStdString(); }

    std::set<std::string> names() const
    {
        // A set, because directory_iterator gives no fixed order.
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(path()))
            found.insert(entry.path().filename().string());
        return found;
    }

    // A file that cannot be opened reads as an empty string, which GrayFile::parse() rejects.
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
        // Least significant byte first: 2C 01 00 00 gives 0x2C + 0x01 * 256 = 300. The cast to
        // uint8_t keeps bytes from 0x80 up from being sign-extended.
        const auto u32 = [&](size_t at) {
            uint32_t value = 0;
            for (size_t i = 0; i < 4; ++i)
                value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
            return value;
        };
        GrayFile file{u32(0), u32(4), std::vector<uint8_t>(bytes.begin() + 8, bytes.end())};
        // The rows must fill the rest exactly: a header of 4 and 2 needs 8 more bytes, 16 in all.
        if (file.rows.size() != size_t(file.rowBytes) * file.rowCount)
            return std::nullopt;
        return file;
    }
};

} // namespace Vonari

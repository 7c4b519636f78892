#pragma once

// LOCALAPPDATA pointed at a folder of the test's own, and the files of "Brevane Link" in it.

#include "support/ScopedVariable.h"

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace Vonari {

class UserDataFolder
{
public:
    UserDataFolder() : variable_("LOCALAPPDATA", dir_.path().toStdString()) {}

    std::filesystem::path root() const { return dir_.path().toStdString(); }
    std::filesystem::path file(const char* name) const { return root() / "Brevane Link" / name; }

    void put(const char* name, const std::string& bytes) const
    {
        std::filesystem::create_directories(file(name).parent_path());
        std::ofstream(file(name), std::ios::binary) << bytes;
    }

    // Nothing when there is no such file.
    std::optional<std::string> read(const char* name) const
    {
        std::ifstream in(file(name), std::ios::binary);
        if (!in)
            return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    QTemporaryDir dir_;
    ScopedVariable variable_;
};

} // namespace Vonari

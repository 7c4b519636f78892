#pragma once

// A setting a process takes from its environment, which a test may change for the process and
// for the subprocesses it starts later, and which a reset puts back.

#include <optional>
#include <string>

namespace compat {

class InheritedSetting
{
public:
    explicit InheritedSetting(const char* variable);

    // As the process found it.
    const std::optional<std::string>& initial() const { return initialValue; }
    void set(const std::string& value) const;
    void restore() const;

private:
    const char* variable;
    std::optional<std::string> initialValue;
};

} // namespace compat

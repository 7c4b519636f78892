/*
 * Captures an environment variable's value at construction, treating an empty one as unset, so
 * that a later restore writes that value back or removes the variable.
 */
#include "InheritedSetting.h"

#include <cstdlib>

namespace compat {

InheritedSetting::InheritedSetting(const char* variable)
    : variable(variable)
{
    if (const char* value = std::getenv(variable); value != nullptr && value[0] != '\0')
        initialValue = value;
}

void InheritedSetting::set(const std::string& value) const
{
    setenv(variable, value.c_str(), 1);
}

void InheritedSetting::restore() const
{
    if (initialValue)
        set(*initialValue);
    else
        unsetenv(variable);
}

} // namespace compat

#pragma once

#include "base/ServerOptions.h"

namespace Vonari {

// Lets a test change the process-wide options and puts them back when it ends.
class OptionsScope
{
public:
    OptionsScope() : saved(options()) {}
    ~OptionsScope() { mutableOptions() = saved; }

    OptionsScope(const OptionsScope&) = delete;
    OptionsScope& operator=(const OptionsScope&) = delete;

    ServerOptions& operator*() { return mutableOptions(); }
    ServerOptions* operator->() { return &mutableOptions(); }

private:
    ServerOptions saved;
};

} // namespace Vonari

#include "program/ProcessOptions.h"

namespace Vonari {

namespace {

// Constant-initialised, so code that runs during static initialisation already sees the
// start values.
constinit ServerOptions instance;

} // namespace

const ServerOptions& options()
{
    return instance;
}

ServerOptions& mutableOptions()
{
    return instance;
}

} // namespace Vonari

#pragma once

#include "base/ServerOptions.h"

namespace Vonari {

// The options of this process, as its command line set them. Only the program reads them: it
// hands every other part the settings that part uses.
const ServerOptions& options();

// The same values for their one writer, the command-line apply step.
ServerOptions& mutableOptions();

} // namespace Vonari

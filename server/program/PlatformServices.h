#pragma once

#include "core/ServerPlatform.h"

namespace Vonari {

// The platform layer's objects and the host's local address, as the server asks for them.
ServerPlatform platformServices();

} // namespace Vonari

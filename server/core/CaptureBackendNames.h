#pragma once

#include "base/ServerOptions.h"

namespace Vonari {

// The --capture option's names. Letters A-Z of the given text match either case; false for
// a null, empty or unknown name, which leaves value alone.
bool parseCaptureBackend(const char* name, CaptureBackend& value);

// The first name of the value; "auto" for any value without one.
const char* captureBackendName(CaptureBackend value);

} // namespace Vonari

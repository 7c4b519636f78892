#include "windows/ICaptureSource.h"

namespace Vonari {

// Out of line, so that the interface's type information lives in one object file.
ICaptureSource::~ICaptureSource() = default;

} // namespace Vonari

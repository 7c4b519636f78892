/*
 * Reads the captured display's scale, size and edges from the capture, leaving output at its
 * default, unforced.
 */
#include "core/InputGeometry.h"

namespace Vonari {

InputGeometry inputGeometry(const SysCapture& capture)
{
    InputGeometry geometry;
    geometry.scale = capture.displayScale();
    geometry.desktop = capture.nativeSize();
    capture.geometry(geometry.left, geometry.top, geometry.right, geometry.bottom);
    return geometry;
}

} // namespace Vonari

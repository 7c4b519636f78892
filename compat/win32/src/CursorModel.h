#pragma once

// The system cursor size, which GetSystemMetrics reports.

namespace compat {

// SM_CXCURSOR when width, else SM_CYCURSOR.
int systemCursorSize(bool width);

} // namespace compat

#pragma once

namespace compat {

// Every thread back to the US layout.
void resetKeyboardLayouts();

} // namespace compat

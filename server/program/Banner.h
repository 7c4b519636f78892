#pragma once

namespace Vonari {

// The lines that open a serving run on standard output, just before the server starts.
void printBanner();

} // namespace Vonari

#pragma once

#include <QStringList>

namespace Vonari {

struct ServerOptions;

// Takes -N (or --color-matrix) and the numbers after it out of the raw arguments before the
// parser sees them, since numbers such as -0.78 would read as options, and stores the matrix
// they describe in options. forParser receives what is left. 1, 3, 9 or at least 25 numbers
// are accepted (25 taken); any other count prints why on standard error and gives false.
bool stripColorMatrix(const QStringList& raw, QStringList& forParser, ServerOptions& options);

} // namespace Vonari

#pragma once

#include <QString>

namespace Vonari {

// The value of the first argument after the program name that begins with `prefix` (compared
// byte by byte), converted from the local 8-bit code page; `fallback` when none does. For the
// switches read before the application object exists.
QString rawArgOption(int argc, char** argv, const char* prefix, const QString& fallback);

} // namespace Vonari

#pragma once

#include "base/WideString.h"

#include <string>

namespace Vonari {

// UTF-16 and UTF-8 through the system's conversions, without flags: an ill-formed sequence
// becomes U+FFFD rather than failing. Empty for an empty text and when a conversion fails.
std::string toUtf8(const WideString& wide);
WideString toWide(const std::string& utf8);

} // namespace Vonari

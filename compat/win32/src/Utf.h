#pragma once

// UTF-16 and UTF-8, for the stand-ins' own use: unlike WideCharToMultiByte, these never fail
// by injection. An unpaired surrogate becomes U+FFFD.

#include <string>
#include <string_view>

namespace compat {

std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

} // namespace compat

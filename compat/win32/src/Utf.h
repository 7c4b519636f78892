#pragma once

// UTF-16 and UTF-8, for the stand-ins' own use: unlike WideCharToMultiByte, these never fail
// by injection. An unpaired surrogate becomes U+FFFD, and so does ill-formed UTF-8 as
// MultiByteToWideChar replaces it without flags. Also the case folding of the names the
// system compares without regard to case.

#include <string>
#include <string_view>

namespace compat {

std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

// A-Z lowered, every other character kept: registry keys, module names and device ids match
// so, not by the full Unicode case rules.
char16_t foldedCase(char16_t c);
std::u16string foldedCase(std::u16string_view text);
bool sameFoldedCase(std::u16string_view a, std::u16string_view b);

} // namespace compat

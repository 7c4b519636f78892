#pragma once

#include <string>
#include <string_view>

namespace Vonari {

// The clipboard's line ends: the PC's text has CR LF, the clients' text LF alone.

// Every LF not directly after a CR becomes CR LF.
std::string lfToCrlf(std::string_view text);
// Every CR directly before an LF is dropped; a lone CR stays.
std::string crlfToLf(std::string_view text);

} // namespace Vonari

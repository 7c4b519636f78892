#pragma once

#include <string>
#include <string_view>

namespace Vonari {

// Bytes the server did not write itself (a client's version, a device's serial number, any
// text a peer chose) as they go into a log line. Each control byte, 0x00 to 0x1F and 0x7F,
// becomes "\x" and two lower-case hexadecimal digits; every other byte stays as it is. So the
// bytes can neither end the line they are in nor start another one, and the tray, which reads
// the server's output a line at a time, never takes them for a line the server wrote. A
// backslash stays too: the text is for reading, not for reading back.
std::string escapedText(std::string_view bytes);
// The same, added to the end of a line being built.
void appendEscaped(std::string& line, std::string_view bytes);

} // namespace Vonari

/*
 * Each function makes one pass and looks only at the neighbouring input character, so a text that
 * already has CR LF throughout comes back from lfToCrlf unchanged instead of gaining second CRs.
 */
#include "windows/ClipboardText.h"

namespace Vonari {

std::string lfToCrlf(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

std::string crlfToLf(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n')
            out += text[i];
    }
    return out;
}

} // namespace Vonari

// A client's clipboard text, the way the server puts it on the PC's clipboard and the way the
// PC's text comes back: the input is the text as it arrived, any bytes. What lands on the
// clipboard must stop at the first NUL and have CR LF for every line end; reading it back must
// give well-formed UTF-8 with LF line ends, the very text sent when that was well-formed
// and held no CR.

#include "FuzzInput.h"

#include "base/WideString.h"
#include "windows/ClipboardText.h"
#include "base/TextConversion.h"
#include "base/Clock.h"
#include "windows/WinClip.h"

#include <sim/Clipboard.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Vonari {
namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

bool wellFormed(const std::string& text)
{
    return text.empty() || toUtf8(toWide(text)) == text;
}

} // namespace
} // namespace Vonari

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Vonari::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vonari;
    const std::string sent(reinterpret_cast<const char*>(data), size);
    WinClip clipboard(Clock::steady());
    check(clipboard.setText(sent));

    const std::optional<std::u16string> placed = sim::clipboardText();
    check(placed.has_value());
    const std::string text = sent.substr(0, sent.find('\0'));
    check(WideString(placed->begin(), placed->end()) == toWide(lfToCrlf(text)));
    for (size_t i = 0; i < placed->size(); ++i)
        check((*placed)[i] != u'\n' || (i > 0 && (*placed)[i - 1] == u'\r'));

    const std::string back = crlfToLf(toUtf8(WideString(placed->begin(), placed->end())));
    check(back.find('\0') == std::string::npos && wellFormed(back));
    if (wellFormed(text) && text.find('\r') == std::string::npos)
        check(back == text);
    return 0;
}

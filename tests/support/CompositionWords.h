#pragma once

#include <sim/WindowComposition.h>

#include <string>
#include <vector>

namespace Vonari {

// What a window asked of the desktop window manager, oldest first, a word each: "20=1" for an
// attribute and its value, "margins l,r,t,b" for frame margins.
inline std::vector<std::string> compositionWords(HWND window)
{
    std::vector<std::string> words;
    for (const sim::CompositionCall& call : sim::compositionCalls(window)) {
        if (call.kind == sim::CompositionCall::Attribute) {
            words.push_back(std::to_string(call.attribute) + "=" + std::to_string(call.value));
            continue;
        }
        const MARGINS& m = call.margins;
        words.push_back("margins " + std::to_string(m.cxLeftWidth) + "," +
                        std::to_string(m.cxRightWidth) + "," + std::to_string(m.cyTopHeight) +
                        "," + std::to_string(m.cyBottomHeight));
    }
    return words;
}

} // namespace Vonari

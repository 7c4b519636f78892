/*
 * Turns a capture target into short text for log lines; the index appears only when the target is
 * not primary and has no device name.
 */
#include "core/CaptureTargetDescription.h"

namespace Vonari {

std::string describeCaptureTarget(const CaptureTarget& target)
{
    if (target.primary)
        return "primary";
    if (target.device.empty())
        return "display " + std::to_string(target.index);
    std::string text;
    text.reserve(target.device.size());
    for (const WideChar c : target.device)
        text.push_back(c > 127 ? '?' : char(c));
    return text;
}

} // namespace Vonari

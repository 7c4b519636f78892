/*
 * Turns environment variables into checked settings. The numbers are parsed first, one at a time,
 * and the first bad one ends the read, so a caller gets a complete record or none. Flags and texts
 * cannot fail: a flag is on by mere presence, and an unset text becomes empty. The lookup is
 * passed in, so the same checks serve any source of variables, the process's environment being
 * one.
 */
#include "program/EnvironmentSettings.h"

#include "base/Log.h"
#include "core/ServerSettings.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace Vonari {

namespace {

// The variable's value as a whole decimal number from lowest to highest: unset gives fallback,
// anything else one line and none. unit, when given, follows the range in that line.
template <typename Number>
std::optional<Number> numberIn(const EnvironmentSettings::Lookup& lookup, const char* name,
                               Number lowest, Number highest, Number fallback,
                               const char* unit = nullptr)
{
    const char* text = lookup(name);
    if (text == nullptr)
        return fallback;
    const std::string_view value(text);
    Number number{};
    // Parsing stops at the first character that does not fit: "250us" yields 250 with stop short
    // of the end, and the check below refuses it. A leading space or plus sign, an overflow, or
    // "-1" for an unsigned Number comes back in error.
    const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (!value.empty() && error == std::errc() && stop == value.data() + value.size()
        && number >= lowest && number <= highest)
        return number;
    logError("Invalid %s: %s (must be %lld-%lld%s%s)", name, text,
             static_cast<long long>(lowest), static_cast<long long>(highest), unit ? " " : "",
             unit ? unit : "");
    return std::nullopt;
}

std::string textOf(const EnvironmentSettings::Lookup& lookup, const char* name)
{
    // A std::string must not be built from null, so unset is mapped to empty; callers cannot tell
    // the two apart.
    const char* value = lookup(name);
    return value != nullptr ? value : "";
}

} // namespace

std::optional<EnvironmentSettings> EnvironmentSettings::read(const Lookup& lookup)
{
    constexpr uint32_t kMostSerial = std::numeric_limits<uint32_t>::max();
    // The first bad value ends the reading, with its line.
    const std::optional<int64_t> queueingTarget =
        numberIn<int64_t>(lookup, "VO_QUEUE_US", 1, kLongestQueueingTargetUs,
                          SendBudget::kDefaultQueueingTargetUs, "microseconds");
    if (!queueingTarget)
        return std::nullopt;
    const std::optional<uint32_t> from =
        numberIn<uint32_t>(lookup, "VO_STAGE_FROM", 0, kMostSerial, 0);
    if (!from)
        return std::nullopt;
    const std::optional<uint32_t> to = numberIn<uint32_t>(lookup, "VO_STAGE_TO", 0, kMostSerial, 0);
    if (!to)
        return std::nullopt;
    const std::optional<uint32_t> stride = numberIn<uint32_t>(
        lookup, "VO_STAGE_STRIDE", 1, kMostSerial, DiagnosticsConfig::kDefaultStageStride);
    if (!stride)
        return std::nullopt;

    EnvironmentSettings settings;
    settings.queueingTargetUs = *queueingTarget;
    settings.damageLog = lookup("VO_DAMAGE_LOG") != nullptr;
    settings.diagnostics = {
        .damageAudit = lookup("VO_DAMAGE_AUDIT") != nullptr,
        .auditLogPath = textOf(lookup, "VO_DAMAGE_AUDIT_LOG"),
        .stageDir = textOf(lookup, "VO_STAGE_DIR"),
        .stageFrom = *from,
        .stageTo = *to,
        .stageStride = *stride,
        .stageOnly = textOf(lookup, "VO_STAGE_ONLY"),
    };
    return settings;
}

std::optional<EnvironmentSettings> EnvironmentSettings::fromProcess()
{
    return read([](const char* name) -> const char* { return std::getenv(name); });
}

// The diagnostics are not copied here and have to be taken from this record.
void EnvironmentSettings::applyTo(ServerSettings& settings) const
{
    settings.session.queueingTargetUs = queueingTargetUs;
    settings.session.damageLog = damageLog;
}

} // namespace Vonari

#pragma once

namespace Vonari {

// Texts the developer tools share: the audit's skin label when none is given, and the fault
// texts the stage puts into its USB states: no fault, the driver missing, the connection busy,
// the switch refused and the connection dropped.
inline constexpr char kAuditBaselineLabel[] = "baseline";
inline constexpr const char* kStageUsbFaultTexts[] = {
    "No fault.",
    "Your KV-4 needs the Brevane Link USB driver before it can connect over the cable.",
    "Another program is using the KV-4's USB connection.",
    "The KV-4 did not accept the USB connection.",
    "The USB connection dropped.",
};

} // namespace Vonari

#pragma once

#include <string_view>

namespace Vonari {

// A command-line option's names as the parser registers them, without their dashes. An option
// without a one-letter form has an empty short name.
struct OptionName
{
    std::string_view shortName;
    std::string_view longName;
};

inline constexpr OptionName kPortOption{"p", "port"};
inline constexpr OptionName kUsbOption{"", "usb"};
inline constexpr OptionName kAuthOption{"", "auth"};
inline constexpr OptionName kVirtualCursorOption{"c", "virtual-cursor"};
inline constexpr OptionName kShowCursorOption{"i", "show-cursor"};
inline constexpr OptionName kLocalCursorOption{"b", "local-cursor"};
inline constexpr OptionName kNightModeOption{"n", "night-mode"};
inline constexpr OptionName kGrayModeOption{"g", "gray-mode"};
inline constexpr OptionName kColorMatrixOption{"N", "color-matrix"};
inline constexpr OptionName kFineScrollingOption{"f", "fine-scrolling"};
inline constexpr OptionName kWheelLinesOption{"w", "wheel-lines"};
inline constexpr OptionName kReverseScrollOption{"r", "reverse-scroll"};
inline constexpr OptionName kKeyMapOption{"k", "no-swap-meta-alt"};
inline constexpr OptionName kStickyKeysOption{"t", "sticky-keys"};
inline constexpr OptionName kIgnoreMiddleMouseOption{"m", "ignore-middle-mouse"};
inline constexpr OptionName kClipboardOption{"x", "clipboard"};
inline constexpr OptionName kProfileOption{"", "profile"};
inline constexpr OptionName kNoHardwareDirtyOption{"", "no-hwdirty"};
inline constexpr OptionName kOsDamageOption{"", "os-damage"};
inline constexpr OptionName kAppleScaleOption{"", "apple-scale"};
inline constexpr OptionName kCaptureOption{"", "capture"};
inline constexpr OptionName kQuantizeOption{"q", "quantize"};
inline constexpr OptionName kForceFormatOption{"Q", "force-format"};
inline constexpr OptionName kJpegQualityOption{"j", "jpeg-quality"};
inline constexpr OptionName kChromaSubsamplingOption{"s", "chroma-subsampling"};
inline constexpr OptionName kTrellJpgOption{"y", "trelljpg"};
inline constexpr OptionName kVoOption{"z", "vo"};
inline constexpr OptionName kInvertUpdateModeOption{"C", "invert-update-mode"};
inline constexpr OptionName kDisplayHelperOption{"d", "display-helper"};
inline constexpr OptionName kStandaloneDisplayOption{"", "standalone-display"};
inline constexpr OptionName kVideoHzOption{"", "video-hz"};
inline constexpr OptionName kVideoCodecOption{"", "video-codec"};
inline constexpr OptionName kVideoBitrateOption{"", "video-bitrate"};
inline constexpr OptionName kInstallDriverOption{"", "install-driver"};
inline constexpr OptionName kRepairDriverOption{"", "repair-driver"};
inline constexpr OptionName kUninstallDriverOption{"", "uninstall-driver"};
inline constexpr OptionName kUsbProbeOption{"", "usb-probe"};
inline constexpr OptionName kUsbProbeReadonlyOption{"", "usb-probe-readonly"};
inline constexpr OptionName kUsbBenchOption{"", "usb-bench"};
inline constexpr OptionName kUsbBenchFrameOption{"", "usb-bench-frame"};
inline constexpr OptionName kUsbDebugOption{"", "usb-debug"};
inline constexpr OptionName kInstallUsbDriverOption{"", "install-usb-driver"};
inline constexpr OptionName kUninstallUsbDriverOption{"", "uninstall-usb-driver"};
inline constexpr OptionName kStopOption{"", "stop"};
inline constexpr OptionName kTestPatternOption{"T", "test-pattern"};
inline constexpr OptionName kFpsOption{"", "fps"};
inline constexpr OptionName kResizeOption{"R", "resize"};
inline constexpr OptionName kIpcOption{"", "ipc"};
inline constexpr OptionName kSetupModeOption{"", "setup-mode"};

} // namespace Vonari

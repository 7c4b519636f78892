#pragma once

#include "base/ColorMatrix.h"

#include <cstdint>

namespace Vonari {

// The screen capture method named by --capture. Sck and Cgds belong to another platform;
// the capture source choice refuses them here.
enum class CaptureBackend : int32_t
{
    Auto = 0,
    Dda = 1,
    Wgc = 2,
    Gdi = 3,
    Idd = 4,
    Sck = 5,
    Cgds = 6,
};

// How modifier keysyms from the client are remapped before injection.
enum class KeyMapMode : int32_t
{
    NoRemap = 0,
    SwapMetaAlt = 1,     // Alt <-> Windows key
    CtrlToMeta = 2,      // LCtrl->Meta, RCtrl->LCtrl, RAlt->RMeta
    CtrlToMetaClick = 3, // LCtrl->Meta, RAlt->LCtrl, RCtrl is the left button
};

// A reduced pixel format imposed on third-party clients.
enum class ForceFormat : int32_t
{
    None = 0,
    Rgb555 = 1, // 16 bits per pixel
    Rgb222 = 2, // 8 bits per pixel
};

// The server's option values, as the command line sets them. The program fills one record on
// the main thread and hands each part the settings it uses, so nothing reads it concurrently.
// Start values are those before the command line is applied; several flags only take their
// usual value (true, or keymap SwapMetaAlt) once it has been.
struct ServerOptions
{
    bool usb = false;
    bool hideCursorInCapture = false;
    bool nightMode = false;
    int32_t nightPercent = 50; // brightness kept, 1..100
    KeyMapMode keyMapMode = KeyMapMode::NoRemap;
    bool clipboardSync = false;
    bool profile = false;
    bool hardwareDirtyRects = true; // trust Desktop Duplication's damage rectangles
    CaptureBackend captureBackend = CaptureBackend::Auto;
    bool quantize = false;
    ForceFormat forceFormat = ForceFormat::None;
    bool forceFormatDither = false; // Bayer dithering for Rgb222
    bool ignoreMiddleButton = false;
    bool stickyKeys = false;
    bool displayHelper = false;     // virtual display while a client is connected
    bool standaloneDisplay = false; // virtual display from start-up on
    int32_t videoCeilingHz = 90;    // network clients only
    bool videoCodec = false;
    int32_t videoBitrate = 6'000'000; // bits per second
    bool virtualCursor = false;
    int32_t virtualCursorSize = 21;  // logical pixels
    int32_t virtualCursorBorder = 1; // logical pixels
    bool grayMode = false;
    bool grayRed = false;
    bool grayGreen = false;
    bool grayBlue = false;
    bool fineScroll = false;
    int32_t fineScrollVertical = 30;   // pixels per wheel event
    int32_t fineScrollHorizontal = 30; // pixels per wheel event
    int32_t wheelLinesVertical = 3;    // lines per wheel event
    int32_t wheelLinesHorizontal = 3;  // lines per wheel event
    bool reverseScrollVertical = false;
    bool reverseScrollHorizontal = false;
    bool productProtocol = false;  // the product's own client protocol (-z, or implied by --usb)
    bool invertUpdateMode = false; // push mode = productProtocol != invertUpdateMode
    bool cursorPipeline = false;   // poll and send cursor shapes
    bool richCursorLegacy = false; // RichCursor even where CursorWithAlpha is supported
    bool cursorPositionBroadcast = false;
    int32_t jpegQuality = 0; // 0: the client's quality level
    // -1 never subsample, 0 subsample at every quality, N only while the quality is below N.
    int32_t chromaThreshold = 0;
    bool chroma420 = false; // 4:2:0 rather than 4:2:2
    bool trellJpg = false;
    bool trellJpgDebug = false;
    int32_t resizeWidth = 0; // forced output size, in force when both are positive
    int32_t resizeHeight = 0;
    bool resizeCursor = false; // rescale cursor shapes to the forced output size
    bool testPattern = false;  // serve a synthetic image instead of the screen
    int32_t testPatternWidth = 800;
    int32_t testPatternHeight = 600;
    bool colorMatrixEnabled = false;
    ColorMatrix colorMatrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
};

} // namespace Vonari

#pragma once

#include "base/PixelFormat.h"

#include <QByteArray>

#include <cstdint>
#include <span>

namespace Vonari {

// What a session does with each client message. RfbMessageReader calls one method per message,
// once the whole message has been consumed, with its fields in host order.
class RfbMessageHandler
{
public:
    virtual ~RfbMessageHandler() = default;

    virtual void onUpdateRequest(bool incrementalRequest, uint16_t x, uint16_t y, uint16_t width,
                                 uint16_t height) = 0;
    virtual void onSetPixelFormat(PixelFormat format) = 0;
    // The numbers as the client sent them, in its order of preference.
    virtual void onSetEncodings(std::span<const int32_t> encodings) = 0;
    virtual void onKeyEvent(uint32_t keysym, bool down) = 0;
    virtual void onPointerEvent(uint8_t mask, uint16_t x, uint16_t y) = 0;
    // The text's bytes, unchecked; only from a reader that keeps cut text.
    virtual void onClientCutText(const QByteArray& text) = 0;
    // The count of tile lanes the client says it opened.
    virtual void onLanesOpened(uint8_t opened) = 0;
    virtual void onPanelRate(uint8_t hertz) = 0;
    virtual void onOrientation(bool portrait) = 0;
    // Percentages the client reports for its panel.
    virtual void onBacklight(uint8_t level) = 0;
    virtual void onWarmth(uint8_t level) = 0;
    // A message of this many bytes was announced; none of it has been consumed.
    virtual void onOversizedMessage(int64_t bytes) = 0;
};

} // namespace Vonari

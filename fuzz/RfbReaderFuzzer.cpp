// The client message reader alone, over the in-memory link: every byte it is given is read until
// it consumes nothing, with a handler that does nothing.
//
// The input: a control byte, then the client's bytes.
//   control bit 0  the link is little-endian, as for the product's own client;
//   control bit 1  ClientCutText's bytes are kept and handed over rather than skipped.

#include "FuzzInput.h"

#include "support/MemoryLink.h"

#include "core/RfbMessageHandler.h"
#include "core/RfbMessageReader.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <span>

namespace Vonari {
namespace {

class IgnoringHandler final : public RfbMessageHandler
{
public:
    void onUpdateRequest(bool, uint16_t, uint16_t, uint16_t, uint16_t) override {}
    void onSetPixelFormat(PixelFormat) override {}
    void onSetEncodings(std::span<const int32_t>) override {}
    void onKeyEvent(uint32_t, bool) override {}
    void onPointerEvent(uint8_t, uint16_t, uint16_t) override {}
    void onClientCutText(const QByteArray&) override {}
    void onLanesOpened(uint8_t) override {}
    void onPanelRate(uint8_t) override {}
    void onOrientation(bool) override {}
    void onBacklight(uint8_t) override {}
    void onWarmth(uint8_t) override {}
    void onOversizedMessage(int64_t) override {}
};

} // namespace
} // namespace Vonari

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vonari;
    FuzzInput input({data, size});
    const uint8_t control = input.take();
    const std::span<const uint8_t> bytes = input.rest();
    MemoryLink link;
    link.setByteOrder((control & 1) != 0 ? ILink::LittleEndian : ILink::BigEndian);
    link.peer().feed(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    IgnoringHandler handler;
    RfbMessageReader reader(link, handler, (control & 2) != 0);
    while (reader.readMessage()) {
    }
    return 0;
}

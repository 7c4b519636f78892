#pragma once

#include "support/LittleEndianRfbClient.h"
#include "support/fakeusb/FakeUsbBus.h"
#include "usb/UsbSessionFixture.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QtEndian>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vonari {

// The tablet's app on the fake tablet's accessory endpoints: it opens a client session with a
// Hello that asks for no pings, and carries its RFB bytes in Data frames. What else the server
// sends is kept by type, so a test can see the HelloAck and any Goodbye.
class CableClient final : public RfbClientTransport
{
public:
    explicit CableClient(FakeTablet& tablet) : tablet_(tablet) {}

    void hello() { write(helloFrame(0)); }
    void send(const QByteArray& bytes) override
    {
        write(usbFrame(kData, std::string_view(bytes.constData(), size_t(bytes.size()))));
    }

    QByteArray receive(int milliseconds) override
    {
        QDeadlineTimer deadline(milliseconds);
        QByteArray data;
        for (;;) {
            parse(data);
            if (!data.isEmpty() || deadline.hasExpired())
                return data;
            if (tablet_.waitFromHost(1, int(deadline.remainingTime()))) {
                const std::vector<uint8_t> bytes = tablet_.takeFromHost();
                unparsed_.append(reinterpret_cast<const char*>(bytes.data()),
                                 qsizetype(bytes.size()));
            }
        }
    }

    // The types of the frames other than Data, in the order they came.
    const std::vector<uint8_t>& controlFrames() const { return controls_; }

private:
    void write(const std::string& frame)
    {
        tablet_.sendToHost(std::span(reinterpret_cast<const uint8_t*>(frame.data()), frame.size()));
    }

    // Whole frames off the front of what came; Data payloads go to data.
    void parse(QByteArray& data)
    {
        constexpr qsizetype kHeaderBytes = 12;
        while (unparsed_.size() >= kHeaderBytes) {
            const auto length = qsizetype(qFromLittleEndian<uint32_t>(unparsed_.constData() + 8));
            if (unparsed_.size() < kHeaderBytes + length)
                return;
            const auto type = uint8_t(unparsed_[4]);
            const QByteArray payload = unparsed_.mid(kHeaderBytes, length);
            unparsed_.remove(0, kHeaderBytes + length);
            if (type == kData) {
                data += payload;
                continue;
            }
            controls_.push_back(type);
        }
    }

    FakeTablet& tablet_;
    QByteArray unparsed_;
    std::vector<uint8_t> controls_;
};

} // namespace Vonari

#pragma once

#include "links/ILinkListener.h"
#include "links/UsbStatus.h"

namespace Vonari {

// The source of the clients that reach the server over the USB cable. Lives on the main
// thread.
class UsbLinkListener final : public ILinkListener
{
    Q_OBJECT

public:
    explicit UsbLinkListener(QObject* parent = nullptr);
    ~UsbLinkListener() override;

    // The port is not used.
    bool listen(uint16_t port) override;
    void close() override;
    bool isListening() const override;
    bool usesPort() const override { return true; }
    QString errorString() const override;
    ILink* nextPendingConnection() override;

    UsbStatus status() const;

signals:
    void usbStatusChanged(Vonari::UsbStatus status);

private:
    bool listening_ = false;
};

} // namespace Vonari

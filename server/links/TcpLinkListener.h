#pragma once

#include "links/ILinkListener.h"

class QTcpServer;

namespace Vonari {
class Clock;
}

namespace Vonari {

// Accepts the clients' RFB connections on the server's TCP port, on every IPv4 and IPv6
// address, and makes each accepted socket a TcpLink. Lives on the main thread.
class TcpLinkListener final : public ILinkListener
{
    Q_OBJECT

public:
    // clock is handed to every link the listener makes.
    explicit TcpLinkListener(Clock& clock, QObject* parent = nullptr);
    ~TcpLinkListener() override;

    bool listen(uint16_t port) override;
    void close() override;
    bool isListening() const override;
    bool usesPort() const override { return true; }
    QString errorString() const override;
    // The new link is a child of this listener until the server takes it over.
    ILink* nextPendingConnection() override;

private:
    Clock& clock_;
    QTcpServer* server_;
};

} // namespace Vonari

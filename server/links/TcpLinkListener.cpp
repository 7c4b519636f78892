/*
 * Wraps a QTcpServer and forwards its newConnection signal as the listener's own. The receiver
 * then calls nextPendingConnection(), which turns a waiting socket into a TcpLink.
 */
#include "links/TcpLinkListener.h"

#include "links/TcpLink.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace Vonari {

TcpLinkListener::TcpLinkListener(Clock& clock, QObject* parent)
    : ILinkListener(parent)
    , clock_(clock)
    , server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &ILinkListener::newConnection);
}

TcpLinkListener::~TcpLinkListener()
{
    // The server is a child object, deleted only later by QObject's destructor, so it can still be
    // used here.
    close();
}

bool TcpLinkListener::listen(uint16_t port)
{
    return server_->listen(QHostAddress::Any, port);
}

void TcpLinkListener::close()
{
    if (server_->isListening())
        server_->close();
}

bool TcpLinkListener::isListening() const
{
    return server_->isListening();
}

QString TcpLinkListener::errorString() const
{
    return server_->errorString();
}

ILink* TcpLinkListener::nextPendingConnection()
{
    // Null means that no connection is waiting, so a caller can loop until it gets one.
    QTcpSocket* socket = server_->nextPendingConnection();
    return socket ? new TcpLink(socket, clock_, this) : nullptr;
}

} // namespace Vonari

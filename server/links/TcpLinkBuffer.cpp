/*
 * Passes staged bytes on by one of two routes: whole blocks go to the writer once one is set,
 * otherwise the bytes are written and flushed through the socket.
 */
#include "links/TcpLinkBuffer.h"

#include "links/ILink.h"
#include "links/SocketWriter.h"

#include <QTcpSocket>

namespace Vonari {

TcpLinkBuffer::TcpLinkBuffer()
    : StagingBuffer(ILink::BigEndian)
{
}

bool TcpLinkBuffer::isOpen() const
{
    return socket_ != nullptr && socket_->state() == QAbstractSocket::ConnectedState;
}

bool TcpLinkBuffer::pushBlock(std::unique_ptr<char[]>& block, int64_t length)
{
    if (writer_ == nullptr)
        return pushOn(block.get(), length);
    // True from here on means only that the block was handed over, not that it was sent.
    writer_->enqueueBlock(block, static_cast<size_t>(length));
    return true;
}

bool TcpLinkBuffer::pushOn(const char* data, int64_t length)
{
    if (socket_ == nullptr)
        return false;
    // Aborting drops the connection at once, so isOpen() is false straight after a failed write.
    if (socket_->write(data, length) < 0) {
        socket_->abort();
        return false;
    }
    socket_->flush();
    return true;
}

} // namespace Vonari

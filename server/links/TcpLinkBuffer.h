#pragma once

#include "links/StagingBuffer.h"

class QTcpSocket;

namespace Vonari {

class SocketWriter;

// A TCP link's write stager: staged blocks go whole to the link's writer thread once the link
// is tuned, and their bytes straight to the Qt socket before that (or when the socket has no
// descriptor).
class TcpLinkBuffer final : public StagingBuffer
{
public:
    TcpLinkBuffer();

    // Null when the link gives its socket up.
    void setSocket(QTcpSocket* socket) { socket_ = socket; }
    void setWriter(SocketWriter* writer) { writer_ = writer; }

    bool isOpen() const override;

protected:
    bool pushOn(const char* data, int64_t length) override;
    bool pushBlock(std::unique_ptr<char[]>& block, int64_t length) override;

private:
    QTcpSocket* socket_ = nullptr;
    SocketWriter* writer_ = nullptr;
};

} // namespace Vonari

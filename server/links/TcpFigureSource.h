#pragma once

// Windows declares mstcpip.h's types in winsock2.h, so it comes first.
#include <winsock2.h>
#include <mstcpip.h>

namespace Vonari {

// Where a send-rate sampler reads a socket's figures: the system's TCP stack, or a table in tests.
class TcpFigureSource
{
public:
    virtual ~TcpFigureSource() = default;

    // The socket's SO_SNDBUF; false when the query failed.
    virtual bool sendBufferBytes(SOCKET socket, int& bytes) const = 0;
    // The socket's SIO_TCP_INFO record, version 0; false when the query failed.
    virtual bool tcpInfo(SOCKET socket, TCP_INFO_v0& info) const = 0;

    // The system's own figures, through Winsock.
    static const TcpFigureSource& system();
};

} // namespace Vonari

#include "links/TcpFigureSource.h"

namespace Vonari {

namespace {

class WinsockFigures final : public TcpFigureSource
{
public:
    bool sendBufferBytes(SOCKET socket, int& bytes) const override
    {
        int length = sizeof bytes;
        return getsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&bytes), &length)
               == 0;
    }

    bool tcpInfo(SOCKET socket, TCP_INFO_v0& info) const override
    {
        DWORD version = 0;
        DWORD returned = 0;
        info = {};
        return WSAIoctl(socket, SIO_TCP_INFO, &version, sizeof version, &info, sizeof info,
                        &returned, nullptr, nullptr)
               == 0;
    }
};

} // namespace

const TcpFigureSource& TcpFigureSource::system()
{
    static const WinsockFigures figures;
    return figures;
}

} // namespace Vonari

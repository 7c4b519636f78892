/*
 * Moves, duplicates and closes socket descriptors, with INVALID_SOCKET as the mark of an owner
 * that holds nothing.
 */
#include "links/UniqueSocket.h"

#include "base/Log.h"

// Windows wants winsock2.h before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <utility>

namespace Vonari {

UniqueSocket::UniqueSocket(UniqueSocket&& other) noexcept
    : socket_(std::exchange(other.socket_, INVALID_SOCKET))
{
}

UniqueSocket& UniqueSocket::operator=(UniqueSocket&& other) noexcept
{
    // Without this test a self-move would close the very descriptor that is to be kept.
    if (this != &other) {
        reset();
        socket_ = std::exchange(other.socket_, INVALID_SOCKET);
    }
    return *this;
}

UniqueSocket UniqueSocket::duplicateOf(SOCKET socket)
{
    // Duplication takes two steps: the first describes the socket for a target process, here this
    // one, and the second opens a new descriptor from that description.
    WSAPROTOCOL_INFOW info;
    if (WSADuplicateSocketW(socket, GetCurrentProcessId(), &info) != 0) {
        logError("WSADuplicateSocketW failed: %d", WSAGetLastError());
        return {};
    }
    const SOCKET copy =
        WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0, 0);
    if (copy == INVALID_SOCKET) {
        logError("WSASocketW failed: %d", WSAGetLastError());
        return {};
    }
    return UniqueSocket(copy);
}

void UniqueSocket::reset()
{
    // The member is emptied before closesocket() runs, so a second reset() does nothing.
    if (socket_ != INVALID_SOCKET)
        closesocket(std::exchange(socket_, INVALID_SOCKET));
}

bool setIntOption(SOCKET socket, int level, int option, int value)
{
    return setsockopt(socket, level, option, reinterpret_cast<const char*>(&value), sizeof value)
        == 0;
}

} // namespace Vonari

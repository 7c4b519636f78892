#pragma once

#include <winsock2.h>

#include <utility>

namespace Vonari {

// Sole owner of one socket descriptor, which it closes when it lets the descriptor go.
class UniqueSocket
{
public:
    UniqueSocket() = default;
    explicit UniqueSocket(SOCKET socket)
        : socket_(socket)
    {
    }
    ~UniqueSocket() { reset(); }

    UniqueSocket(UniqueSocket&& other) noexcept;
    UniqueSocket& operator=(UniqueSocket&& other) noexcept;

    // A descriptor of its own on the socket the given one names: closing either leaves the
    // other working, and the connection ends with the last of them. Empty, after one console
    // line, when the system refuses one.
    static UniqueSocket duplicateOf(SOCKET socket);

    SOCKET get() const { return socket_; }
    explicit operator bool() const { return socket_ != INVALID_SOCKET; }
    // Closes the descriptor now, if there is one.
    void reset();
    // Gives the descriptor up without closing it.
    SOCKET release() { return std::exchange(socket_, INVALID_SOCKET); }

private:
    SOCKET socket_ = INVALID_SOCKET;
};

// Sets a socket option that takes an int; false when the system refuses it.
bool setIntOption(SOCKET socket, int level, int option, int value);

} // namespace Vonari

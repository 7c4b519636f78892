#pragma once

#include <cstdint>

namespace Vonari {

class ILink;

// The security step of the handshake. The server knows one type, None; no authentication exists.
class RfbSecurity
{
public:
    static constexpr uint8_t kSecurityNone = 1;

    explicit RfbSecurity(ILink* link);

    void setVersion(int32_t major, int32_t minor);
    void offer();
    // Reads the client's choice and answers it. On a refused choice the link is closed.
    bool readChoice();

private:
    ILink* link;
    int32_t major = 3;
    int32_t minor = 8;
};

} // namespace Vonari

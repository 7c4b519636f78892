/*
 * Offers the client None as the one security type, then reads and answers its choice. Both steps
 * branch on the minor version, so setVersion has to come before offer unless the client speaks
 * 3.8, the default.
 */
#include "core/RfbSecurity.h"

#include "base/Log.h"
#include "links/ILink.h"

#include <cstring>

namespace Vonari {

namespace {

constexpr uint32_t kSecurityResultOk = 0;
constexpr uint32_t kSecurityResultFailed = 1;
constexpr char kRefusalReason[] = "unsupported security type";

} // namespace

RfbSecurity::RfbSecurity(ILink* securedLink) : link(securedLink) {}

void RfbSecurity::setVersion(int32_t newMajor, int32_t newMinor)
{
    major = newMajor;
    minor = newMinor;
}

void RfbSecurity::offer()
{
    IBuffer& out = link->buffer();
    if (minor > 6) {
        out.put(uint8_t(1)).put(kSecurityNone);
    } else {
        // RFB 3.3: the server decides, and says which type with a U32.
        out.put(uint32_t(kSecurityNone));
        logOutput("offering (legacy): None");
    }
    out.flush();
}

bool RfbSecurity::readChoice()
{
    // The 3.3 offer was already final and no choice byte follows it; reading one would eat into
    // the client's next message.
    if (minor < 7) {
        logOutput("legacy client: proceeding with None auth");
        return true;
    }
    // False with the link still open means the byte has not arrived and the call can be repeated;
    // after a refusal the link is closed.
    if (link->bytesAvailable() < 1)
        return false;
    uint8_t chosen = 0;
    link->stream().read(chosen);
    IBuffer& out = link->buffer();
    if (chosen == kSecurityNone) {
        // RFB 3.7 has no SecurityResult after None; 3.8 always answers the choice.
        if (minor >= 8) {
            out.put(kSecurityResultOk);
            out.flush();
        }
        return true;
    }
    logError("unsupported security type (auth plugin unavailable)");
    // Version 3.7 gets this failure result too, but without the reason.
    out.put(kSecurityResultFailed);
    if (minor >= 8) {
        // RFB 3.8 explains a failure before closing.
        const uint32_t length = uint32_t(std::strlen(kRefusalReason));
        out.put(length);
        out.writeRawData(kRefusalReason, int(length));
    }
    out.flush();
    link->close();
    return false;
}

} // namespace Vonari

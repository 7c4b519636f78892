#include "core/RfbHandshake.h"

#include "base/Clock.h"
#include "core/ClientDamage.h"
#include "core/IProtocol.h"
#include "core/RfbMessageWriter.h"
#include "core/SessionWake.h"
#include "links/ILink.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Vonari {

namespace {

constexpr char kServerVersion[] = "RFB 003.008\n";
constexpr int kVersionLength = 12;
constexpr char kDesktopName[] = "Vonari";
constexpr int32_t kLegacyMergeSlack = 60;
// A link that cannot announce arrivals is asked again after this long, so that a stop request
// still ends the wait.
constexpr int kUnannouncedWaitMs = 10;

// A decimal number as the C library reads one: leading blanks and a sign allowed, reading
// stops at the first non-digit, no digits give 0.
int32_t versionNumber(const char* text, size_t length)
{
    char digits[kVersionLength + 1] = {};
    std::memcpy(digits, text, std::min(length, size_t(kVersionLength)));
    return int32_t(std::strtol(digits, nullptr, 10));
}

} // namespace

RfbHandshake::RfbHandshake(ILink& clientLink, RfbMessageWriter& messageWriter,
                           Clock& timeOutClock, SessionWake& sessionWake,
                           ClientDamage& clientDamage, const IProtocol& owner)
    : link(clientLink),
      writer(messageWriter),
      clock(timeOutClock),
      wake(sessionWake),
      damage(clientDamage),
      session(owner),
      security(&clientLink)
{
}

bool RfbHandshake::waitForBytes(int64_t count)
{
    const int64_t deadline = deadlineAfter(clock.nowNs(), int64_t{kTimeoutMs} * 1000);
    for (;;) {
        if (link.bytesAvailable() >= count)
            return true;
        if (!link.isConnected() || session.stopRequested())
            return false;
        const int64_t now = clock.nowNs();
        if (now >= deadline)
            return false;
        // The link's arrivals, its end and a stop request all wake the session.
        if (link.announcesArrivals())
            wake.wait(clock, (deadline - now + 999) / 1000);
        else
            link.waitForReadyRead(kUnannouncedWaitMs);
    }
}

bool RfbHandshake::negotiate()
{
    link.write(kServerVersion, kVersionLength);
    link.buffer().flush();
    if (!waitForBytes(kVersionLength))
        return false;

    char version[kVersionLength];
    link.read(version, kVersionLength);
    std::fputs("client protocol: ", stdout);
    std::fwrite(version, 1, kVersionLength, stdout);

    int32_t major = 3;
    int32_t minor = 8;
    if (std::memcmp(version, "RFB ", 4) == 0) {
        major = versionNumber(version + 4, kVersionLength - 4);
        minor = versionNumber(version + 8, kVersionLength - 8);
    }
    security.setVersion(major, minor);
    std::printf("    parsed version: %d.%d", major, minor);
    if (minor < 7) {
        std::fputs(" (legacy)", stdout);
        damage.setMergeSlack(kLegacyMergeSlack);
    }
    std::fputc('\n', stdout);

    protocolState = VersionRead;
    security.offer();

    protocolState = SecurityOffered;
    if (minor >= 7 && !waitForBytes(1))
        return false;
    if (!security.readChoice())
        return false;

    protocolState = SecurityAccepted;
    if (!waitForBytes(1))
        return false;
    uint8_t shared = 0;
    link.stream().read(shared);
    std::puts("received client init");
    return true;
}

void RfbHandshake::sendServerInit(uint16_t width, uint16_t height, const PixelFormat& format)
{
    writer.writeServerInit(link.buffer(), width, height, format, kDesktopName);
    std::puts("sent server init");
    protocolState = Running;
}

} // namespace Vonari

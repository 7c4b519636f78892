#include "core/RfbHandshake.h"

#include "base/Log.h"
#include "core/ClientDamage.h"
#include "core/FrameClock.h"
#include "core/IProtocol.h"
#include "core/RfbMessageWriter.h"
#include "core/SessionWake.h"
#include "links/ILink.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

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

// The client's version bytes exactly as they came, whatever they hold, then what was read from
// them.
void logVersion(const char* version, int32_t major, int32_t minor)
{
    constexpr std::string_view kLabel = "client protocol: ";
    // Room for the label, the version and two numbers of any size.
    char line[128];
    size_t length = kLabel.copy(line, kLabel.size());
    std::memcpy(line + length, version, kVersionLength);
    length += kVersionLength;
    const int parsed = std::snprintf(line + length, sizeof line - length,
                                     "    parsed version: %d.%d%s", int(major), int(minor),
                                     minor < 7 ? " (legacy)" : "");
    length += size_t(std::max(parsed, 0));
    logLine(LogStream::output, std::string_view(line, length));
}

} // namespace

RfbHandshake::RfbHandshake(ILink& clientLink, RfbMessageWriter& messageWriter,
                           FrameClock& timeOutClock, SessionWake& sessionWake,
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

    int32_t major = 3;
    int32_t minor = 8;
    if (std::memcmp(version, "RFB ", 4) == 0) {
        major = versionNumber(version + 4, kVersionLength - 4);
        minor = versionNumber(version + 8, kVersionLength - 8);
    }
    security.setVersion(major, minor);
    if (minor < 7)
        damage.setMergeSlack(kLegacyMergeSlack);
    logVersion(version, major, minor);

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
    logOutput("received client init");
    return true;
}

void RfbHandshake::sendServerInit(uint16_t width, uint16_t height, const PixelFormat& format)
{
    writer.writeServerInit(link.buffer(), width, height, format, kDesktopName);
    logOutput("sent server init");
    protocolState = Running;
}

} // namespace Vonari

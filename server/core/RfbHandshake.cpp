#include "core/RfbProtocol.h"

#include "core/ForcedFormat.h"
#include "core/RfbInput.h"
#include "core/RfbSecurity.h"
#include "core/SysCapture.h"
#include "links/ILink.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Vonari {

namespace {

constexpr int kVersionLength = 12;
constexpr char kDesktopName[] = "Vonari";
constexpr int32_t kLegacyMergeSlack = 60;

// A decimal number as the C library reads one: leading blanks and a sign allowed, reading
// stops at the first non-digit, no digits give 0.
int32_t versionNumber(const char* text, size_t length)
{
    char digits[kVersionLength + 1] = {};
    std::memcpy(digits, text, std::min(length, size_t(kVersionLength)));
    return int32_t(std::strtol(digits, nullptr, 10));
}

} // namespace

bool RfbProtocol::waitForBytes(int64_t count, int32_t timeoutMs)
{
    if (link && link->bytesAvailable() >= count)
        return true;
    const int64_t deadline = deadlineAfter(clientClock.nowNs(), int64_t{timeoutMs} * 1000);
    for (;;) {
        if (!link || !link->isConnected() || stopRequested())
            return false;
        if (clientClock.nowNs() >= deadline)
            return false;
        link->waitForReadyRead(10);
        if (link && link->bytesAvailable() >= count)
            return true;
    }
}

bool RfbProtocol::handshake()
{
    if (!waitForBytes(kVersionLength, kHandshakeTimeoutMs)
        || link->bytesAvailable() < kVersionLength)
        return false;

    char version[kVersionLength];
    link->read(version, kVersionLength);
    std::fputs("client protocol: ", stdout);
    std::fwrite(version, 1, kVersionLength, stdout);

    int32_t major = 3;
    int32_t minor = 8;
    if (std::memcmp(version, "RFB ", 4) == 0) {
        major = versionNumber(version + 4, kVersionLength - 4);
        minor = versionNumber(version + 8, kVersionLength - 8);
    }
    security->setVersion(major, minor);
    std::printf("    parsed version: %d.%d", major, minor);
    if (minor < 7) {
        std::fputs(" (legacy)", stdout);
        damage.setMergeSlack(kLegacyMergeSlack);
    }
    std::fputc('\n', stdout);

    protocolState = VersionRead;
    security->offer();

    protocolState = SecurityOffered;
    if (minor >= 7 && !waitForBytes(1, kHandshakeTimeoutMs))
        return false;
    if (!security->readChoice())
        return false;

    protocolState = SecurityAccepted;
    if (!waitForBytes(1, kHandshakeTimeoutMs) || link->bytesAvailable() < 1)
        return false;
    uint8_t shared = 0;
    link->stream().read(shared);
    std::puts("received client init");

    sendServerInit();
    protocolState = Running;
    return true;
}

void RfbProtocol::sendServerInit()
{
    CaptureSize size;
    InputGeometry geometry;
    if (pump) {
        CaptureLock capture = pump->lockCapture();
        if (SysCapture* plugin = capture.capture()) {
            size = plugin->size();
            geometry = inputGeometry(*plugin);
        }
    }

    std::puts("sending server init...");

    input->setGeometry(geometry);

    // Updates go out in the advertised format until the client sends SetPixelFormat.
    PixelFormat announced = kFrameFormat;
    if (const ForcedFormat* forced = forcedFormat()) {
        std::puts(forced->announcement);
        announced = forced->format;
    }
    encodings.resetFormat(announced);
    writer.writeServerInit(link->buffer(), uint16_t(size.width), uint16_t(size.height),
                           announced, kDesktopName);
    std::puts("sent server init");
}

} // namespace Vonari

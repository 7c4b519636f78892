#include "core/RfbGreeting.h"

#include "links/ILink.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Vonari {

namespace {

constexpr char kServerVersion[] = "RFB 003.008\n";

// A decimal number as the C library reads one: leading blanks and a sign allowed, reading
// stops at the first non-digit, no digits give 0.
int32_t versionNumber(const char* text, size_t length)
{
    char digits[RfbGreeting::kVersionLength + 1] = {};
    std::memcpy(digits, text, std::min(length, size_t(RfbGreeting::kVersionLength)));
    return int32_t(std::strtol(digits, nullptr, 10));
}

} // namespace

RfbGreeting::RfbGreeting(ILink& clientLink, bool littleEndian)
    : link(clientLink), security(&clientLink)
{
    // A plain RFB client keeps the link's big-endian default.
    if (littleEndian)
        link.setByteOrder(ILink::LittleEndian);
}

void RfbGreeting::sendVersion()
{
    link.write(kServerVersion, kVersionLength);
    link.buffer().flush();
}

RfbGreeting::Step RfbGreeting::advance()
{
    for (;;) {
        if (current == Step::Done || current == Step::Failed
            || link.bytesAvailable() < bytesWanted())
            return current;
        switch (current) {
        case Step::Version:
            readVersion();
            break;
        case Step::SecurityChoice:
            current = security.readChoice() ? Step::ClientInit : Step::Failed;
            break;
        case Step::ClientInit: {
            uint8_t shared = 0;
            link.stream().read(shared);
            std::puts("received client init");
            current = Step::Done;
            break;
        }
        case Step::Done:
        case Step::Failed:
            break;
        }
    }
}

void RfbGreeting::readVersion()
{
    char version[kVersionLength];
    link.read(version, kVersionLength);
    std::fputs("client protocol: ", stdout);
    std::fwrite(version, 1, kVersionLength, stdout);

    int32_t major = 3;
    minor = 8;
    if (std::memcmp(version, "RFB ", 4) == 0) {
        major = versionNumber(version + 4, kVersionLength - 4);
        minor = versionNumber(version + 8, kVersionLength - 8);
    }
    security.setVersion(major, minor);
    std::printf("    parsed version: %d.%d", major, minor);
    if (legacy())
        std::fputs(" (legacy)", stdout);
    std::fputc('\n', stdout);

    security.offer();
    if (legacy()) {
        // RFB 3.3 has no choice to read: the server's word stands.
        security.readChoice();
        current = Step::ClientInit;
    } else {
        current = Step::SecurityChoice;
    }
}

} // namespace Vonari

#include "core/RfbGreeting.h"

#include "base/EscapedText.h"
#include "base/Log.h"
#include "links/ILink.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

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

// "client protocol: " and the client's version, then what was read from it: two lines, written
// at once. The version's bytes are the client's, whatever they hold: a control byte among them
// is spelt out (base/EscapedText.h), and only the line feed a version ends with ends the line;
// without it the server ends the line itself.
void logVersion(std::string_view version, int32_t major, int32_t minor)
{
    std::string line = "client protocol: ";
    appendEscaped(line, version.ends_with('\n') ? version.substr(0, version.size() - 1) : version);
    char parsed[64];
    const int length = std::snprintf(parsed, sizeof parsed, "\n    parsed version: %d.%d%s",
                                     int(major), int(minor), minor < 7 ? " (legacy)" : "");
    line.append(parsed, size_t(std::clamp(length, 0, int(sizeof parsed) - 1)));
    logLine(LogStream::output, line);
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

int64_t RfbGreeting::bytesWanted() const
{
    switch (current) {
    case Step::Version:
        return kVersionLength;
    case Step::Offer:
        return 0;
    case Step::SecurityChoice:
        // RFB 3.3 has no choice to read: the server's word stands.
        return legacy() ? 0 : 1;
    case Step::ClientInit:
    case Step::Done:
    case Step::Failed:
        break;
    }
    return 1;
}

RfbGreeting::Step RfbGreeting::advance()
{
    while (takeStep()) {
    }
    return current;
}

bool RfbGreeting::takeStep()
{
    if (current == Step::Done || current == Step::Failed
        || link.bytesAvailable() < bytesWanted())
        return false;
    switch (current) {
    case Step::Version:
        readVersion();
        current = Step::Offer;
        break;
    case Step::Offer:
        security.offer();
        current = Step::SecurityChoice;
        break;
    case Step::SecurityChoice:
        current = security.readChoice() ? Step::ClientInit : Step::Failed;
        break;
    case Step::ClientInit: {
        uint8_t shared = 0;
        link.stream().read(shared);
        logOutput("received client init");
        current = Step::Done;
        break;
    }
    case Step::Done:
    case Step::Failed:
        break;
    }
    return true;
}

void RfbGreeting::readVersion()
{
    char version[kVersionLength];
    link.read(version, kVersionLength);

    int32_t major = 3;
    minor = 8;
    if (std::memcmp(version, "RFB ", 4) == 0) {
        major = versionNumber(version + 4, kVersionLength - 4);
        minor = versionNumber(version + 8, kVersionLength - 8);
    }
    security.setVersion(major, minor);
    logVersion(std::string_view(version, kVersionLength), major, minor);
}

} // namespace Vonari

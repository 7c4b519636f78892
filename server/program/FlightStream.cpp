#include "program/FlightStream.h"

#include "base/FlightClock.h"

// Windows wants winsock2.h before windows.h.
#include <winsock2.h>

#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>

namespace Vonari {

namespace {

constexpr int kRequestBytes = 64;

unsigned long long wide(uint64_t figure)
{
    return figure;
}

} // namespace

FlightStream::FlightStream(SOCKET viewer)
    : socket(viewer)
{
}

bool FlightStream::begin()
{
    const std::string_view label = recorder.streamLabel();
    if (!addLine("voflight 1 %.*s %ld\n", static_cast<int>(label.size()), label.data(),
                 static_cast<long>(GetCurrentProcessId()))
        || !addClock() || !announceNames() || !addLine("begin\n") || !flush())
        return false;
    cursor = {recorder.newestSeq(), 0};
    return true;
}

FlightStream::Turn FlightStream::turn()
{
    std::array<char, kRequestBytes> requests;
    // The socket does not wait: with nothing from the viewer the receive fails, and the turn
    // goes on. A viewer that has gone is noticed by the flush at the end of the turn.
    const int received = recv(socket, requests.data(), kRequestBytes, 0);
    if (received == 0)
        return Turn::Ended;
    for (int i = 0; i < received; ++i) {
        if (requests[i] == 't' && !addClock())
            return Turn::Ended;
    }

    const size_t taken = recorder.read(cursor, records);
    if (cursor.lost != 0) {
        if (!addLine("lost %llu\n", wide(cursor.lost)))
            return Turn::Ended;
        cursor.lost = 0;
    }
    for (const FlightRecord& record : std::span(records).first(taken)) {
        if (!addLine("r %llu %u %u %u %u %u\n", wide(record.startNs), record.wallNs, record.cpuNs,
                     unsigned{record.kind}, unsigned{record.thread}, record.value))
            return Turn::Ended;
    }
    // The same word as for overwritten records, but these are lines the buffer had no room for.
    if (droppedLines != 0) {
        const uint64_t dropped = droppedLines;
        droppedLines = 0;
        if (!addLine("lost %llu\n", wide(dropped)))
            return Turn::Ended;
    }
    if (!announceNames() || !flush())
        return Turn::Ended;
    return taken == 0 ? Turn::Idle : Turn::Busy;
}

bool FlightStream::addLine(const char* format, ...)
{
    if (fill > kLineRoom) {
        if (!flush())
            return false;
        // The send took only part: this line is dropped and counted.
        if (fill > kLineRoom) {
            ++droppedLines;
            return true;
        }
    }
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text.data() + fill, kBufferSize - fill, format, arguments);
    va_end(arguments);
    if (length > 0)
        fill += std::min(static_cast<uint32_t>(length), kBufferSize - 1 - fill);
    return true;
}

bool FlightStream::addName(const char* what, uint16_t index, std::string_view name)
{
    if (name.empty())
        name = "?";
    return addLine("%s %u %.*s\n", what, unsigned{index}, static_cast<int>(name.size()),
                   name.data());
}

bool FlightStream::addClock()
{
    const uint64_t earlier = flightNowNs();
    const uint64_t later = flightNowNs();
    return addLine("clock %llu %llu\n", wide(later), wide(earlier));
}

// A slot is announced once, as soon as it is counted: a name written after that is never sent.
bool FlightStream::announceNames()
{
    const int kinds = std::min(recorder.namedKinds(), FlightRecorder::kKindSlots);
    for (; kindsAnnounced < kinds; ++kindsAnnounced) {
        if (!addName("span", kindsAnnounced, recorder.kindName(kindsAnnounced)))
            return false;
    }
    const int threads = std::min(recorder.threadSlotsTaken(), FlightRecorder::kThreadSlots);
    for (; threadsAnnounced < threads; ++threadsAnnounced) {
        if (!addName("thread", threadsAnnounced, recorder.threadName(threadsAnnounced)))
            return false;
    }
    return true;
}

// One send of the whole content, even of none: a send is how a viewer that has gone shows when
// it has nothing to say. What the send took is removed from the front.
bool FlightStream::flush()
{
    const int sent = send(socket, text.data(), static_cast<int>(fill), 0);
    if (sent == SOCKET_ERROR) {
        // Text the viewer is not ready for is dropped rather than waited on; any other failure
        // means the viewer has gone.
        fill = 0;
        return WSAGetLastError() == WSAEWOULDBLOCK;
    }
    fill -= static_cast<uint32_t>(sent);
    std::memmove(text.data(), text.data() + sent, fill);
    return true;
}

} // namespace Vonari

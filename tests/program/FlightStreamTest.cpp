#include "program/FlightStream.h"

#include "base/FlightClock.h"
#include "base/FlightKind.h"
#include "base/FlightRecorder.h"
#include "base/FlightZone.h"
#include "support/FlightTestReader.h"
#include "support/FreshProcess.h"
#include "support/TcpPeer.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <winsock2.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The stream driven turn by turn from the test thread, as the streamer thread drives it, to a
// viewer that is a real TCP peer.

namespace Vonari {
namespace {

constexpr int kPatienceMs = 10000;

using Turn = FlightStream::Turn;

// A loopback connection: the viewer's end is a TcpPeer on a thread of its own, the stream's end
// the accepted socket. Like the streamer's, that socket is Qt's and does not wait; the test
// thread runs no Qt events, so Qt never reads from it.
class ViewerLink
{
public:
    explicit ViewerLink(bool viewerReads = true)
    {
        listener.listen(QHostAddress::LocalHost, 0);
        viewer = std::make_unique<TcpPeer>(listener.serverPort(), viewerReads);
        if (listener.waitForNewConnection(kPatienceMs))
            streamEnd.reset(listener.nextPendingConnection());
    }

    SOCKET socket() const
    {
        return streamEnd ? static_cast<SOCKET>(streamEnd->socketDescriptor()) : INVALID_SOCKET;
    }

    // Until what the viewer read holds the text.
    bool viewerReads(const std::string& text) const
    {
        return waitUntil([&] { return viewer->received().contains(text.c_str()); }, kPatienceMs);
    }

    // Until the stream's end has something to read, or sees the viewer gone.
    bool streamEndHearsFromViewer() const
    {
        WSAPOLLFD entry{socket(), POLLRDNORM, 0};
        return WSAPoll(&entry, 1, kPatienceMs) == 1;
    }

    QTcpServer listener;
    std::unique_ptr<TcpPeer> viewer;
    std::unique_ptr<QTcpSocket> streamEnd;
};

// The complete lines the viewer has read after "begin".
std::vector<std::string> linesAfterBegin(const QByteArray& received)
{
    std::vector<std::string> lines;
    const qsizetype begin = received.indexOf("begin\n");
    if (begin < 0)
        return lines;
    qsizetype at = begin + 6;
    for (qsizetype end = received.indexOf('\n', at); end >= 0; end = received.indexOf('\n', at)) {
        lines.emplace_back(received.constData() + at, end - at);
        at = end + 1;
    }
    return lines;
}

std::vector<std::string> allLines(const QByteArray& received)
{
    std::vector<std::string> lines;
    for (const QByteArray& line : received.split('\n'))
        lines.emplace_back(line.toStdString());
    lines.pop_back(); // after the last "\n", or an unfinished line
    return lines;
}

struct RecordLine
{
    unsigned long long startNs = 0;
    unsigned wallNs = 0;
    unsigned cpuNs = 0;
    unsigned kind = 0;
    unsigned thread = 0;
    unsigned value = 0;
};

std::optional<RecordLine> parseRecord(const std::string& line)
{
    RecordLine record;
    int length = 0;
    if (std::sscanf(line.c_str(), "r %llu %u %u %u %u %u%n", &record.startNs, &record.wallNs,
                    &record.cpuNs, &record.kind, &record.thread, &record.value, &length)
            != 6
        || length != static_cast<int>(line.size()))
        return std::nullopt;
    return record;
}

std::vector<RecordLine> recordsIn(const std::vector<std::string>& lines)
{
    std::vector<RecordLine> records;
    for (const std::string& line : lines) {
        if (const std::optional<RecordLine> record = parseRecord(line))
            records.push_back(*record);
    }
    return records;
}

// A "clock" line: the later reading first, both around now.
void expectClockLine(const std::string& line, uint64_t notBefore, uint64_t notAfter)
{
    unsigned long long later = 0;
    unsigned long long earlier = 0;
    int length = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "clock %llu %llu%n", &later, &earlier, &length), 2) << line;
    EXPECT_EQ(length, static_cast<int>(line.size())) << line;
    EXPECT_GE(later, earlier);
    EXPECT_GE(earlier, notBefore);
    EXPECT_LE(later, notAfter);
}

TEST(FlightStreamTest, HeaderNamesTheProcessEveryKindAndEveryThreadSlot)
{
    runInFreshProcess([] {
        ASSERT_TRUE(FlightRecorder::startStreamer(5898)); // claims, starts no thread here
        FlightRecorder::nameThread("main");
        std::thread([] { FlightRecorder::threadSlot(); }).join(); // a slot without a name
        ViewerLink link;
        ASSERT_NE(link.socket(), INVALID_SOCKET);
        FlightStream stream(link.socket());
        const uint64_t before = flightNowNs();
        ASSERT_TRUE(stream.begin());
        ASSERT_TRUE(link.viewerReads("begin\n"));
        const uint64_t after = flightNowNs();

        const std::vector<std::string> lines = allLines(link.viewer->received());
        ASSERT_EQ(lines.size(), 2 + kFlightKindNames.size() + 2 + 1);
        EXPECT_EQ(lines[0],
                  "voflight 1 server " + std::to_string(QCoreApplication::applicationPid()));
        expectClockLine(lines[1], before, after);
        for (size_t kind = 0; kind < kFlightKindNames.size(); ++kind)
            EXPECT_EQ(lines[2 + kind], "span " + std::to_string(kind) + " " + kFlightKindNames[kind]);
        const size_t threads = 2 + kFlightKindNames.size();
        EXPECT_EQ(lines[threads], "thread 0 main");
        EXPECT_EQ(lines[threads + 1], "thread 1 ?");
        EXPECT_EQ(lines.back(), "begin");
    });
}

// Marks and zones from several named threads at once; each thread numbers its records.
TEST(FlightStreamTest, EveryRecordArrivesOnceInOrderPerThreadWithItsThreadAnnounced)
{
    runInFreshProcess([] {
        constexpr int kWriters = 4;
        constexpr uint32_t kPerWriter = 3000; // several turns' worth
        ViewerLink link;
        ASSERT_NE(link.socket(), INVALID_SOCKET);
        FlightTestReader reader;
        FlightStream stream(link.socket());
        ASSERT_TRUE(stream.begin());

        const uint64_t before = flightNowNs();
        std::vector<std::thread> writers;
        for (uint32_t w = 0; w < kWriters; ++w) {
            writers.emplace_back([w] {
                const std::string name = "writer" + std::to_string(w);
                FlightRecorder::nameThread(name.c_str());
                for (uint32_t i = 0; i < kPerWriter; ++i) {
                    const uint32_t value = w << 16 | i;
                    if (i % 2 == 0) {
                        FlightRecorder::mark(FlightKind::Produced, value);
                    } else {
                        FlightZone zone(FlightKind::Encode);
                        zone.setValue(value);
                    }
                }
            });
        }
        for (std::thread& writer : writers)
            writer.join();
        const uint64_t after = flightNowNs();

        int turns = 0;
        for (Turn turn = stream.turn(); turn != Turn::Idle; turn = stream.turn()) {
            ASSERT_EQ(turn, Turn::Busy);
            ++turns;
        }
        EXPECT_EQ(turns, (kWriters * kPerWriter + 511) / 512);
        ASSERT_TRUE(waitUntil(
            [&] {
                return recordsIn(linesAfterBegin(link.viewer->received())).size()
                    >= kWriters * kPerWriter;
            },
            kPatienceMs));

        const std::vector<std::string> lines = linesAfterBegin(link.viewer->received());
        std::map<unsigned, std::string> slotNames;
        for (const std::string& line : lines) {
            unsigned slot = 0;
            char name[32] = {};
            if (std::sscanf(line.c_str(), "thread %u %31s", &slot, name) == 2) {
                EXPECT_TRUE(slotNames.emplace(slot, name).second) << "announced twice: " << line;
            }
        }
        std::vector<uint32_t> next(kWriters, 0);
        for (const RecordLine& record : recordsIn(lines)) {
            const uint32_t w = record.value >> 16;
            const uint32_t i = record.value & 0xFFFF;
            ASSERT_LT(w, uint32_t{kWriters});
            ASSERT_EQ(i, next[w]) << "writer " << w;
            ++next[w];
            EXPECT_EQ(slotNames[record.thread], "writer" + std::to_string(w));
            EXPECT_GE(record.startNs, before);
            EXPECT_LE(record.startNs, after);
            const bool isMark = i % 2 == 0;
            EXPECT_EQ(record.kind, static_cast<unsigned>(isMark ? FlightKind::Produced
                                                                 : FlightKind::Encode));
            if (isMark) {
                EXPECT_EQ(record.wallNs, 0u);
                EXPECT_EQ(record.cpuNs, 0u);
            }
        }
        EXPECT_EQ(next, std::vector<uint32_t>(kWriters, kPerWriter));
    });
}

struct Requests
{
    const char* name;
    const char* bytes;
    size_t clocks;
};

const Requests kRequests[] = {
    {"One", "t", 1},
    {"Two", "tt", 2},
    {"AmongOthers", "xtyt\n", 2},
    {"NoneAsked", "hello", 0},
};

class FlightStreamRequestTest : public testing::TestWithParam<Requests>
{
};

// The turn after the viewer's bytes answers each 't' with a "clock" line and nothing else.
// A last "t" marks the end of what the case's turn wrote.
TEST_P(FlightStreamRequestTest, EachTBringsOneClockLine)
{
    const Requests& requests = GetParam();
    ViewerLink link;
    ASSERT_NE(link.socket(), INVALID_SOCKET);
    FlightStream stream(link.socket());
    ASSERT_TRUE(stream.begin());
    ASSERT_TRUE(link.viewerReads("begin\n"));
    const uint64_t before = flightNowNs();

    for (const char* bytes : {requests.bytes, "t"}) {
        link.viewer->send(bytes);
        ASSERT_TRUE(link.streamEndHearsFromViewer());
        ASSERT_NE(stream.turn(), Turn::Ended);
    }
    ASSERT_TRUE(waitUntil(
        [&] { return linesAfterBegin(link.viewer->received()).size() >= requests.clocks + 1; },
        kPatienceMs));
    const uint64_t after = flightNowNs();

    const std::vector<std::string> lines = linesAfterBegin(link.viewer->received());
    ASSERT_EQ(lines.size(), requests.clocks + 1);
    for (const std::string& line : lines)
        expectClockLine(line, before, after);
}

INSTANTIATE_TEST_SUITE_P(ClockRequests, FlightStreamRequestTest, testing::ValuesIn(kRequests),
                         [](const testing::TestParamInfo<Requests>& info) {
                             return std::string(info.param.name);
                         });

TEST(FlightStreamTest, AViewerThatFellALapBehindHearsHowManyRecordsItLost)
{
    constexpr uint32_t kOverwritten = 100;
    ViewerLink link;
    ASSERT_NE(link.socket(), INVALID_SOCKET);
    FlightTestReader reader;
    FlightStream stream(link.socket());
    ASSERT_TRUE(stream.begin());
    for (uint32_t i = 0; i < FlightRecorder::kRingSize + kOverwritten; ++i)
        FlightRecorder::mark(FlightKind::Queue, i);

    ASSERT_EQ(stream.turn(), Turn::Busy);
    ASSERT_TRUE(waitUntil(
        [&] { return recordsIn(linesAfterBegin(link.viewer->received())).size() >= 512; },
        kPatienceMs));
    const std::vector<std::string> lines = linesAfterBegin(link.viewer->received());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "lost " + std::to_string(kOverwritten));
    const std::vector<RecordLine> records = recordsIn(lines);
    ASSERT_EQ(records.size(), 512u);
    EXPECT_EQ(records.front().value, kOverwritten);
    EXPECT_EQ(records.back().value, kOverwritten + 511);
}

// A viewer that stops reading fills the connection; the text that does not fit is dropped, but
// the stream goes on and reaches the viewer again once it reads.
TEST(FlightStreamTest, AViewerThatStopsReadingLosesTextButNotItsStream)
{
    constexpr int kTurns = 2000; // far more text than the kernel buffers of both ends hold
    ViewerLink link(false);
    ASSERT_NE(link.socket(), INVALID_SOCKET);
    FlightTestReader reader;
    FlightStream stream(link.socket());
    ASSERT_TRUE(stream.begin());
    for (int turn = 0; turn < kTurns; ++turn) {
        for (uint32_t i = 0; i < 512; ++i)
            FlightRecorder::mark(FlightKind::Queue, i);
        ASSERT_EQ(stream.turn(), Turn::Busy) << "turn " << turn;
    }

    link.viewer->setReading(true);
    // A record that meets a full buffer is dropped like any other text, so each turn brings a
    // record of its own until one reaches the viewer.
    constexpr uint32_t kFreshValue = 0xC0FFEE;
    const std::string freshLine = " 0 0 " + std::to_string(unsigned(FlightKind::Age)) + " "
                                + std::to_string(FlightRecorder::threadSlot()) + " "
                                + std::to_string(kFreshValue) + "\n";
    ASSERT_TRUE(waitUntil(
        [&] {
            FlightRecorder::mark(FlightKind::Age, kFreshValue);
            EXPECT_NE(stream.turn(), Turn::Ended);
            return link.viewer->received().contains(freshLine.c_str());
        },
        kPatienceMs));
}

struct Departure
{
    const char* name;
    bool viewerReads; // when not, unread text is left behind and the close resets the link
};

const Departure kDepartures[] = {
    {"OrderlyClose", true},
    {"Reset", false},
};

class FlightStreamDepartureTest : public testing::TestWithParam<Departure>
{
};

// With the default action a SIGPIPE would end this binary: a viewer that has gone must show as
// a failed receive or send, and end the stream alone.
TEST_P(FlightStreamDepartureTest, AViewerThatGoesEndsTheStreamQuietly)
{
    std::signal(SIGPIPE, SIG_DFL);
    ViewerLink link(GetParam().viewerReads);
    ASSERT_NE(link.socket(), INVALID_SOCKET);
    FlightStream stream(link.socket());
    ASSERT_TRUE(stream.begin());
    if (GetParam().viewerReads) {
        ASSERT_TRUE(link.viewerReads("begin\n"));
    }

    link.viewer->close();
    ASSERT_TRUE(link.streamEndHearsFromViewer());
    // The reset shows in the receive first; the turn goes on, and its flush fails.
    EXPECT_EQ(stream.turn(), Turn::Ended);
}

INSTANTIATE_TEST_SUITE_P(Departures, FlightStreamDepartureTest, testing::ValuesIn(kDepartures),
                         [](const testing::TestParamInfo<Departure>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace Vonari

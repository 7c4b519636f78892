/*
 * Drives a UsbSessionManager over a fake pipe and a hand-moved clock, and checks the bytes it
 * writes, the links it opens and closes, and the lines it prints. Frames go in with feed() or
 * pipe->inject(). A Hello opens a session and yields a UsbLink, which then carries data both ways.
 * Time passes when a test advances the clock, and the manager notices at its next tick(). Tests
 * that loop over cases call restart() first, so that no session or half-read frame carries over.
 * Later tests add a second thread to check replacement, full queues and destruction.
 */
#include "usb/UsbLogCapture.h"
#include "usb/UsbSessionFixture.h"

#include "support/WaitUntil.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

constexpr int64_t kSecondNs = 1'000'000'000;

// The payload is a single reason byte. The manager's own Goodbyes below carry 1 when it stops or
// the link goes, 2 after silence and 4 when the framing is lost.
std::string goodbyeFrame(uint8_t reason)
{
    return usbFrame(kGoodbye, std::string(1, char(reason)));
}

// Drains the link, so a second call would return just what arrived after the first.
std::string received(UsbLink& link)
{
    return link.readAll().toStdString();
}

using UsbSessionManagerTest = UsbSessionFixture;

TEST_F(UsbSessionManagerTest, SynchronisesOnTheMagicAndDropsWhatComesBeforeIt)
{
    UsbLogLevelScope level(1);
    const std::string hello = helloFrame(0);
    // One accepted Hello prints all three lines: the first for recognising the magic, the other
    // two for the frame itself.
    const std::string opened = "[usb] client speaks VNR2\n"
                               "[usb] client Hello: version 2, caps 0\n"
                               "[usb] session started\n";
    // One read and the exact standard output it must cause. An empty string means that the bytes
    // are held without a word.
    struct Step
    {
        std::string bytes;
        std::string printed;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    // A Hello is 18 bytes, a 12-byte header and 6 of payload, so "xx" in front of it makes 20
    // ignored bytes, and "ab" followed by "c" and a Hello makes 21. The manager does not search
    // the buffer for a later magic: the Hello behind the garbage is lost with it, and a session
    // opens when the next read starts with the magic.
    const Case cases[] = {
        {"garbage, then a read that starts with the magic",
         {{"hello", "[usb] warning: unrecognised data on the USB pipe; ignoring 5 bytes\n"},
          {hello, opened}}},
        {"garbage glued in front of a frame is dropped with it",
         {{"xx" + hello, "[usb] warning: unrecognised data on the USB pipe; ignoring 20 bytes\n"},
          {hello, opened}}},
        {"the magic cut short waits for the rest", {{"VN", ""}, {hello.substr(2), opened}}},
        {"fewer than four bytes of garbage wait too",
         {{"ab", ""}, {"c" + hello,
                       "[usb] warning: unrecognised data on the USB pipe; ignoring 21 bytes\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        // The steps of a case share one manager, so bytes held back by one step are judged
        // together with those of the next.
        for (const Step& step : c.steps)
            EXPECT_EQ(captureStreams([&] { feed(step.bytes); }).out, step.printed);
    }
}

TEST_F(UsbSessionManagerTest, FramesAreTakenWhateverTheReadsCutThem)
{
    UsbLogLevelScope quiet(0);
    // The stream is 70 bytes long: 18 for the Hello, 15 and 17 for the Data frames and 20 for the
    // Ping.
    const std::string stream = helloFrame(0) + usbFrame(kData, "abc") + usbFrame(kPing, "12345678")
        + usbFrame(kData, "defgh");
    const std::vector<UsbFrameRecord> expected = {{kHelloAck, hexBytes("020001000000")},
                                                  {kPong, "12345678"}};

    std::vector<std::vector<std::string>> readings;
    readings.push_back({stream}); // several frames in one read
    // Cuts at 1 to 69 split the stream inside each magic, header and payload and at each frame
    // border. Cuts at 0 and 70 are left out because they would make an empty read.
    for (size_t cut = 1; cut < stream.size(); ++cut)
        readings.push_back({stream.substr(0, cut), stream.substr(cut)});
    std::vector<std::string> byteByByte;
    for (const char byte : stream)
        byteByByte.emplace_back(1, byte);
    readings.push_back(byteByByte);

    for (const std::vector<std::string>& reads : readings) {
        SCOPED_TRACE(testing::Message() << reads.size() << " reads, the first of "
                                        << reads.front().size() << " bytes");
        restart();
        for (const std::string& read : reads)
            feed(read);
        EXPECT_EQ(frames(), expected);
        ASSERT_EQ(linkCount(), 1u);
        // The two Data payloads come out joined: the link is a byte stream and keeps no trace of
        // frame borders.
        EXPECT_EQ(received(*link(0)), "abcdefgh");
    }
}

TEST_F(UsbSessionManagerTest, EachFrameTypeDuringASession)
{
    UsbLogLevelScope level(2);
    // What one frame does to an open session: the frames sent back, the bytes handed to the link,
    // whether the session ends, and the output.
    struct Case
    {
        const char* name;
        std::string frame;
        std::vector<UsbFrameRecord> answer;
        std::string delivered;
        bool ends;
        std::string printed;
    };
    // A Pong echoes the first 8 bytes of a Ping: a payload of 12 is cut to "ABCDEFGH", and one of
    // 7 gets no answer. A malformed Hello leaves the session as it was, unlike a valid one, which
    // replaces it. A Goodbye ends the session whatever its reason; a missing reason reads as
    // normal and 9 as unknown.
    const Case cases[] = {
        {"data", usbFrame(kData, "xyz"), {}, "xyz", false, ""},
        {"empty data", usbFrame(kData, ""), {}, "", false, ""},
        {"ping of 8", usbFrame(kPing, "ABCDEFGH"), {{kPong, "ABCDEFGH"}}, "", false, ""},
        {"ping of 12", usbFrame(kPing, "ABCDEFGHIJKL"), {{kPong, "ABCDEFGH"}}, "", false, ""},
        {"ping of 7", usbFrame(kPing, "ABCDEFG"), {}, "", false, ""},
        {"pong", usbFrame(kPong, "ABCDEFGH"), {}, "", false, ""},
        {"helloack", usbFrame(kHelloAck, hexBytes("020001000000")), {}, "", false,
         "[usb] debug: ignoring HelloAck from the client\n"},
        {"malformed hello", usbFrame(kHello, "12345"), {}, "", false,
         "[usb] warning: malformed Hello\n"},
        {"unknown type", usbFrame(0x42, "?"), {}, "", false, ""},
        {"goodbye without a reason", usbFrame(kGoodbye, ""), {}, "", true,
         "[usb] client said goodbye: normal\n"},
        {"goodbye, timeout", goodbyeFrame(2), {}, "", true, "[usb] client said goodbye: timeout\n"},
        {"goodbye, protocol error", goodbyeFrame(4), {}, "", true,
         "[usb] client said goodbye: protocol error\n"},
        {"goodbye, reason 9", goodbyeFrame(9), {}, "", true,
         "[usb] client said goodbye: unknown\n"},
        {"error", usbFrame(kError, "whatever"), {}, "", true,
         "[usb] warning: client reported a session error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        UsbLink* session = open();
        ASSERT_NE(session, nullptr);
        // Takes the HelloAck of open() out of the record, so that frames() holds just what the
        // case causes.
        pipe->clearWrites();
        EXPECT_EQ(captureStreams([&] { feed(c.frame); }).out, c.printed);
        // Frames behind it are still read: the client's own goodbye sends nothing back.
        feed(usbFrame(kPing, "--------"));
        // The Ping sent after the frame under test is answered in each case, also once the session
        // has ended, so its Pong always comes last.
        std::vector<UsbFrameRecord> answer = c.answer;
        answer.push_back({kPong, "--------"});
        EXPECT_EQ(frames(), answer);
        EXPECT_EQ(received(*session), c.delivered);
        EXPECT_EQ(session->isConnected(), !c.ends);
        // The closed list must name this very link, once, and stay empty while the session lives.
        EXPECT_EQ(closed(), c.ends ? std::vector<UsbLink*>{session} : std::vector<UsbLink*>{});
        EXPECT_EQ(linkCount(), 1u);
    }
}

TEST_F(UsbSessionManagerTest, WithoutASessionOnlyPingsAreAnswered)
{
    UsbLogLevelScope quiet(0);
    // All four frames come in one read that begins with the magic, so the framing is in step
    // although no Hello has been seen. Data, Goodbye and Error are consumed without effect, and
    // the Ping behind them is still reached.
    feed(usbFrame(kData, "early") + goodbyeFrame(0) + usbFrame(kError, "")
         + usbFrame(kPing, "12345678"));
    EXPECT_EQ(frames(), (std::vector<UsbFrameRecord>{{kPong, "12345678"}}));
    EXPECT_EQ(linkCount(), 0u);
    EXPECT_TRUE(closed().empty());

    // Data that came before the Hello never reaches the session.
    UsbLink* session = open();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->bytesAvailable(), 0);
}

TEST_F(UsbSessionManagerTest, ABadHeaderDropsTheSessionAndTheFraming)
{
    UsbLogLevelScope level(1);
    const std::string data = usbFrame(kData, "abc");
    // In the header the magic takes bytes 0 to 3, the type byte 4 and the length bytes 8 to 11.
    // The offsets tried here change one byte of an otherwise valid Data frame.
    const auto withByte = [&](size_t offset, char value) {
        std::string frame = data;
        frame[offset] = value;
        return frame;
    };
    // Keeps the 12 header bytes and no payload, so a length that is too large has to be refused
    // from the header alone, before any payload is buffered.
    const auto withLength = [&](uint32_t length) {
        std::string frame = data.substr(0, 12);
        qToLittleEndian(length, frame.data() + 8);
        return frame;
    };
    struct Case
    {
        const char* name;
        std::string frame;
        bool bad;
    };
    // Byte 5 may hold anything tried here, while a non-zero byte 6 or 7 counts as a broken header.
    // The longest payload is 8 * 1024 * 1024 = 8,388,608 bytes, and that value itself is still
    // allowed.
    const Case cases[] = {
        {"byte 5 set", withByte(5, 1), false},
        {"byte 6 set", withByte(6, 1), true},
        {"byte 7 set", withByte(7, char(0x80)), true},
        {"another magic", withByte(3, '3'), true},
        {"the longest payload", withLength(8'388'608), false},
        {"one byte longer", withLength(8'388'609), true},
    };
    const std::string desynchronised =
        "[usb] warning: USB frame stream desynchronised; dropping session\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        UsbLink* session = open();
        ASSERT_NE(session, nullptr);
        pipe->clearWrites();
        EXPECT_EQ(captureStreams([&] { feed(c.frame); }).out, c.bad ? desynchronised : "");
        EXPECT_EQ(session->isConnected(), !c.bad);
        if (!c.bad) {
            // An accepted frame gets no answer; with withLength() the manager is simply left
            // waiting for the payload.
            EXPECT_TRUE(frames().empty());
            continue;
        }
        // The one frame written is a Goodbye with reason 4, the protocol error.
        EXPECT_EQ(frames(), (std::vector<UsbFrameRecord>{{kGoodbye, "\x04"}}));
        EXPECT_EQ(closed(), std::vector<UsbLink*>{session});
        // The framing is lost: the next bytes must begin with the magic again.
        EXPECT_EQ(captureStreams([&] { feed("junk"); }).out,
                  "[usb] warning: unrecognised data on the USB pipe; ignoring 4 bytes\n");
        // Losing the framing does not wear out the manager: a fresh Hello opens a session again
        // without a restart.
        ASSERT_NE(open(), nullptr);
    }

    // Without a session there is nobody to say goodbye to.
    restart();
    feed(withByte(6, 1));
    EXPECT_TRUE(frames().empty());
}

TEST_F(UsbSessionManagerTest, AHelloDuringASessionReplacesItWithoutAGoodbye)
{
    UsbLogLevelScope quiet(0);
    // Capability 1 asks the manager for pings; the Hello that follows has 0 and does not.
    UsbLink* first = open(1);
    ASSERT_NE(first, nullptr);
    // The Data frame shares a read with the new Hello, so it must go to the link that this Hello
    // opens and not to the one it replaces.
    feed(helloFrame(0) + usbFrame(kData, "second"));

    ASSERT_EQ(linkCount(), 2u);
    UsbLink* second = link(1);
    EXPECT_FALSE(first->isConnected());
    EXPECT_TRUE(second->isConnected());
    EXPECT_EQ(closed(), std::vector<UsbLink*>{first});
    // Two HelloAcks and nothing else: a Goodbye to the first session would show up as a third
    // write.
    EXPECT_EQ(pipe->writes(), std::vector<std::string>(2, kHelloAckBytes));
    EXPECT_EQ(received(*first), "");
    EXPECT_EQ(received(*second), "second");

    // The new client did not ask for pings.
    clock.advance(10 * kSecondNs);
    manager->tick();
    EXPECT_EQ(pipe->writes().size(), 2u);
}

TEST_F(UsbSessionManagerTest, SilenceEndsTheSession)
{
    UsbLogLevelScope level(1);
    UsbLink* session = open();
    ASSERT_NE(session, nullptr);
    pipe->clearWrites();

    // Any bytes restart the count, a pong as much as data.
    clock.advance(20 * kSecondNs);
    feed(usbFrame(kPong, "12345678"));
    // Counted from the Pong, this is 1 ns short of the limit. Counted from the Hello, 50 s less 1
    // ns have passed, so a count that the Pong did not restart would have ended the session.
    clock.advance(UsbSessionManager::kSilenceLimitNs - 1);
    manager->tick();
    EXPECT_TRUE(session->isConnected());

    // The limit is inclusive: silence of exactly kSilenceLimitNs ends the session.
    clock.advance(1);
    const CapturedStreams streams = captureStreams([&] { manager->tick(); });
    EXPECT_EQ(streams.out,
              "[usb] warning: no USB traffic for 30s; assuming the client is gone\n");
    // The Goodbye is spelled out byte by byte: the magic, type 4, three zero bytes, the
    // little-endian length 1 and reason 2 for the timeout.
    EXPECT_EQ(pipe->writes(),
              std::vector<std::string>{hexBytes("56 4E 52 32 04 00 00 00 01 00 00 00 02")});
    EXPECT_FALSE(session->isConnected());
    EXPECT_EQ(closed(), std::vector<UsbLink*>{session});

    // With the session gone the silence count has nothing to end, so a second full limit brings no
    // second Goodbye.
    clock.advance(UsbSessionManager::kSilenceLimitNs);
    manager->tick();
    EXPECT_EQ(pipe->writes().size(), 1u);
}

TEST_F(UsbSessionManagerTest, PingsAClientThatAskedForThem)
{
    UsbLogLevelScope quiet(0);
    ASSERT_NE(open(1), nullptr);
    pipe->clearWrites();

    // A Ping carries the clock's current nanoseconds as 8 little-endian bytes, so the expected
    // frame depends on the exact moment of the tick.
    const auto pingAt = [](int64_t now) {
        char payload[8];
        qToLittleEndian(uint64_t(now), payload);
        return UsbFrameRecord{kPing, std::string(payload, 8)};
    };
    std::vector<UsbFrameRecord> expected;
    // One nanosecond before the interval is over nothing is sent; at the full interval the first
    // Ping goes out.
    clock.advance(UsbSessionManager::kPingIntervalNs - 1);
    manager->tick();
    EXPECT_EQ(frames(), expected);
    clock.advance(1);
    manager->tick();
    expected.push_back(pingAt(clock.nowNs()));
    EXPECT_EQ(frames(), expected);
    clock.advance(kSecondNs);
    manager->tick();
    EXPECT_EQ(frames(), expected);
    // Together with the second already advanced, this makes one full interval since the last Ping.
    // A tick in between must neither send one nor shift the next.
    clock.advance(UsbSessionManager::kPingIntervalNs - kSecondNs);
    manager->tick();
    expected.push_back(pingAt(clock.nowNs()));
    EXPECT_EQ(frames(), expected);
}

TEST_F(UsbSessionManagerTest, TheThroughputLineSumsUpWhatWentOutSinceTheLastOne)
{
    UsbLogLevelScope level(2);
    UsbLink* session = open(0);
    ASSERT_NE(session, nullptr);
    // Two staging blocks leave as two writes. Each is 102,400 bytes, which is the 100 KB average
    // in the line below.
    const std::string block(2 * IBuffer::kStagingBlockBytes, 'x');
    ASSERT_EQ(session->write(block.data(), int64_t(block.size())), int64_t(block.size()));
    // The queue figure is rounded down: 5000 / 1024 = 4.88 prints as 4 KB.
    pipe->setQueuedBytes(5000);

    const auto tickPrints = [&](int64_t advanceNs) {
        clock.advance(advanceNs);
        return captureStreams([&] { manager->tick(); }).out;
    };
    // A tick less than a second after the start prints nothing and keeps the count, so the next
    // line covers the whole 2 s.
    EXPECT_EQ(tickPrints(kSecondNs - 1), "");
    // 204,800 bytes in 2 s: 0.1 MB/s.
    EXPECT_EQ(tickPrints(kSecondNs + 1),
              "[usb] tx 0.1 MB/s in 2 writes of 100 KB avg, queued 4 KB\n");
    // Nothing went out since.
    EXPECT_EQ(tickPrints(kSecondNs), "");

    UsbLogLevelScope quieter(1);
    // Bytes are sent again so that the missing line is due to log level 1 and not to an idle
    // period.
    ASSERT_EQ(session->write(block.data(), int64_t(block.size())), int64_t(block.size()));
    EXPECT_EQ(tickPrints(kSecondNs), "");
}

TEST_F(UsbSessionManagerTest, StoppingSaysGoodbyeOnlyToAnOpenSessionOnAnOpenPipe)
{
    UsbLogLevelScope quiet(0);
    struct Case
    {
        const char* name;
        bool session;
        bool pipeOpen;
        std::vector<std::string> written;
    };
    // A Goodbye needs both a session and an open pipe. With the pipe stopped the session is still
    // closed and reported, just without a write.
    const Case cases[] = {
        {"open session", true, true, {hexBytes("564E5232 04 000000 01000000 01")}},
        {"pipe already stopped", true, false, {}},
        {"no session", false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        UsbLink* session = c.session ? open() : nullptr;
        pipe->clearWrites();
        if (!c.pipeOpen)
            pipe->stop();
        manager->stop();
        EXPECT_EQ(pipe->writes(), c.written);
        // A stopped manager must take its handler out of the pipe, or the pipe could go on calling
        // into it.
        EXPECT_FALSE(pipe->hasReadableHandler());
        EXPECT_EQ(closed(), c.session ? std::vector<UsbLink*>{session} : std::vector<UsbLink*>{});
        if (session) {
            EXPECT_FALSE(session->isConnected());
        }
        // Nothing reaches a stopped manager.
        feed(helloFrame(0));
        EXPECT_EQ(linkCount(), c.session ? 1u : 0u);
    }
}

TEST_F(UsbSessionManagerTest, TheEndOfThePipeClosesTheSessionWithoutAGoodbye)
{
    UsbLogLevelScope level(1);
    UsbLink* session = open();
    ASSERT_NE(session, nullptr);
    pipe->clearWrites();
    // An ASSERT inside a lambda returns from the lambda and not from the test, so the expectations
    // below run even if settle() fails. It belongs inside the capture because the handlers must
    // have printed before the capture ends.
    const CapturedStreams streams = captureStreams([&] {
        pipe->reportError(-4);
        pipe->closeFromDevice();
        ASSERT_TRUE(pipe->settle());
    });
    EXPECT_EQ(streams.out, "[usb] warning: USB pipe error -4\n[usb] USB pipe closed\n");
    EXPECT_TRUE(pipe->writes().empty());
    EXPECT_FALSE(session->isConnected());
    EXPECT_EQ(closed(), std::vector<UsbLink*>{session});
    // The error is only logged; it is the close that is reported, and just once.
    EXPECT_EQ(pipeClosedCount(), 1);
}

TEST_F(UsbSessionManagerTest, StartReportsItsPipe)
{
    UsbLogLevelScope level(1);
    // Three managers cover the outcomes of start(): a pipe that refuses, no pipe at all, and a
    // pipe that works. The first two return false.
    auto failing = std::make_shared<FakeUsbPipe>();
    failing->setStartFails(true);
    UsbSessionManager refused(failing, {}, Clock::steady());
    CapturedStreams streams = captureStreams([&] { EXPECT_FALSE(refused.start()); });
    // Errors go to the error stream, whereas the warnings and notices in these tests are looked
    // for on standard output.
    EXPECT_EQ(streams.err, "[usb] error: could not start the USB pipe\n");

    UsbSessionManager without(nullptr, {}, Clock::steady());
    EXPECT_FALSE(without.start());

    auto working = std::make_shared<FakeUsbPipe>();
    UsbSessionManager started(working, {}, Clock::steady());
    streams = captureStreams([&] { EXPECT_TRUE(started.start()); });
    EXPECT_EQ(streams.out, "[usb] waiting for a client session\n");
}

// A link whose session was replaced must not send into the new one: its client session may
// still be pushing the rest of an update when the client says Hello again.
TEST_F(UsbSessionManagerTest, AReplacedLinkSendsNothingMore)
{
    UsbLogLevelScope quiet(0);
    UsbLink* first = open();
    ASSERT_NE(first, nullptr);
    UsbLink* second = open();
    ASSERT_NE(second, nullptr);
    pipe->clearWrites();

    // Tries both ways out of a link, the staging buffer with flush() and the direct write().
    // Neither may reach the pipe once the link is replaced.
    first->buffer().put(uint32_t{0x5354414C}); // "STAL"
    first->flush();
    EXPECT_EQ(first->write("stale", 5), -1);
    EXPECT_EQ(second->write("fresh", 5), 5);
    EXPECT_EQ(frames(), (std::vector<UsbFrameRecord>{{kData, "fresh"}}));
}

TEST_F(UsbSessionManagerTest, NoPushOfAReplacedLinkFollowsTheNewHelloAck)
{
    UsbLogLevelScope quiet(0);
    // Whether a push meets the change of session is a matter of timing, so the race is run 20
    // times on fresh state.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        restart();
        UsbLink* first = open();
        ASSERT_NE(first, nullptr);
        std::atomic<bool> pushing{true};
        std::thread session([&] {
            while (pushing) {
                first->buffer().writeRawData("old!", 4);
                first->flush();
            }
        });
        // More than three writes mean the first HelloAck and at least three pushes, so the thread
        // is surely sending when the second Hello comes in.
        ASSERT_TRUE(waitUntil([&] { return pipe->writes().size() > 3; }));
        feed(helloFrame(0));
        pushing = false;
        session.join();
        ASSERT_EQ(linkCount(), 2u);
        // Written after the join, so "new!" is the last frame; a stale "old!" behind the second
        // HelloAck would stand in front of it.
        ASSERT_EQ(link(1)->write("new!", 4), 4);

        const std::vector<UsbFrameRecord> written = frames();
        // The search starts at the second frame to pass over the first session's HelloAck. "old!"
        // frames ahead of the second one are legitimate.
        const auto secondAck = std::find_if(written.begin() + 1, written.end(),
                                            [](const UsbFrameRecord& f) {
                                                return f.type == kHelloAck;
                                            });
        ASSERT_NE(secondAck, written.end());
        EXPECT_EQ(std::vector<UsbFrameRecord>(secondAck + 1, written.end()),
                  (std::vector<UsbFrameRecord>{{kData, "new!"}}));
    }
}

// The listener deletes links that were never taken when it drops a session, and a client
// session deletes its link at its end, either of them perhaps before the manager stops.
TEST_F(UsbSessionManagerTest, ALinkMayGoBeforeTheManager)
{
    UsbLogLevelScope quiet(0);
    const std::string goodbye = hexBytes("564E5232 04 000000 01000000 01");
    for (const bool detachFirst : {false, true}) {
        SCOPED_TRACE(detachFirst ? "detached, then deleted" : "deleted");
        restart();
        ASSERT_NE(open(), nullptr);
        pipe->clearWrites();
        // Moves ownership of the link out of the fixture, so that the test decides when it dies
        // while the manager is still running.
        std::unique_ptr<UsbLink> gone = takeLink(0);
        if (detachFirst) {
            gone->detach();
            EXPECT_FALSE(gone->isConnected());
        }
        // After a detach() the deletion must not send a second Goodbye: both orders end with
        // exactly one.
        gone.reset();
        // The client hears the session is over; nothing reaches the freed link.
        EXPECT_EQ(pipe->writes(), std::vector<std::string>{goodbye});
        feed(usbFrame(kData, "late") + usbFrame(kPing, "12345678"));
        // The late Data, the silence limit and the manager's destruction each have a chance to
        // touch the freed link or to send another Goodbye. The Ping is still answered, as it is
        // without a session.
        clock.advance(UsbSessionManager::kSilenceLimitNs);
        manager->tick();
        manager.reset();
        EXPECT_EQ(frames(), (std::vector<UsbFrameRecord>{{kGoodbye, "\x01"}, {kPong, "12345678"}}));
        // A link that went away by itself is not reported as closed, since a report would hand out
        // a dangling pointer.
        EXPECT_TRUE(closed().empty());
    }
}

TEST_F(UsbSessionManagerTest, ALinkDeletedWhileDataArrivesIsNeverReached)
{
    UsbLogLevelScope quiet(0);
    // 200 frames of 22 bytes make 4,400 bytes a burst, so five bursts bring 1,000 Data frames for
    // the deletion to fall among.
    std::string burst;
    for (int i = 0; i < 200; ++i)
        burst += usbFrame(kData, "0123456789");
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        restart();
        ASSERT_NE(open(), nullptr);
        // inject() does not wait for the handlers as feed() does, so the link can be deleted while
        // frames are being delivered. How many arrive is open; the test asks that the pipe still
        // settles.
        for (int i = 0; i < 5; ++i)
            pipe->inject(burst);
        takeLink(0).reset();
        ASSERT_TRUE(pipe->settle());
    }
}

// On the USB event thread only that thread's completions make room in the pipe's queue, so a
// control frame that waited for room there would stall the thread, for good with a pipe that
// no longer completes anything. Pings, Pongs and Goodbyes are dropped when the queue is full
// instead; a HelloAck waits for room without holding up the thread (below).
TEST_F(UsbSessionManagerTest, PingsPongsAndGoodbyesAreDroppedRatherThanWaitForRoom)
{
    UsbLogLevelScope quiet(0);
    struct Case
    {
        const char* name;
        bool session;
        uint32_t capabilities;
        std::function<void()> trigger;
    };
    // Each trigger makes the manager want to send one control frame while the queue is full.
    // Twelve bytes of 'z' are as long as a header but lack the magic, which breaks the framing.
    const Case cases[] = {
        {"pong", true, 0, [this] { feed(usbFrame(kPing, "12345678")); }},
        {"goodbye on a lost framing", true, 0, [this] { feed(std::string(12, 'z')); }},
        {"ping", true, 1,
         [this] {
             clock.advance(UsbSessionManager::kPingIntervalNs);
             manager->tick();
         }},
        {"goodbye on silence", true, 0,
         [this] {
             clock.advance(UsbSessionManager::kSilenceLimitNs);
             manager->tick();
         }},
        {"goodbye on stop", true, 0, [this] { manager->stop(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        if (c.session) {
            ASSERT_NE(open(c.capabilities), nullptr);
        }
        pipe->clearWrites();
        pipe->setQueuedBytes(FakeUsbPipe::kCapacityBytes);
        c.trigger();
        // The event thread is free for the completions that make room.
        pipe->completeSends();
        EXPECT_TRUE(pipe->settle(1000));
        EXPECT_EQ(pipe->stalledWrites(), 0);
        // Checked after completeSends() has made room, so a frame that was merely kept for later
        // would show up here.
        EXPECT_TRUE(pipe->writes().empty());
    }

    // A frame that found no room is lost, not the next one.
    restart();
    ASSERT_NE(open(), nullptr);
    pipe->clearWrites();
    pipe->setQueuedBytes(FakeUsbPipe::kCapacityBytes);
    // This Pong meets the full queue and is lost; the next Ping, after room was made, is answered
    // with its own payload.
    feed(usbFrame(kPing, "first..."));
    pipe->completeSends();
    feed(usbFrame(kPing, "second.."));
    EXPECT_EQ(frames(), (std::vector<UsbFrameRecord>{{kPong, "second.."}}));
}

// A session whose HelloAck never went out would stream to a client that never heard of it. So
// the HelloAck waits for room, within the silence limit from the Hello, and the frames behind
// the Hello wait with it; it is tried again as input comes and at every watchdog step, and the
// event thread never waits for the room itself.
TEST_F(UsbSessionManagerTest, AHelloAckWaitsForRoomWithinTheSilenceLimit)
{
    UsbLogLevelScope quiet(0);
    const UsbFrameRecord ack{kHelloAck, hexBytes("020001000000")};
    // waitedNs is the time from the Hello to a tick that still finds the queue full. Then room is
    // made and retry runs at the same clock reading.
    struct Case
    {
        const char* name;
        int64_t waitedNs;
        std::function<void()> retry;
        std::vector<UsbFrameRecord> written;
        std::string delivered; // of the session opened; none opens when empty
        std::string printed;
    };
    // One nanosecond below the limit the Hello is still alive, and either a tick or new input
    // opens the session. At the limit itself it is given up with a warning, which is expected even
    // at log level 0, and room that appears later does not bring it back.
    const Case cases[] = {
        {"room within the limit, found by the watchdog", UsbSessionManager::kSilenceLimitNs - 1,
         [this] { manager->tick(); }, {ack}, "behind the Hello", ""},
        {"room within the limit, found by the next input", UsbSessionManager::kSilenceLimitNs - 1,
         [this] { feed(usbFrame(kPing, "12345678")); }, {ack, {kPong, "12345678"}},
         "behind the Hello", ""},
        {"no room within the limit", UsbSessionManager::kSilenceLimitNs,
         [this] { manager->tick(); }, {}, "",
         "[usb] warning: no room for the HelloAck in 30s; the session is not opened\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        pipe->setQueuedBytes(FakeUsbPipe::kCapacityBytes);
        feed(helloFrame(0) + usbFrame(kData, "behind the Hello"));
        clock.advance(c.waitedNs);
        const CapturedStreams streams = captureStreams([&] { manager->tick(); });
        EXPECT_EQ(streams.out, c.printed);
        EXPECT_EQ(linkCount(), 0u);
        EXPECT_TRUE(pipe->writes().empty());

        pipe->setQueuedBytes(0);
        c.retry();
        // The order matters in the second case: the HelloAck goes first, then the Data behind the
        // Hello is handled, and then the Ping that came last is answered.
        EXPECT_EQ(frames(), c.written);
        EXPECT_EQ(pipe->stalledWrites(), 0);
        ASSERT_EQ(linkCount(), c.delivered.empty() ? 0u : 1u);
        if (!c.delivered.empty()) {
            EXPECT_EQ(received(*link(0)), c.delivered);
            EXPECT_TRUE(link(0)->isConnected());
        }
    }

    // A Hello that waits goes with the pipe's end, as the input behind it does.
    restart();
    pipe->setQueuedBytes(FakeUsbPipe::kCapacityBytes);
    feed(helloFrame(0));
    pipe->closeFromDevice();
    ASSERT_TRUE(pipe->settle());
    // Room and a tick would be enough to open a waiting session, so nothing opening shows that the
    // Hello was discarded.
    pipe->setQueuedBytes(0);
    manager->tick();
    EXPECT_EQ(linkCount(), 0u);
    EXPECT_TRUE(pipe->writes().empty());
}

// A push into a full queue waits for room holding nothing that the event thread needs: the
// thread still takes in data and ends the session meanwhile.
TEST_F(UsbSessionManagerTest, APushWaitingForRoomHoldsUpNothing)
{
    UsbLogLevelScope quiet(0);
    UsbLink* first = open();
    ASSERT_NE(first, nullptr);
    pipe->clearWrites();
    pipe->setQueuedBytes(FakeUsbPipe::kCapacityBytes);
    std::atomic<bool> entered{false};
    auto pushed = std::async(std::launch::async, [&] {
        entered = true;
        return first->write("waiting", 7);
    });
    // The flag is set just before write(), so the push is about to start or already waiting. The
    // checks hold in both cases.
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    feed(usbFrame(kData, "in"));
    EXPECT_EQ(received(*first), "in");
    feed(helloFrame(0));
    EXPECT_FALSE(first->isConnected());
    pipe->completeSends();
    // The push has to return although its link was replaced while it waited. The time limit turns
    // a push that never wakes into a failed assertion.
    ASSERT_EQ(pushed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    pushed.get();
    EXPECT_EQ(pipe->stalledWrites(), 0);
    // The old link's push never went out, and the new session waits for room for its HelloAck,
    // which the next watchdog step finds.
    EXPECT_TRUE(pipe->writes().empty());
    EXPECT_EQ(linkCount(), 1u);
    manager->tick();
    EXPECT_EQ(pipe->writes(), std::vector<std::string>{kHelloAckBytes});
    ASSERT_EQ(linkCount(), 2u);

    // Once there is room, a waiting push goes out.
    UsbLink* second = link(1);
    pipe->clearWrites();
    pipe->setQueuedBytes(FakeUsbPipe::kCapacityBytes);
    pushed = std::async(std::launch::async, [&] { return second->write("after", 5); });
    // The push may begin before or after this makes room; it must return 5 either way.
    pipe->completeSends();
    ASSERT_EQ(pushed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(pushed.get(), 5);
    EXPECT_EQ(frames(), (std::vector<UsbFrameRecord>{{kData, "after"}}));
}

// The pipe copies a handler before it calls it, so a call may still run inside the manager
// after the manager has put empty handlers in; the manager must outlast it.
TEST_F(UsbSessionManagerTest, DestructionWaitsForAHandlerCallUnderWay)
{
    UsbLogLevelScope quiet(0);
    std::promise<void> entered;
    std::atomic<bool> release{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> destroyedWhileRunning{false};
    // Runs on the event thread in the middle of the Hello's handling and holds the call there
    // until the test lets go. Reading destroyed at the end tells whether the manager's destruction
    // finished too early.
    linkCreatedHook = [&](UsbLink*) {
        entered.set_value();
        waitUntil([&] { return release.load(); });
        destroyedWhileRunning = destroyed.load();
    };
    // inject() and not feed(), which would wait for the very handler call that the hook is
    // holding.
    pipe->inject(helloFrame(0));
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

    std::thread listener([&] {
        manager.reset();
        destroyed = true;
    });
    // The result is kept and asserted after the join: an ASSERT that returned here would leave the
    // event thread held and destroy a joinable std::thread, which ends the program.
    const bool handlersCleared = waitUntil([&] { return !pipe->hasReadableHandler(); });
    release = true;
    listener.join();
    ASSERT_TRUE(handlersCleared);
    ASSERT_TRUE(pipe->settle());
    EXPECT_FALSE(destroyedWhileRunning);
    // The session the call opened was still ended.
    EXPECT_EQ(frames(), (std::vector<UsbFrameRecord>{{kHelloAck, hexBytes("020001000000")},
                                                     {kGoodbye, "\x01"}}));
}

} // namespace
} // namespace Vonari

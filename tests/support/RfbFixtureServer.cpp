/*
 * Serves one RFB client from a thread of its own, sending updates that the test posts in one
 * chosen encoding. The thread listens on loopback, accepts a connection, goes through the
 * handshake, then for each posted update answers the client's next update request. The test's
 * thread and the server's share their state under one mutex and signal changes through one
 * condition variable, while the socket and the encoders stay with the server's thread. A test
 * posts an update, lets its client request it and then waits for it to be sent. The first failure
 * ends the serving, and its reason is kept for the test.
 */
#include "support/RfbFixtureServer.h"

#include "base/Clock.h"
#include "encoders/EncoderSet.h"
#include "links/ILink.h"
#include "links/StagingBuffer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace Vonari {

namespace {

// How long the thread waits on its socket at a time, between looks at the stop flag.
constexpr int kTurnMs = 20;

constexpr char kVersion[] = "RFB 003.008\n";
// The twelve characters include the newline but not the terminating null, which must not go on the
// wire.
constexpr int kVersionBytes = 12;
constexpr uint8_t kSecurityNone = 1;
constexpr char kDesktopName[] = "decoding harness";

// These are the only client messages understood; any other type ends the connection in
// awaitUpdateRequest.
enum ClientMessage : uint8_t {
    SetPixelFormat = 0,
    SetEncodings = 2,
    FramebufferUpdateRequest = 3,
};

using SteadyTime = std::chrono::steady_clock;

SteadyTime::time_point deadlineIn(int milliseconds)
{
    return SteadyTime::now() + std::chrono::milliseconds(milliseconds);
}

// The link's buffer of a plain RFB client: big-endian, pushed on to the socket.
class SocketBuffer final : public StagingBuffer
{
public:
    explicit SocketBuffer(QTcpSocket& socket)
        : StagingBuffer(ILink::BigEndian)
        , socket(socket)
    {
    }

    bool isOpen() const override { return socket.state() == QAbstractSocket::ConnectedState; }

protected:
    // The write only queues the bytes in the socket; Connection::send waits for them to leave.
    bool pushOn(const char* data, int64_t length) override
    {
        return socket.write(data, length) == length;
    }

private:
    QTcpSocket& socket;
};

// Writes the 16 bytes of RFB's pixel format: four single bytes, three 16-bit maxima, three shifts
// and three bytes of padding. parseFormat reads the same layout back.
void putFormat(IBuffer& out, const PixelFormat& format)
{
    out.put(format.bpp).put(format.depth).put(format.bigEndian).put(format.trueColour);
    out.put(format.redMax).put(format.greenMax).put(format.blueMax);
    out.put(format.redShift).put(format.greenShift).put(format.blueShift);
    out.put(uint8_t(0)).put(uint8_t(0)).put(uint8_t(0));
}

PixelFormat parseFormat(const uint8_t* bytes)
{
    PixelFormat format;
    format.bpp = bytes[0];
    format.depth = bytes[1];
    format.bigEndian = bytes[2];
    format.trueColour = bytes[3];
    format.redMax = qFromBigEndian<uint16_t>(bytes + 4);
    format.greenMax = qFromBigEndian<uint16_t>(bytes + 6);
    format.blueMax = qFromBigEndian<uint16_t>(bytes + 8);
    format.redShift = bytes[10];
    format.greenShift = bytes[11];
    format.blueShift = bytes[12];
    return format;
}

} // namespace

// The accepted socket, read and written with bounded waits on the server's thread.
class RfbFixtureServer::Connection
{
public:
    Connection(QTcpSocket& socket, const std::atomic<bool>& stopping)
        : socket(socket)
        , stopping(stopping)
        , writer(socket)
    {
    }

    SocketBuffer& buffer() { return writer; }
    const std::string& problem() const { return lastProblem; }

    // Waits until all the bytes have arrived before taking any, so a failed read consumes nothing.
    // The connection's state is looked at only while bytes are short, so data that came before the
    // client closed can still be read.
    bool read(void* into, qint64 count)
    {
        const auto deadline = deadlineIn(kWaitMs);
        while (socket.bytesAvailable() < count) {
            if (!usable(deadline, "reading"))
                return false;
            // The result is ignored because the loop tests the byte count and usable again. The
            // short wait bounds how long a stop request goes unnoticed.
            socket.waitForReadyRead(kTurnMs);
        }
        return socket.read(static_cast<char*>(into), count) == count;
    }

    bool readByte(uint8_t& value) { return read(&value, 1); }

    // Flushes the buffer and waits until the socket has handed everything to the system.
    bool send()
    {
        writer.flush();
        const auto deadline = deadlineIn(kWaitMs);
        while (socket.bytesToWrite() > 0) {
            if (!usable(deadline, "writing"))
                return false;
            socket.waitForBytesWritten(kTurnMs);
        }
        // An empty write queue alone is not taken as success: a stop, a closed connection or a
        // passed deadline still fails the send.
        return usable(deadline, "writing");
    }

    void close() { socket.abort(); }

private:
    // Stopping is tested first, so a shutdown is reported as such even if the client has gone or
    // the time has run out as well.
    bool usable(SteadyTime::time_point deadline, const char* doing)
    {
        if (stopping)
            lastProblem = std::string("stopped while ") + doing;
        else if (socket.state() != QAbstractSocket::ConnectedState)
            lastProblem = std::string("the client closed the connection while ") + doing;
        else if (SteadyTime::now() >= deadline)
            lastProblem = std::string("timed out ") + doing;
        else
            return true;
        return false;
    }

    QTcpSocket& socket;
    const std::atomic<bool>& stopping;
    SocketBuffer writer;
    std::string lastProblem;
};

RfbFixtureServer::RfbFixtureServer(int32_t encoding, int32_t width, int32_t height)
    : encoding(encoding)
    , width(width)
    , height(height)
{
    // The thread starts in the constructor's body, once the members it uses have been initialised.
    thread = std::thread([this] { run(); });
    std::unique_lock lock(mutex);
    // Waits for the port to be known, or for listening to fail, so that the caller need not poll.
    // The predicate also covers a signal sent before this wait began.
    changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return listening || failed; });
}

RfbFixtureServer::~RfbFixtureServer()
{
    {
        std::lock_guard lock(mutex);
        // The flag is set under the mutex although it can be read without it. Otherwise the change
        // could fall between run's test of its predicate and its sleep, the wake-up would be lost
        // and join would hang.
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

// There is one pending slot, so a post that has not been taken yet is replaced by the next. Wait
// for each update to be sent before posting another: an update still under way would otherwise set
// updateSent for the later post.
void RfbFixtureServer::postUpdate(const Image& source, const std::vector<Rect>& rects)
{
    {
        std::lock_guard lock(mutex);
        pendingSource.copyFrom(&source);
        pendingRects = rects;
        updatePending = true;
        updateSent = false;
    }
    changed.notify_all();
}

bool RfbFixtureServer::waitUpdateSent(int milliseconds)
{
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                     [this] { return updateSent || failed; });
    // A timeout records its text without setting failed, so the thread carries on and a real
    // failure afterwards replaces the text.
    if (!updateSent && failure.empty())
        failure = "timed out waiting for the update to be sent";
    return updateSent;
}

std::string RfbFixtureServer::error() const
{
    std::lock_guard lock(mutex);
    return failure;
}

// Holds the format's initial value until the client sends a SetPixelFormat that the thread has
// read, which happens only while an update is being served.
PixelFormat RfbFixtureServer::clientFormat() const
{
    std::lock_guard lock(mutex);
    return lastClientFormat;
}

std::vector<int32_t> RfbFixtureServer::clientEncodings() const
{
    std::lock_guard lock(mutex);
    return lastClientEncodings;
}

// Counts the whole update message, headers included, and is stored before updateSent is set, so it
// is current once waitUpdateSent returns true.
int64_t RfbFixtureServer::lastUpdateBytes() const
{
    std::lock_guard lock(mutex);
    return updateBytes;
}

// Keeps the first reason only, since later failures tend to follow from it. It returns false so
// that callers can report and give up in one statement.
bool RfbFixtureServer::fail(std::string reason)
{
    {
        std::lock_guard lock(mutex);
        if (!failed)
            failure = std::move(reason);
        failed = true;
    }
    changed.notify_all();
    return false;
}

void RfbFixtureServer::run()
{
    QTcpServer listener;
    // Port 0 lets the system pick a free one, so servers running side by side do not collide.
    if (!listener.listen(QHostAddress::LocalHost, 0)) {
        fail("cannot listen: " + listener.errorString().toStdString());
        return;
    }
    {
        std::lock_guard lock(mutex);
        listeningPort = listener.serverPort();
        listening = true;
    }
    changed.notify_all();

    const auto deadline = deadlineIn(kWaitMs);
    while (!listener.hasPendingConnections()) {
        // Being stopped before a client came is not a failure, so no reason is recorded.
        if (stopping)
            return;
        if (SteadyTime::now() >= deadline) {
            fail("no client connected");
            return;
        }
        listener.waitForNewConnection(kTurnMs);
    }
    // The socket is a child of the listener and is deleted with it. The listener must therefore
    // outlive the connection, which the order of declaration ensures.
    QTcpSocket* socket = listener.nextPendingConnection();
    listener.close();
    Connection connection(*socket, stopping);
    if (!handshake(connection)) {
        connection.close();
        return;
    }

    // One set serves all updates of the connection; awaitUpdateRequest gives it the client's
    // format whenever that changes.
    EncoderSet set(&connection.buffer(), kFrameFormat, EncoderSettings{}, Clock::steady());
    for (;;) {
        Image source;
        std::vector<Rect> rects;
        {
            std::unique_lock lock(mutex);
            // This wait has no time limit and relies on postUpdate or the destructor to signal.
            changed.wait(lock, [this] { return updatePending || stopping; });
            if (stopping)
                return;
            // Swapping the update out lets it be encoded without holding the mutex, so the test's
            // calls are not blocked by the sending.
            std::swap(source, pendingSource);
            std::swap(rects, pendingRects);
            updatePending = false;
        }
        // Once this fails the thread ends, and every later waitUpdateSent returns at once because
        // failed stays set.
        if (!sendUpdate(connection, set, source, rects)) {
            connection.close();
            return;
        }
        {
            std::lock_guard lock(mutex);
            updateSent = true;
        }
        changed.notify_all();
    }
}

// Each step sends what is staged and then waits for the client's answer, in the order of RFB 3.8:
// version, security type, ClientInit, ServerInit.
bool RfbFixtureServer::handshake(Connection& connection)
{
    IBuffer& out = connection.buffer();
    out.writeRawData(kVersion, kVersionBytes);
    char version[kVersionBytes];
    if (!connection.send() || !connection.read(version, kVersionBytes))
        return fail("version: " + connection.problem());
    if (std::memcmp(version, kVersion, kVersionBytes) != 0)
        return fail("the client answered another protocol version: "
                    + std::string(version, kVersionBytes - 1));

    // Offers a list of one security type, which leaves the client a single valid answer.
    out.put(uint8_t(1)).put(kSecurityNone);
    uint8_t security = 0;
    if (!connection.send() || !connection.readByte(security))
        return fail("security: " + connection.problem());
    if (security != kSecurityNone)
        return fail("the client chose security type " + std::to_string(security));
    // The security result, 0 for success, is only staged here; it leaves with the send below,
    // before the client's shared flag is awaited.
    out.put(uint32_t(0));

    uint8_t shared = 0;
    if (!connection.send() || !connection.readByte(shared))
        return fail("ClientInit: " + connection.problem());
    out.put(uint16_t(width)).put(uint16_t(height));
    putFormat(out, kFrameFormat);
    // The length leaves out the terminating null, so the 16 characters of the name are announced
    // and sent.
    out.put(uint32_t(sizeof(kDesktopName) - 1));
    out.writeRawData(kDesktopName, int(sizeof(kDesktopName) - 1));
    if (!connection.send())
        return fail("ServerInit: " + connection.problem());
    return true;
}

// Handles client messages in order up to and including one update request, so a format or encoding
// list sent before the request already applies to the update. What follows the request stays
// unread until the next update.
bool RfbFixtureServer::awaitUpdateRequest(Connection& connection, EncoderSet& set)
{
    for (;;) {
        uint8_t type = 0;
        if (!connection.readByte(type))
            return fail("client message: " + connection.problem());
        switch (type) {
        case SetPixelFormat: {
            // Three bytes of padding come before the 16 of the format.
            uint8_t body[3 + 16];
            if (!connection.read(body, sizeof body))
                return fail("SetPixelFormat: " + connection.problem());
            const PixelFormat format = parseFormat(body + 3);
            set.setClientFormat(format);
            // The lock covers only the copy that the test can read; the encoder set is used by
            // this thread alone.
            std::lock_guard lock(mutex);
            lastClientFormat = format;
            break;
        }
        case SetEncodings: {
            uint8_t head[3];
            if (!connection.read(head, sizeof head))
                return fail("SetEncodings: " + connection.problem());
            // The head is one byte of padding and a 16-bit count, and each encoding takes four
            // bytes: a count of 2 means 8 more bytes.
            std::vector<uint8_t> body(size_t(qFromBigEndian<uint16_t>(head + 1)) * 4);
            if (!connection.read(body.data(), qint64(body.size())))
                return fail("SetEncodings: " + connection.problem());
            std::vector<int32_t> encodings;
            for (size_t i = 0; i < body.size(); i += 4)
                encodings.push_back(qFromBigEndian<int32_t>(body.data() + i));
            std::lock_guard lock(mutex);
            lastClientEncodings = std::move(encodings);
            break;
        }
        case FramebufferUpdateRequest: {
            // An incremental flag and four 16-bit numbers for the area. They are read to clear the
            // stream but not used, as the posted rectangles decide what is sent.
            uint8_t body[9];
            if (!connection.read(body, sizeof body))
                return fail("FramebufferUpdateRequest: " + connection.problem());
            return true;
        }
        default:
            // The length of an unknown message is unknown too, so it cannot be skipped to reach
            // the next one.
            return fail("unexpected client message " + std::to_string(type));
        }
    }
}

bool RfbFixtureServer::sendUpdate(Connection& connection, EncoderSet& set, const Image& source,
                                  const std::vector<Rect>& rects)
{
    if (!awaitUpdateRequest(connection, set))
        return false;
    // Read after the request has been awaited, since the list may have arrived just ahead of it.
    const std::vector<int32_t> asked = clientEncodings();
    if (std::find(asked.begin(), asked.end(), encoding) == asked.end())
        return fail("the client did not ask for encoding " + std::to_string(encoding));
    Encoder* encoder = set.select(encoding);
    // The set can choose another encoder than the one asked for; without this test the client
    // would be exercised on the wrong encoding.
    if (encoder->encodingType() != encoding)
        return fail("the client's format does not admit encoding " + std::to_string(encoding)
                    + "; the set chose " + std::to_string(encoder->encodingType()));

    // All rectangles are split before anything is written, because the header carries the number
    // of pieces ahead of them.
    std::vector<Rect> pieces;
    for (const Rect& rect : rects)
        encoder->splitRect(rect, pieces);
    // The count is a 16-bit field, so 65535 pieces are the most that fit.
    if (pieces.size() > 0xFFFF)
        return fail("more rectangles than one update can carry");

    IBuffer& out = connection.buffer();
    const int64_t before = out.totalBytes();
    out.put(uint8_t(0)).put(uint8_t(0)).put(uint16_t(pieces.size()));
    // Each piece has a 12-byte header: position and size in 16 bits each, then the 32-bit
    // encoding. With the 4-byte message header, an update of one piece spends 16 bytes before its
    // pixel data.
    for (const Rect& piece : pieces) {
        out.put(uint16_t(piece.left)).put(uint16_t(piece.top));
        out.put(uint16_t(piece.width())).put(uint16_t(piece.height()));
        out.put(encoder->encodingType());
        if (!encoder->encode(piece, &source))
            return fail("the encoder refused the piece at (" + std::to_string(piece.left) + ", "
                        + std::to_string(piece.top) + ") " + std::to_string(piece.width()) + " x "
                        + std::to_string(piece.height()));
    }
    const int64_t written = out.totalBytes() - before;
    if (!connection.send())
        return fail("update: " + connection.problem());
    std::lock_guard lock(mutex);
    updateBytes = written;
    return true;
}

} // namespace Vonari

/*
 * Speaks the client's side of RFB over a blocking loopback socket, one protocol step per call. The
 * steps go in order: connect, versions, security, ClientInit, ServerInit, then requests and
 * updates, since requests and Raw lengths rest on the size and pixel format ServerInit gave.
 * Updates are read through take(), which charges a byte budget before it calls receive(). Pixel
 * data is skipped, except for JPEG streams, which are gathered in jpeg_ for the sink. Socket
 * time-outs are noted in stalled_, which tells a silent server from a closed connection.
 */
#include "support/RfbWireClient.h"

#include "base/ByteOrder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Vonari {
namespace {

constexpr char kVersion[] = "RFB 003.008\n";
// The array's size counts the closing zero, which is not sent.
static_assert(sizeof kVersion - 1 == RfbWireClient::kVersionLength);
constexpr uint8_t kNoSecurity = 1;
constexpr uint8_t kSharedDesktop = 1;
constexpr int kServerInitBytes = 24; // size, pixel format, name length

// Server message types.
constexpr uint8_t kFramebufferUpdate = 0;
constexpr uint8_t kColourMapEntries = 1;
constexpr uint8_t kBell = 2;
constexpr uint8_t kServerCutText = 3;

// Each CoRRE subrectangle: its colour, then x, y, width and height a byte each.
constexpr int64_t kCorreSubrectExtra = 4;

// The JPEG markers the reader steps by. Restart markers stand inside entropy-coded data.
constexpr uint8_t kMarkerStart = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kFirstRestart = 0xD0;
constexpr uint8_t kLastRestart = 0xD7;
constexpr int64_t kPeekBytes = 1 << 16;

// Tells whether the byte after an FF ends the scan data. FF 00 is a data byte of FF, FF D3 is a
// restart marker and FF FF is fill, so all three go on; FF D9 ends it.
bool endsEntropyCoded(uint8_t code)
{
    return code != 0 && code != kMarkerStart && (code < kFirstRestart || code > kLastRestart);
}

template <typename T>
T bigEndian(const uint8_t* bytes)
{
    return loadInOrder<T>(bytes, std::endian::big);
}

template <typename T>
uint8_t* putBigEndian(T value, uint8_t* out)
{
    storeInOrder(value, out, std::endian::big);
    return out + sizeof(T);
}

// A FramebufferUpdateRequest for the whole screen.
constexpr int kUpdateRequestBytes = 10;

// Writes ten bytes: message type 3, the incremental flag, then x, y, width and height as 16-bit
// numbers.
void putUpdateRequest(bool incremental, int32_t width, int32_t height, uint8_t* out)
{
    *out++ = 3;
    *out++ = incremental ? 1 : 0;
    out = putBigEndian(uint16_t(0), out);
    out = putBigEndian(uint16_t(0), out);
    out = putBigEndian(uint16_t(width), out);
    putBigEndian(uint16_t(height), out);
}

} // namespace

RfbWireClient::~RfbWireClient()
{
    leave(Leaving::Close);
}

bool RfbWireClient::connectTo(uint16_t port)
{
    // Besides closing an old socket, this sets versionSent_ back to zero, so the new connection
    // sends its version from the first byte.
    leave(Leaving::Close);
    stalled_ = false;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    // Linux applies the send time-out to connect as well.
    const timeval wait{kWaitMs / 1000, (kWaitMs % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    // A connect that runs out of time fails with EINPROGRESS. This is read before leave(), whose
    // close may change errno.
    stalled_ = errno == EINPROGRESS;
    leave(Leaving::Close);
    return false;
}

bool RfbWireClient::readServerVersion()
{
    char version[kVersionLength];
    return receive(version, kVersionLength) && std::memcmp(version, "RFB ", 4) == 0;
}

// Sends the version in parts: sendVersion(4) and then sendVersion(12) send bytes 0 to 3 and 4 to
// 11. A value no higher than before sends nothing. upTo may not exceed kVersionLength, the end of
// the text.
bool RfbWireClient::sendVersion(int upTo)
{
    const int from = versionSent_;
    versionSent_ = std::max(from, upTo);
    return sendAll(kVersion + from, versionSent_ - from);
}

bool RfbWireClient::chooseNoSecurity()
{
    // One byte holds the count, so 255 types are the most a server can offer. A count of zero is
    // its refusal.
    uint8_t count = 0;
    uint8_t types[255];
    if (!receive(&count, 1) || count == 0 || !receive(types, count)
        || std::find(types, types + count, kNoSecurity) == types + count)
        return false;
    // The security result is a 32-bit number in which zero means accepted.
    uint8_t result[4];
    return sendAll(&kNoSecurity, 1) && receive(result, sizeof result)
           && bigEndian<uint32_t>(result) == 0;
}

bool RfbWireClient::sendClientInit()
{
    return sendAll(&kSharedDesktop, 1);
}

bool RfbWireClient::readServerInit()
{
    uint8_t init[kServerInitBytes];
    if (!receive(init, sizeof init))
        return false;
    width_ = bigEndian<uint16_t>(init);
    height_ = bigEndian<uint16_t>(init + 2);
    // The fifth byte is bits per pixel: 32 gives 4 bytes. Depths under 8 bits count as one byte.
    bytesPerPixel_ = std::max(1, init[4] / 8);
    // The desktop's name is read and dropped, so that the next byte is the start of a message.
    return receive(nullptr, bigEndian<uint32_t>(init + 20));
}

bool RfbWireClient::requestFullUpdate(RfbEncoding encoding)
{
    // SetEncodings with a single encoding takes 8 bytes: type 2, padding, a 16-bit count and a
    // 32-bit encoding. The update request follows in the same send.
    uint8_t messages[8 + kUpdateRequestBytes] = {2, 0};
    uint8_t* out = putBigEndian(uint16_t(1), messages + 2);
    out = putBigEndian(int32_t(encoding), out);
    putUpdateRequest(false, width_, height_, out);
    return sendAll(messages, sizeof messages);
}

bool RfbWireClient::requestUpdate(bool incremental)
{
    uint8_t message[kUpdateRequestBytes];
    putUpdateRequest(incremental, width_, height_, message);
    return sendAll(message, sizeof message);
}

UpdateRead RfbWireClient::readUpdate(int64_t byteBudget)
{
    return readUpdateCovering(screenPixels(), byteBudget);
}

// Reads messages until the rectangles' areas add up to the pixels asked for, which may take
// several updates. Overlapping rectangles count each time. A cut read stops in the middle of a
// message, so the connection is then out of step for further reads.
UpdateRead RfbWireClient::readUpdateCovering(int64_t pixels, int64_t byteBudget)
{
    budget_ = byteBudget;
    cut_ = false;
    int64_t covered = 0;
    bool read = true;
    while (read && covered < pixels) {
        uint8_t type = 0;
        uint8_t header[7];
        read = take(&type, 1);
        if (!read || type == kBell)
            continue;
        if (type == kFramebufferUpdate) {
            read = takeRectangles(covered);
        } else if (type == kColourMapEntries) {
            // After padding and the first colour's index comes a 16-bit count, at six bytes a
            // colour: 16 entries are 96 bytes.
            read = take(header, 5) && take(nullptr, int64_t(bigEndian<uint16_t>(header + 3)) * 6);
        } else if (type == kServerCutText) {
            read = take(header, 7) && take(nullptr, bigEndian<uint32_t>(header + 3));
        } else {
            // An unknown message has no known length, so nothing after it could be found.
            return UpdateRead::Failed;
        }
    }
    return read ? UpdateRead::Whole : cut_ ? UpdateRead::Cut : UpdateRead::Failed;
}

// Reads one update's rectangles, adding each area to coveredPixels only once its data has been
// taken in full.
bool RfbWireClient::takeRectangles(int64_t& coveredPixels)
{
    uint8_t header[3];
    if (!take(header, sizeof header))
        return false;
    const int count = bigEndian<uint16_t>(header + 1);
    for (int i = 0; i < count; ++i) {
        uint8_t rectangle[12];
        if (!take(rectangle, sizeof rectangle))
            return false;
        const int32_t x = bigEndian<uint16_t>(rectangle);
        const int32_t y = bigEndian<uint16_t>(rectangle + 2);
        const int32_t width = bigEndian<uint16_t>(rectangle + 4);
        const int32_t height = bigEndian<uint16_t>(rectangle + 6);
        const int64_t pixels = int64_t(width) * height;
        const int32_t encoding = bigEndian<int32_t>(rectangle + 8);
        if (encoding == int32_t(RfbEncoding::Jpeg)) {
            if (!takeJpeg())
                return false;
            if (jpegSink_)
                jpegSink_(Rect{y, x, y + height, x + width}, jpeg_);
        } else if (encoding == int32_t(RfbEncoding::Raw)) {
            if (!take(nullptr, pixels * bytesPerPixel_))
                return false;
        } else if (encoding == int32_t(RfbEncoding::CoRRE)) {
            // The data is a subrectangle count, a background pixel and the subrectangles. At 4
            // bytes a pixel, 10 of them make 4 + 10 * 8 = 84 bytes after the count.
            uint8_t subrects[4];
            if (!take(subrects, sizeof subrects)
                || !take(nullptr, bytesPerPixel_
                                      + bigEndian<uint32_t>(subrects)
                                            * (bytesPerPixel_ + kCorreSubrectExtra)))
                return false;
        } else {
            return false;
        }
        coveredPixels += pixels;
    }
    return true;
}

// Walks the stream from marker to marker, with code holding the latest one read. A segment's
// length includes its own two bytes, so 16 means 14 more. After a scan header, takeEntropyCoded()
// supplies the next marker, which lets streams of several scans through as well.
bool RfbWireClient::takeJpeg()
{
    jpeg_.clear();
    uint8_t code = 0;
    bool read = takeJpegMarker(code) && code == kStartOfImage && takeJpegMarker(code);
    while (read && code != kEndOfImage) {
        const size_t lengthAt = jpeg_.size();
        read = takeJpegBytes(2);
        const uint16_t length = read ? bigEndian<uint16_t>(jpeg_.data() + lengthAt) : 0;
        read = read && length >= 2 && takeJpegBytes(length - 2)
            && (code == kStartOfScan ? takeEntropyCoded(code) : takeJpegMarker(code));
    }
    return read;
}

bool RfbWireClient::takeJpegBytes(int64_t length)
{
    // The buffer may move as it grows, so the position is kept as an index and not as a pointer.
    const size_t at = jpeg_.size();
    jpeg_.resize(at + size_t(length));
    return take(jpeg_.data() + at, length);
}

bool RfbWireClient::takeJpegMarker(uint8_t& code)
{
    const size_t at = jpeg_.size();
    if (!takeJpegBytes(2) || jpeg_[at] != kMarkerStart)
        return false;
    code = jpeg_[at + 1];
    return true;
}

// Nothing tells how long entropy-coded data is, so what has arrived is looked at first and
// only the bytes up to the marker that ends it are taken.
bool RfbWireClient::takeEntropyCoded(uint8_t& code)
{
    // Kept from one peek to the next, because an FF may be the last byte seen and its code the
    // first byte of the following peek.
    bool afterMarkerStart = false;
    for (;;) {
        const size_t at = jpeg_.size();
        jpeg_.resize(at + size_t(kPeekBytes));
        const int64_t seen = peek(jpeg_.data() + at, kPeekBytes);
        int64_t used = 0;
        bool ended = false;
        while (used < seen && !ended) {
            const uint8_t byte = jpeg_[at + size_t(used++)];
            ended = afterMarkerStart && endsEntropyCoded(byte);
            afterMarkerStart = byte == kMarkerStart;
        }
        // The peeked bytes are still in the socket. They are dropped here and then taken properly,
        // so that they count against the budget and nothing past the marker is consumed.
        jpeg_.resize(at);
        if (seen <= 0 || !takeJpegBytes(used))
            return false;
        if (ended) {
            // The last byte taken is the marker's code, and its FF is already in jpeg_ before it.
            code = jpeg_.back();
            return true;
        }
    }
}

int64_t RfbWireClient::peek(void* into, int64_t length)
{
    const ssize_t count = ::recv(fd_, into, size_t(length), MSG_PEEK);
    if (count <= 0)
        stalled_ = count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    return count;
}

// Asks without waiting. POLLRDHUP shows that the server has closed its side even while unread data
// remains.
bool RfbWireClient::closedByServer() const
{
    pollfd entry{fd_, POLLRDHUP, 0};
    return isOpen() && ::poll(&entry, 1, 0) > 0
           && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void RfbWireClient::leave(Leaving how)
{
    if (fd_ < 0)
        return;
    if (how == Leaving::Reset) {
        // Lingering for zero seconds makes close send a reset and drop unsent data, instead of the
        // usual orderly end.
        const linger abort{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(fd_);
    fd_ = -1;
    versionSent_ = 0;
}

bool RfbWireClient::sendAll(const void* data, int64_t length)
{
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0 && fd_ >= 0) {
        // A peer that has gone is a failed step, not a SIGPIPE.
        const ssize_t sent = ::send(fd_, bytes, size_t(length), MSG_NOSIGNAL);
        if (sent <= 0) {
            // Set only by a time-out; other errors leave it false.
            stalled_ = sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            return false;
        }
        bytes += sent;
        length -= sent;
    }
    return length == 0;
}

// With a null target the bytes are read into a 64 KiB scratch buffer and dropped: 100000 bytes
// take at least two reads, of at most 65536 each. A length of zero succeeds without touching the
// socket.
bool RfbWireClient::receive(void* into, int64_t length)
{
    char sink[1 << 16];
    auto* bytes = static_cast<char*>(into);
    while (length > 0 && fd_ >= 0) {
        char* target = bytes != nullptr ? bytes : sink;
        const int64_t room = bytes != nullptr ? length : int64_t(sizeof sink);
        const size_t wanted = size_t(std::min(length, room));
        const ssize_t count = ::recv(fd_, target, wanted, 0);
        if (count <= 0) {
            stalled_ = count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            return false;
        }
        if (bytes != nullptr)
            bytes += count;
        length -= count;
    }
    return length == 0;
}

// Reads no more than the budget allows. With 10 bytes left and 16 wanted, it reads the 10, sets
// cut_ and returns false; a length that exactly uses up the budget still succeeds. When the socket
// fails, cut_ stays as it was, so the caller can tell the two apart.
bool RfbWireClient::take(void* into, int64_t length)
{
    const int64_t affordable = std::min(length, budget_);
    budget_ -= affordable;
    if (!receive(into, affordable))
        return false;
    cut_ = affordable < length;
    return !cut_;
}

} // namespace Vonari

/*
 * Runs an X server as a child process for as long as an object lives, and paints pictures onto its
 * screen. The constructor picks a free display and port, forks, and polls until both the X socket
 * and the RFB port answer; only then is the port published, which is what show() checks. Painting
 * goes through the X socket, not RFB: each show() makes a new connection, learns the root window
 * and the request limit from its setup reply, sends the rows in bands and waits for a reply.
 */
#include "support/XvncServer.h"

#include "support/ProcessCpu.h"

#include <QStandardPaths>
#include <QtEndian>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

constexpr int kStartWaitMs = 10000;
constexpr int kFirstDisplay = 50;
constexpr int kLastDisplay = 99;
// What a PutImage request holds before its rows.
constexpr size_t kPutImageHeaderBytes = 24;

// Owns one descriptor and closes it at the end of the scope, so early returns need no cleanup.
// Copying is deleted because two owners would close the same number twice.
class Descriptor
{
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Binds with port 0, so the kernel picks an unused one, and reads the choice back. The probe
// closes on return, which lets the child bind that number. 0 means failure.
uint16_t freePort()
{
    const Descriptor probe(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

bool accepts(uint16_t port)
{
    const Descriptor probe(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return ::connect(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

std::string xSocketOf(int display)
{
    return "/tmp/.X11-unix/X" + std::to_string(display);
}

// A display counts as taken when either its socket or its lock file exists: with a socket for 50
// and only a lock for 51, the answer is 52.
int freeDisplay()
{
    for (int display = kFirstDisplay; display <= kLastDisplay; ++display) {
        const std::string lock = "/tmp/.X" + std::to_string(display) + "-lock";
        if (::access(xSocketOf(display).c_str(), F_OK) != 0 && ::access(lock.c_str(), F_OK) != 0)
            return display;
    }
    return -1;
}

// One write may take only part of the data, so the pointer and length advance by what it took
// until nothing is left.
bool writeAll(int fd, const void* data, size_t length)
{
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t count = ::write(fd, bytes, length);
        if (count <= 0)
            return false;
        bytes += count;
        length -= size_t(count);
    }
    return true;
}

// The stream ending before the full length is a failure too, so callers parse only buffers that
// were filled.
bool readAll(int fd, void* data, size_t length)
{
    auto* bytes = static_cast<char*>(data);
    while (length > 0) {
        const ssize_t count = ::read(fd, bytes, length);
        if (count <= 0)
            return false;
        bytes += count;
        length -= size_t(count);
    }
    return true;
}

// T sets the width on the wire, which is why literals are passed with an explicit type:
// putLittle<uint16_t>(out, 4) appends 04 00.
template <typename T>
void putLittle(std::vector<uint8_t>& out, T value)
{
    out.resize(out.size() + sizeof(T));
    qToLittleEndian(value, out.data() + out.size() - sizeof(T));
}

// Just enough of the X protocol, little-endian and without authorisation (the server runs with
// access control off), to draw one picture onto the root window.
class XPainter
{
public:
    explicit XPainter(int display) : fd(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = xSocketOf(display);
        // One byte less than the field is copied, so the zeroed address keeps its terminating
        // zero.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        connected = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
                 && setUp();
    }

    bool paint(const Image& picture)
    {
        if (!connected || picture.bytesPerPixel() != 4)
            return false;
        // Every request carries whole rows, and none is longer than the server takes.
        const size_t rowBytes = size_t(picture.width) * 4;
        // Guards the division and the loop below: a width of zero would divide by zero, and a row
        // over the limit would give zero rows a request, so top would never advance.
        if (rowBytes == 0 || maxRequestBytes < kPutImageHeaderBytes + rowBytes)
            return false;
        // With a limit of 262140 bytes and 1920 pixels a row, (262140 - 24) / 7680 gives 34 rows;
        // a height of 1080 then takes 31 full bands and one of 26.
        const int32_t rowsPerPut = int32_t((maxRequestBytes - kPutImageHeaderBytes) / rowBytes);
        // One id is enough: the graphics context is the connection's only resource, and the server
        // frees it when the connection closes.
        const uint32_t gc = idBase | 1;
        std::vector<uint8_t> request;
        // CreateGC with no values.
        request.push_back(55);
        request.push_back(0);
        putLittle<uint16_t>(request, 4);
        putLittle(request, gc);
        putLittle(request, root);
        putLittle<uint32_t>(request, 0);
        if (!writeAll(fd.get(), request.data(), request.size()))
            return false;
        for (int32_t top = 0; top < picture.height; top += rowsPerPut) {
            const int32_t rows = std::min(rowsPerPut, picture.height - top);
            request.clear();
            // PutImage, ZPixmap, depth 24.
            request.push_back(72);
            request.push_back(2);
            // Request lengths count four-byte units, header included: 34 rows of 7680 bytes give 6
            // + 65280 = 65286. The limit itself came from a 16-bit count, so the sum fits.
            putLittle<uint16_t>(request, uint16_t(6 + rowBytes * size_t(rows) / 4));
            putLittle(request, root);
            putLittle(request, gc);
            putLittle<uint16_t>(request, uint16_t(picture.width));
            putLittle<uint16_t>(request, uint16_t(rows));
            putLittle<int16_t>(request, 0);
            putLittle<int16_t>(request, int16_t(top));
            request.push_back(0);
            request.push_back(24);
            putLittle<uint16_t>(request, 0);
            // Rows are copied one at a time because the picture's stride may exceed rowBytes,
            // while the request has no gaps between rows.
            for (int32_t y = top; y < top + rows; ++y) {
                const uint8_t* row = picture.data() + size_t(y) * picture.stride();
                request.insert(request.end(), row, row + rowBytes);
            }
            if (!writeAll(fd.get(), request.data(), request.size()))
                return false;
        }
        return sync();
    }

private:
    // Sends the byte order, version 11.0 and two empty authorisation lengths. The answer starts
    // with eight bytes: the first is 1 on success, the last two count the rest in four-byte units.
    bool setUp()
    {
        std::vector<uint8_t> hello{'l', 0};
        putLittle<uint16_t>(hello, 11);
        putLittle<uint16_t>(hello, 0);
        putLittle<uint32_t>(hello, 0);
        putLittle<uint16_t>(hello, 0);
        uint8_t header[8];
        if (!writeAll(fd.get(), hello.data(), hello.size()) || !readAll(fd.get(), header, 8)
            || header[0] != 1)
            return false;
        std::vector<uint8_t> body(size_t(qFromLittleEndian<uint16_t>(header + 6)) * 4);
        if (body.size() < 40 || !readAll(fd.get(), body.data(), body.size()))
            return false;
        idBase = qFromLittleEndian<uint32_t>(body.data() + 4);
        const size_t vendorLength = qFromLittleEndian<uint16_t>(body.data() + 16);
        maxRequestBytes = size_t(qFromLittleEndian<uint16_t>(body.data() + 18)) * 4;
        const size_t formats = body[21];
        // The first screen follows 32 fixed bytes, the vendor string padded to four, and eight
        // bytes a format: a 21-byte vendor and 7 formats give 32 + 24 + 56 = 112. Its first field
        // is the root window.
        const size_t screen = 32 + (vendorLength + 3) / 4 * 4 + formats * 8;
        if (screen + 4 > body.size())
            return false;
        root = qFromLittleEndian<uint32_t>(body.data() + screen);
        return true;
    }

    // A round trip: once its reply is in, every earlier request has been carried out.
    bool sync()
    {
        // This request changes nothing but has a reply, which the drawing requests lack.
        const uint8_t getInputFocus[4] = {43, 0, 1, 0};
        if (!writeAll(fd.get(), getInputFocus, sizeof getInputFocus))
            return false;
        uint8_t packet[32];
        bool failed = false;
        for (;;) {
            if (!readAll(fd.get(), packet, sizeof packet))
                return false;
            if (packet[0] == 1)
                return !failed;
            // Errors start with 0 and events with neither 0 nor 1. An error is remembered while
            // reading goes on to the reply, so any failed drawing request makes the result false.
            failed = failed || packet[0] == 0;
        }
    }

    Descriptor fd;
    bool connected = false;
    uint32_t idBase = 0;
    uint32_t root = 0;
    size_t maxRequestBytes = 0;
};

} // namespace

std::string XvncServer::program()
{
    return QStandardPaths::findExecutable("Xvnc").toStdString();
}

XvncServer::XvncServer(int32_t width, int32_t height) : width_(width), height_(height)
{
    const std::string path = program();
    display_ = freeDisplay();
    const uint16_t port = freePort();
    if (path.empty() || display_ < 0 || port == 0)
        return;
    const std::string display = ":" + std::to_string(display_);
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height);
    const std::string rfbPort = std::to_string(port);
    // The argument strings are built before the fork, leaving the child only system calls. If the
    // exec fails, _exit ends it without running the parent's exit handlers, and waitUntilServing
    // sees it gone.
    pid_ = ::fork();
    if (pid_ == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::execl(path.c_str(), "Xvnc", display.c_str(), "-geometry", geometry.c_str(), "-depth",
                "24", "-rfbport", rfbPort.c_str(), "-localhost", "-SecurityTypes", "None", "-ac",
                "-nolisten", "tcp", nullptr);
        ::_exit(127);
    }
    if (pid_ > 0 && waitUntilServing(xSocketOf(display_), port))
        port_ = port;
}

XvncServer::~XvncServer()
{
    // kill() with -1 would signal every process it may reach, so no child means no signal.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    // Zero means the child still runs; otherwise it has been reaped. After ten seconds it is
    // killed and waited for without a limit, so no zombie stays.
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool XvncServer::waitUntilServing(const std::string& xSocket, uint16_t port)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid_, nullptr, WNOHANG) != 0) {
            // The child is already reaped and its number may be reused, so the destructor must not
            // signal it. On a timeout pid_ stays, and the destructor ends the child.
            pid_ = -1;
            return false;
        }
        if (::access(xSocket.c_str(), F_OK) == 0 && accepts(port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool XvncServer::show(const Image& picture)
{
    // The picture is drawn unscaled from the top left corner, so only an exact size match covers
    // the screen.
    if (!isServing() || picture.width != width_ || picture.height != height_)
        return false;
    XPainter painter(display_);
    return painter.paint(picture);
}

double XvncServer::cpuSeconds() const
{
    return cpuSecondsOfProcess(pid_);
}

} // namespace Vonari

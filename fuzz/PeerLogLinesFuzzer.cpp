// Bytes from outside the server as they reach its console, which the tray reads a line at a
// time: whatever a peer sends, each of the server's log lines that carries it stays one line,
// holds no control byte, and is none of the lines the tray acts on unless the server itself
// began it so. The lines go through the real call sites into a log sink, and the tray's own
// readers judge them: ServerLine::read, as the local socket's lines are read, and ServerOutput,
// as the standard output's are.
//
// The input: a control byte, four cut lengths, then five pieces, cut as FuzzInput::cut does.
//   piece 0  a client's bytes after the server's version, through the handshake's greeting
//            (its 12-byte version is logged);
//   piece 1  a device's text in the "[usb]" log: a serial in the accessory host's line, and the
//            message of each level and of a keyed line;
//   piece 2  a message libusb logs (up to its first null);
//   piece 3  a device's description, as Windows has it from the device, in the fault line
//            that quotes the diagnosis of its node;
//   piece 4  the origin of the tray's display command, in the server's DISPLAY_TRACE line.
//   control bit 0     the client's link is little-endian, as for the product's own client;
//   control bits 1-2  the "[usb]" log level (0 to 3);
//   control bits 3-4  libusb's level for the message (error, warning, info, debug).

#include "FuzzInput.h"

#include "support/MemoryLink.h"

#include "app/ServerLine.h"
#include "app/ServerOutput.h"
#include "base/Log.h"
#include "base/LogSink.h"
#include "core/DisplayIntent.h"
#include "core/RfbGreeting.h"
#include "program/TrayCommand.h"
#include "usb/UsbDeviceNodeDiagnosis.h"
#include "usb/UsbLog.h"

#include <sim/DeviceTree.h>

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Vonari {
namespace {

constexpr size_t kPieces = 5;

// Every line the log writes, whole, in order.
class Lines final : public LogSink
{
public:
    void writeLine(LogStream, std::string_view line) override { written.emplace_back(line); }

    std::vector<std::string> written;
};

Lines& lines()
{
    static Lines sink;
    return sink;
}

[[noreturn]] void fail(const char* what, std::string_view line)
{
    std::fprintf(stderr, "%s: \"", what);
    for (const char byte : line) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x20 || value >= 0x7F || byte == '"' || byte == '\\')
            std::fprintf(stderr, "\\x%02x", unsigned(value));
        else
            std::fputc(byte, stderr);
    }
    std::fprintf(stderr, "\"\n");
    std::abort();
}

std::string text(std::span<const uint8_t> bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// What the tray makes of the line, by either of its readers; Plain for nothing.
ServerOutput::Kind trayReading(std::string_view line, bool& command)
{
    const QByteArray bytes(line.data(), qsizetype(line.size()));
    command = ServerLine::read(QString::fromUtf8(bytes).trimmed()).index() != 0;
    ServerOutput output;
    const QList<ServerOutput::Line> read = output.append(bytes + '\n');
    return read.size() == 1 ? read.front().kind : ServerOutput::Kind::Plain;
}

// The writes since `from`, each cut at its line feeds: one line each, but for the version's
// two, none with a control byte, and none the tray acts on, but for the first line of a write
// that the server begins with a prefix of its own, which must read as that (first: Plain for
// none).
void check(size_t from, ServerOutput::Kind first)
{
    const std::vector<std::string>& written = lines().written;
    for (size_t at = from; at < written.size(); ++at) {
        const std::string_view write = written[at];
        const bool version = write.starts_with("client protocol: ");
        size_t count = 0;
        for (size_t start = 0;;) {
            const size_t end = write.find('\n', start);
            const std::string_view line =
                write.substr(start, end == std::string_view::npos ? end : end - start);
            for (const char byte : line) {
                if (static_cast<unsigned char>(byte) < 0x20 || byte == '\x7f')
                    fail("a control byte in a log line", line);
            }
            bool command = false;
            const ServerOutput::Kind kind = trayReading(line, command);
            const bool own = count == 0 && first != ServerOutput::Kind::Plain;
            if (own ? kind != first : kind != ServerOutput::Kind::Plain || command)
                fail("a log line the tray acts on", line);
            if (version && count == 1 && !line.starts_with("    parsed version: "))
                fail("the version's line not followed by its numbers", line);
            ++count;
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
        if (count != (version ? 2u : 1u))
            fail("a log write of other than its lines", write);
    }
}

void greet(std::span<const uint8_t> bytes, bool littleEndian)
{
    MemoryLink link;
    MemoryPeer peer = link.peer();
    RfbGreeting greeting(link, littleEndian);
    greeting.sendVersion();
    peer.feed(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    greeting.advance();
}

void usbLines(const std::string& said)
{
    usbLogInfo("accessory open: 0x18D1:0x2D00 serial " + said);
    usbLogDebug(said);
    usbLogWarning(said);
    usbLogError(said);
    usbLogForget("fuzz");
    usbLogOnce("fuzz", said);
}

void libusbLine(const std::string& said, int level)
{
    constexpr libusb_log_level kLevels[] = {LIBUSB_LOG_LEVEL_ERROR, LIBUSB_LOG_LEVEL_WARNING,
                                            LIBUSB_LOG_LEVEL_INFO, LIBUSB_LOG_LEVEL_DEBUG};
    libusbLogBridge(nullptr, kLevels[level], said.c_str());
}

// The accessory host's line for a device it cannot open, which Windows knows without a driver.
void faultLine(const std::string& description)
{
    sim::resetDeviceTree();
    sim::Device device;
    device.instanceId = u"USB\\VID_18D1&PID_2D00&MI_00\\7&1&0&0000";
    device.enumerator = u"USB";
    const QString wide = QString::fromUtf8(description.data(), qsizetype(description.size()));
    device.description = wide.toStdU16String();
    sim::addDevice(device);
    usbLogForget("fuzz:fault");
    usbLogOnce("fuzz:fault", "cannot open 0x18D1:0x2D00: " + diagnoseDeviceNode(0x18D1, 0x2D00, 0)
                                 + ": LIBUSB_ERROR_ACCESS");
    sim::resetDeviceTree();
}

// The origin as the tray sends it, in URL-safe Base64 without its fill, read as the server
// reads the command, then traced.
void traceLine(const std::string& origin)
{
    const QByteArray encoded =
        QByteArray::fromStdString(origin).toBase64(QByteArray::Base64UrlEncoding
                                                   | QByteArray::OmitTrailingEquals);
    const std::optional<TrayCommand> command =
        readTrayCommand(QByteArray("DISPLAY 1 1584 1184 0 1 150 7 ") + encoded);
    if (!command)
        fail("the display command was not read", encoded.toStdString());
    DisplayIntent::trace("stored", QStringLiteral("no client connected"), command->display);
}

} // namespace
} // namespace Vonari

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Vonari::silenceStandardOutput();
    Vonari::setLogSink(&Vonari::lines());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vonari;
    using Kind = ServerOutput::Kind;
    FuzzInput input({data, size});
    const uint8_t control = input.take();
    std::array<std::span<const uint8_t>, kPieces> pieces;
    input.cut(kPieces - 1, pieces);
    lines().written.clear();

    greet(pieces[0], (control & 1) != 0);
    setUsbLogLevel((control >> 1) & 3);
    usbLines(text(pieces[1]));
    libusbLine(text(pieces[2]), (control >> 3) & 3);
    faultLine(text(pieces[3]));
    check(0, Kind::Plain);

    const size_t traced = lines().written.size();
    traceLine(text(pieces[4]));
    if (lines().written.size() != traced + 1)
        fail("a trace of other than one write", "");
    check(traced, Kind::DisplayTrace);
    return 0;
}

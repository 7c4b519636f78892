// The server's lines as the tray reads them. The input is the server's standard output: its
// first byte is the number of cuts, then one length byte per cut, then the bytes, cut into reads
// as FuzzInput::cut does. Under a small cap, the splitter must give back every line of the bytes
// it took that fits the cap, once and in order, none that does not, and never hold more of an
// unfinished line than the cap; each line it gives is also read as a line from the local socket,
// trimmed.

#include "FuzzInput.h"

#include "app/ServerLine.h"
#include "app/ServerOutput.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>

namespace {

constexpr size_t kMostReads = 8;
constexpr qsizetype kCap = 32;

// The trace lines reach the store whole.
void checkLine(const QString& line)
{
    const ServerLine::Event event = ServerLine::read(line);
    if (const auto* trace = std::get_if<ServerLine::DisplayTrace>(&event); trace && trace->line != line)
        __builtin_trap();
    if (const auto* debug = std::get_if<ServerLine::DebugEvent>(&event); debug && debug->line != line)
        __builtin_trap();
}

// What the splitter should give for the whole of the bytes, each line with its feed: the lines
// that fit the cap, and at the end the unfinished last one when it fits too.
QByteArray expectedLines(const QByteArray& taken, bool atEnd)
{
    QList<QByteArray> lines = taken.split('\n');
    const QByteArray last = lines.takeLast();
    if (atEnd && !last.isEmpty())
        lines << last;
    QByteArray expected;
    for (const QByteArray& line : lines) {
        if (line.size() <= kCap)
            expected += line + '\n';
    }
    return expected;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Vonari::FuzzInput input({data, size});
    std::array<std::span<const uint8_t>, kMostReads> reads;
    const size_t count = input.cut(input.take(), reads);

    ServerOutput output(kCap);
    QByteArray taken;
    QByteArray given;
    for (size_t i = 0; i < count; ++i) {
        const QByteArrayView read(reads[i].data(), qsizetype(reads[i].size()));
        taken += read;
        for (const ServerOutput::Line& line : output.append(read)) {
            given += line.raw + '\n';
            checkLine(QString::fromUtf8(line.raw.trimmed()));
        }
        if (output.pending().size() > kCap)
            __builtin_trap();
    }
    if (given != expectedLines(taken, false))
        __builtin_trap();
    for (const ServerOutput::Line& line : output.finish())
        given += line.raw + '\n';
    if (!output.pending().isEmpty() || given != expectedLines(taken, true))
        __builtin_trap();
    return 0;
}

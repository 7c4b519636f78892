// The server's lines as the tray reads them. The input is the server's standard output: its
// first byte is the number of cuts, then one length byte per cut, then the bytes, cut into reads
// as FuzzInput::cut does. The splitter must give back every byte it took, once and in order,
// and each complete line is also read as a line from the local socket, trimmed.

#include "FuzzInput.h"

#include "app/ServerLine.h"
#include "app/ServerOutput.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>

namespace {

constexpr size_t kMostReads = 8;

// The trace lines reach the store whole.
void checkLine(const QString& line)
{
    const ServerLine::Event event = ServerLine::read(line);
    if (const auto* trace = std::get_if<ServerLine::DisplayTrace>(&event); trace && trace->line != line)
        __builtin_trap();
    if (const auto* debug = std::get_if<ServerLine::DebugEvent>(&event); debug && debug->line != line)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Vonari::FuzzInput input({data, size});
    std::array<std::span<const uint8_t>, kMostReads> reads;
    const size_t count = input.cut(input.take(), reads);

    ServerOutput output;
    QByteArray taken;
    QByteArray given;
    for (size_t i = 0; i < count; ++i) {
        const QByteArrayView read(reads[i].data(), qsizetype(reads[i].size()));
        taken += read;
        for (const ServerOutput::Line& line : output.append(read)) {
            given += line.raw + '\n';
            checkLine(QString::fromUtf8(line.raw.trimmed()));
        }
    }
    if (given + output.pending().toByteArray() != taken)
        __builtin_trap();
    for (const ServerOutput::Line& line : output.finish())
        given += line.raw + '\n';
    if (!output.pending().isEmpty() || !given.startsWith(taken) || given.size() > taken.size() + 1)
        __builtin_trap();
    return 0;
}

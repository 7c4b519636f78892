// The tray's lines, read the way the IPC host reads them: the input is what arrived on the
// socket, cut into its complete lines within the reader's limit; a last stretch without its
// line end is left unread, as the socket holds it, unless it is already over the limit. Each
// line read must give a command within its ranges, and no line over the limit is read.

#include "FuzzInput.h"

#include "program/TrayCommand.h"
#include "program/TrayLineReader.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace Vonari {
namespace {

void checkRanges(const TrayCommand& command)
{
    const bool levelInRange = command.level >= 0 && command.level <= 100;
    const bool resizeValid = command.kind != TrayCommand::Kind::CaptureResize
                          || (command.width > 0 && command.height > 0);
    const bool indexValid = command.target.index >= 0;
    if (!levelInRange || !resizeValid || !indexValid)
        __builtin_trap();
}

} // namespace
} // namespace Vonari

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Vonari::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vonari;
    QByteArray received(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer socket(&received);
    socket.open(QIODevice::ReadOnly);
    TrayLineReader lines(socket);
    while (const std::optional<QByteArray> line = lines.nextLine()) {
        if (line->size() > TrayLineReader::kMostLineBytes || !line->endsWith('\n'))
            __builtin_trap();
        if (const auto command = readTrayCommand(*line))
            checkRanges(*command);
    }
    return 0;
}

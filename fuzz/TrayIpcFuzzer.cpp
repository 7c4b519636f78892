// The tray's lines, read the way the IPC host reads them: the input is what arrived on the
// socket, cut into its complete lines; a last stretch without its line end is left unread, as
// the socket holds it. Each line read must give a command within its ranges.

#include "FuzzInput.h"

#include "program/TrayCommand.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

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
    QByteArrayView received(data, qsizetype(size));
    for (qsizetype end = received.indexOf('\n'); end >= 0; end = received.indexOf('\n')) {
        if (const auto command = readTrayCommand(received.first(end + 1)))
            checkRanges(*command);
        received = received.sliced(end + 1);
    }
    return 0;
}

// The single-instance socket's lines, read the way the running copy reads one client: the input
// is what the client wrote, as one read. Every "QUIT" gets "QUITTING", every display action
// "OK", and nothing else a reply.

#include "FuzzInput.h"

#include "common/InstanceGuard.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Vonari::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vonari;
    QByteArray written(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer in(&written);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);

    InstanceGuard guard;
    qsizetype quits = 0;
    qsizetype actions = 0;
    QObject::connect(&guard, &InstanceGuard::quitRequested, [&] { ++quits; });
    QObject::connect(&guard, &InstanceGuard::displayActionRequested, [&](const QString& action) {
        ++actions;
        if (action.contains(QLatin1Char('\n')))
            __builtin_trap();
    });
    guard.readLines(in, out);

    const qsizetype replyBytes = quits * qsizetype(sizeof "QUITTING\n" - 1) + actions * qsizetype(sizeof "OK\n" - 1);
    if (out.data().size() != replyBytes || in.canReadLine())
        __builtin_trap();
    return 0;
}

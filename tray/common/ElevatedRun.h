#pragma once

#include "common/OwnedHandle.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>

namespace Vonari {

// One run of a program elevated through the shell's "runas" verb, hidden, watched until it ends
// by polling its exit code on a repeating timer, never by a blocking wait. It reports the end
// once and then deletes itself later. GUI thread only.
class ElevatedRun : public QObject
{
    Q_OBJECT

public:
    // Null when the shell did not start the program (the user refused the elevation, the
    // program is missing) or gave no process back. Otherwise a child of `parent`, polled every
    // `interval`.
    static ElevatedRun* start(const QString& program, const QString& parameters,
                              std::chrono::milliseconds interval, QObject* parent);

signals:
    // The process ended with the code, or its code could not be read (STILL_ACTIVE then).
    void exited(uint32_t code);

private:
    ElevatedRun(OwnedHandle process, std::chrono::milliseconds interval, QObject* parent);
    void poll();

    OwnedHandle m_process;
    QTimer m_timer;
};

} // namespace Vonari

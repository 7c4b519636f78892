#pragma once

#include <QProcess>

namespace Vonari {

// Ends a helper process the test started: asked to end, then killed if it has not ended within
// the time, each by its process id, and waited for either way.
inline void stopHelper(QProcess& helper, int waitMs)
{
    if (helper.state() == QProcess::NotRunning)
        return;
    helper.terminate();
    if (!helper.waitForFinished(waitMs)) {
        helper.kill();
        helper.waitForFinished(waitMs);
    }
}

} // namespace Vonari

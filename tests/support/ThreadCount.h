#pragma once

#include "support/WaitUntil.h"

#include <QDir>

namespace Vonari {

// The threads this process runs now, as the kernel lists them; lets a test see that a thread
// an object started has ended and been joined.
inline int threadCount()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

// The kernel may list a joined thread for a moment after the join has returned: true once the
// count is back to the given one or below, within the time. Below, as a thread an earlier test
// of the same process joined may still have been listed when the count was taken.
inline bool threadsReturnTo(int count, int milliseconds = 5000)
{
    return waitUntil([count] { return threadCount() <= count; }, milliseconds);
}

} // namespace Vonari

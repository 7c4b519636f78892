#pragma once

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

} // namespace Vonari

/*
 * Keeps the window that styleMenu is given so that sizeMenu can resize it; an object that isn't a
 * QWindow leaves sizes recorded only.
 */
#include "RecordingBackend.h"

namespace Vonari {

void RecordingBackend::styleMenu(QObject* window)
{
    calls << QStringLiteral("styleMenu");
    styled = qobject_cast<QWindow*>(window);
}

void RecordingBackend::sizeMenu(int w, int h)
{
    sizes << QSize(w, h);
    if (styled)
        styled->resize(w, h);
}

void RecordingBackend::userSetMirrorMode(bool v)
{
    calls << QStringLiteral("userSetMirrorMode %1").arg(v ? "true" : "false");
}

} // namespace Vonari

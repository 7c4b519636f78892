/*
 * Stands in for the window services: each call becomes one line of text in call order, which tests
 * read and clear through take().
 */
#include "RecordingWindowServices.h"

#include <QWindow>

namespace Vonari {

namespace {

QString nameOf(const QObject* window)
{
    return window != nullptr ? window->objectName() : QStringLiteral("null");
}

} // namespace

QStringList RecordingWindowServices::take()
{
    QStringList taken;
    // The swap leaves the log empty for the next look.
    taken.swap(calls);
    return taken;
}

QRect RecordingWindowServices::roomFor(QObject* window, int edge)
{
    calls << QStringLiteral("roomFor %1 %2").arg(nameOf(window)).arg(edge);
    return room;
}

void RecordingWindowServices::placeWindow(QObject* window, int x, int y, int w, int h)
{
    calls << QStringLiteral("placeWindow %1 %2,%3 %4x%5")
                 .arg(nameOf(window))
                 .arg(x)
                 .arg(y)
                 .arg(w)
                 .arg(h);
    // The call is logged before the geometry is written, because that write notifies at once and
    // may cause further calls.
    if (auto* target = qobject_cast<QWindow*>(window); applies && target != nullptr)
        target->setGeometry(x, y, w, h);
}

void RecordingWindowServices::styleAdv(QObject* window)
{
    calls << QStringLiteral("styleAdv %1").arg(nameOf(window));
}

void RecordingWindowServices::dragWindow(QObject* window)
{
    calls << QStringLiteral("dragWindow %1").arg(nameOf(window));
}

} // namespace Vonari

/*
 * Lets a callable take over a quit: events of other types skip the hook and go on to QObject's own
 * filter.
 */
#include "common/QuitEventFilter.h"

#include <QEvent>

#include <utility>

namespace Vonari {

QuitEventFilter::QuitEventFilter(QuitHook hook, QObject* parent)
    : QObject(parent), m_hook(std::move(hook))
{
}

bool QuitEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Quit && m_hook())
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace Vonari

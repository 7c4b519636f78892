/*
 * Compares each grab of the window with the one before it and times how long they stay equal.
 */
#include "diagnostics/StillPicture.h"

#include <QQuickWindow>

#include <utility>

namespace Vonari {

StillPicture::StillPicture(std::function<QWindow*()> window, int holdMs)
    : m_window(std::move(window)), m_holdMs(holdMs)
{
}

bool StillPicture::operator()()
{
    auto* quick = qobject_cast<QQuickWindow*>(m_window ? m_window() : nullptr);
    if (quick == nullptr || !quick->isVisible())
        return true;
    const QImage picture = quick->grabWindow();
    // A null grab, a changed picture or the first question restarts the clock.
    if (picture.isNull() || picture != m_last || !m_unchanged.isValid()) {
        m_last = picture;
        m_unchanged.start();
        return false;
    }
    return m_unchanged.elapsed() >= m_holdMs;
}

} // namespace Vonari

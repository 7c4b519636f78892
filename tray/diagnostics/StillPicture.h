#pragma once

#include <QElapsedTimer>
#include <QImage>

#include <functional>

class QWindow;

namespace Vonari {

// Longer than the skins' longest motion, 167 ms: a picture that stands this long has settled.
inline constexpr int kStillHoldMs = 250;

// Asked again and again, whether a window's picture has held still: each question grabs the
// window, and the answer is yes once the same picture has stood for the hold time, so that a
// fade or a slide has run out. A hidden window, or none, is still. GUI thread only.
class StillPicture
{
public:
    StillPicture(std::function<QWindow*()> window, int holdMs);

    bool operator()();

private:
    std::function<QWindow*()> m_window;
    int m_holdMs;
    QImage m_last;
    QElapsedTimer m_unchanged;
};

} // namespace Vonari

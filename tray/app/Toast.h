#pragma once

#include <QString>

class QWidget;

namespace Vonari {

// A short message at the top right of the primary screen's available area: a black box with
// white text that takes no focus and closes, deleting itself, after `ms` milliseconds. A
// widget window rather than a QML one, so it needs no engine. Returns the box, which is gone
// once it closes. Needs the widgets' application object; GUI thread only.
QWidget* showToast(const QString& text, int ms);

} // namespace Vonari

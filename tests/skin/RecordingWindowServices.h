#pragma once

#include <QObject>
#include <QRect>
#include <QStringList>

#include <ostream>

// gtest finds it by the argument's namespace: the logged calls print one a line.
inline void PrintTo(const QStringList& calls, std::ostream* out)
{
    *out << '\n' << calls.join(u'\n').toStdString();
}

namespace Vonari {

// The controller's window services as the components call them, published as "backend": each
// call is logged with its arguments, the window named by its object name. The room it answers
// is the test's; a placement is written to the window only when asked, as the real services
// write it.
class RecordingWindowServices : public QObject
{
    Q_OBJECT

public:
    QRect room;
    bool applies = false;
    QStringList calls;

    // The calls logged since the last look, which forgets them.
    QStringList take();

    Q_INVOKABLE QRect roomFor(QObject* window, int edge);
    Q_INVOKABLE void placeWindow(QObject* window, int x, int y, int w, int h);
    Q_INVOKABLE void styleAdv(QObject* window);
    Q_INVOKABLE void dragWindow(QObject* window);
};

} // namespace Vonari

#pragma once

#include <QObject>

#include <functional>

class QEvent;

namespace Vonari {

// Installed on the application: a quit event that reaches it goes to the quit hook first, and
// is swallowed when the hook takes it over.
class QuitEventFilter : public QObject
{
public:
    // Answers true when it took the quit over.
    using QuitHook = std::function<bool()>;

    explicit QuitEventFilter(QuitHook hook, QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QuitHook m_hook;
};

} // namespace Vonari

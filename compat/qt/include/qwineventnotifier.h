#pragma once

// Qt offers its event notifier only on Windows; this one has the same shape over the simulated
// machine's events: `activated` is emitted on the notifier's thread each time the event is
// found signalled, and the event is looked at again only once that emission has returned, so a
// manual-reset event left set fires again, as with Qt's.
//
// Threads: one waiting thread per enabled notifier, stopped and joined by setEnabled(false)
// and by the destructor.

#include <QObject>

#include <windows.h>

#include <thread>

class QWinEventNotifier : public QObject
{
    Q_OBJECT

public:
    explicit QWinEventNotifier(QObject* parent = nullptr);
    // Enabled at once.
    explicit QWinEventNotifier(HANDLE event, QObject* parent = nullptr);
    ~QWinEventNotifier() override;

    HANDLE handle() const { return m_event; }
    // While disabled.
    void setHandle(HANDLE event);
    bool isEnabled() const { return m_waiter.joinable(); }
    void setEnabled(bool enable);

Q_SIGNALS:
    void activated(HANDLE event, QPrivateSignal);

private:
    void wait();

    HANDLE m_event = nullptr;
    HANDLE m_stop = nullptr;    // set to end the waiting thread
    HANDLE m_handled = nullptr; // set once an activation has been delivered
    std::thread m_waiter;
};

/*
 * Carries a waitable event over to the notifier's own thread: a waiting thread queues one
 * emission, then holds until it has run before looking at the event again.
 */
#include "qwineventnotifier.h"

#include <QMetaObject>

QWinEventNotifier::QWinEventNotifier(QObject* parent)
    : QObject(parent)
{
}

QWinEventNotifier::QWinEventNotifier(HANDLE event, QObject* parent)
    : QObject(parent)
    , m_event(event)
{
    setEnabled(true);
}

QWinEventNotifier::~QWinEventNotifier()
{
    setEnabled(false);
}

void QWinEventNotifier::setHandle(HANDLE event)
{
    // The waiting thread reads m_event without a lock, so it changes only while none runs.
    if (!isEnabled())
        m_event = event;
}

void QWinEventNotifier::setEnabled(bool enable)
{
    if (enable == isEnabled())
        return;
    if (enable) {
        m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_handled = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (m_stop != nullptr && m_handled != nullptr && m_event != nullptr) {
            m_waiter = std::thread([this] { wait(); });
            return;
        }
    } else {
        SetEvent(m_stop);
        m_waiter.join();
    }
    // Reached after the join, and also when enabling fails, so a disabled notifier keeps neither
    // handle.
    for (HANDLE* own : {&m_stop, &m_handled}) {
        if (*own != nullptr)
            CloseHandle(*own);
        *own = nullptr;
    }
}

void QWinEventNotifier::wait()
{
    // The stop event comes first because the lowest signalled index wins, so stopping beats an
    // event that is also set.
    const HANDLE forEvent[] = {m_stop, m_event};
    const HANDLE forDelivery[] = {m_stop, m_handled};
    while (WaitForMultipleObjects(2, forEvent, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                Q_EMIT activated(m_event, QPrivateSignal());
                SetEvent(m_handled);
            },
            Qt::QueuedConnection);
        if (WaitForMultipleObjects(2, forDelivery, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            return;
    }
}

#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace Vonari {

// The client's debug texts on their way to the offer to save them. The offer asks the user and
// waits for the answer in an event loop of its own, so it never runs inside the reader of the
// server's lines: a text is offered once the line that brought it has been handled. Texts that
// come while one is offered, or waits to be, leave only the newest one waiting; each one it
// replaces is dropped with one line. GUI thread only.
class ClientDebugOffers : public QObject
{
public:
    using Offer = std::function<void(const QString& content)>;

    explicit ClientDebugOffers(Offer offer);

    // Queues the text; it is offered after the caller has returned to the event loop.
    void take(const QString& content);

private:
    void offerWaiting();
    void queueOffer();

    const Offer m_offer;
    std::optional<QString> m_waiting;
    bool m_queued = false;   // offerWaiting is on its way
    bool m_offering = false; // m_offer runs
};

} // namespace Vonari

/*
 * Passes debug texts to a callback one at a time from the event loop, keeping only the newest one
 * that waits.
 */
#include "app/ClientDebugOffers.h"

#include "base/Log.h"

#include <utility>

namespace Vonari {

ClientDebugOffers::ClientDebugOffers(Offer offer) : m_offer(std::move(offer)) {}

void ClientDebugOffers::take(const QString& content)
{
    if (m_waiting)
        logError("[tray] a newer debug text from the client came before this one was offered; "
                 "dropped it");
    m_waiting = content;
    if (!m_queued && !m_offering)
        queueOffer();
}

void ClientDebugOffers::queueOffer()
{
    m_queued = true;
    QMetaObject::invokeMethod(this, &ClientDebugOffers::offerWaiting, Qt::QueuedConnection);
}

void ClientDebugOffers::offerWaiting()
{
    m_queued = false;
    const QString content = *std::exchange(m_waiting, std::nullopt);
    m_offering = true;
    m_offer(content);
    m_offering = false;
    // A text taken while m_offer ran was only stored, as m_offering kept take() from queueing, so
    // its call is queued here.
    if (m_waiting)
        queueOffer();
}

} // namespace Vonari

/*
 * Turns the stored display choices and the tablet's orientation into numbered requests and matches
 * the server's reports against them. A setter stores its value, signals the change and calls
 * request(), which works out the wanted display and emits reqDisplay, or puts the request off
 * while an earlier one is unanswered. applyState() records what the server shows; when that
 * answers the request in flight, it frees the controls, brings the menu back and sends what was
 * put off. What was sent (m_desired) and what is shown (m_current) are kept apart: one tells
 * whether to send, the other whether the screens will move.
 */
#include "app/DisplayRequests.h"

#include "base/Log.h"
#include "common/TraySettings.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace Vonari {

namespace {

constexpr int kLowestPreset = 0;
constexpr int kHighestPreset = 4;
// Indexed by preset. The last entry serves zoomScales() alone, since wanted() gives preset 4 a
// size and scale of its own.
constexpr int kZoomScales[] = {100, 125, 150, 175, 200};

// The virtual display for the tablet: its panel's size below the largest text size; at the
// largest, twice the panel's density, or half its size at 100 % for the large-text style.
constexpr int kLargestTextPreset = 4;
constexpr int kLargestTextWidth = 1600;
constexpr int kLargestTextHeight = 1200;
constexpr int kLargestTextScale = 200;
constexpr int kBigTextWidth = 792;
constexpr int kBigTextHeight = 592;
constexpr int kBigTextScale = 100;

} // namespace

DisplayRequests::DisplayRequests(TraySettings& settings, std::chrono::milliseconds answerLimit,
                                 Surroundings surroundings, QObject* parent)
    : QObject(parent),
      m_settings(settings),
      m_answerLimit(answerLimit),
      m_surroundings(std::move(surroundings))
{
}

QVariantList DisplayRequests::zoomScales()
{
    QVariantList scales;
    for (const int scale : kZoomScales)
        scales.append(scale);
    return scales;
}

DisplayRequests::Desired DisplayRequests::wanted() const
{
    const TrayChoices& c = m_settings.choices();
    Desired wanted;
    if (c.displayPreset >= kLargestTextPreset) {
        wanted.width = c.serverAltBigText ? kBigTextWidth : kLargestTextWidth;
        wanted.height = c.serverAltBigText ? kBigTextHeight : kLargestTextHeight;
        wanted.scale = c.serverAltBigText ? kBigTextScale : kLargestTextScale;
    } else {
        wanted.width = kCaptureWidth;
        wanted.height = kCaptureHeight;
        // Presets from 4 up took the branch above, so the index stays within 0 to 3, and a
        // negative stored value counts as 0. Preset 2 gives 1584x1184 at 150 %.
        wanted.scale = kZoomScales[std::max(c.displayPreset, kLowestPreset)];
    }
    // Swapped after both branches so that it holds for either: 1584x1184 becomes 1184x1584, and
    // 792x592 becomes 592x792.
    if (m_portrait)
        std::swap(wanted.width, wanted.height);
    wanted.enabled = c.displayResEnable;
    wanted.mirror = c.displayMirrorMode;
    return wanted;
}

void DisplayRequests::request(const char* origin, bool force)
{
    if (!m_surroundings.serverRunning())
        return;
    const Desired wanted = this->wanted();

    // Only the newest origin is kept, not the wanted values: they are worked out again when the
    // request is finally sent, so several changes made meanwhile become one request.
    if (m_busy) {
        m_deferredOrigin = QString::fromLatin1(origin);
        m_deferredPending = true;
        return;
    }
    const Desired& sent = m_desired;
    const bool same = sent.enabled == wanted.enabled && sent.mirror == wanted.mirror
                   && sent.width == wanted.width && sent.height == wanted.height
                   && sent.hidpi == wanted.hidpi && sent.scale == wanted.scale;
    // Until something was sent to this server, m_desired says nothing about it, so even an equal
    // request goes out.
    if (m_hasSentDesired && same && !force)
        return;
    const Current& now = m_current;
    // Compared with what the server last showed, not with what was last sent. Going from preset 1
    // to 2 on an active display changes just 125 to 150; going from 3 to 4 also changes the size
    // to 1600x1200 and is not scale-only.
    const bool scaleOnly = now.active && wanted.enabled && now.mirror == wanted.mirror
                        && now.width == wanted.width && now.height == wanted.height
                        && now.hidpi == wanted.hidpi && now.scale != wanted.scale;

    m_desired = wanted;
    // Numbers start at 1, which leaves 0 for reports that name no request. The number is set
    // before any signal goes out, so an answer that comes during the emits below can already
    // match.
    m_lastRequestId = m_nextRequestId++;
    m_hasSentDesired = true;
    const bool awaitsAnswer = m_surroundings.clientConnected() || !wanted.enabled;
    if (awaitsAnswer)
        setBusy(true);
    // The menu is closed around a change that moves the screens, and only when an answer will
    // bring it back.
    m_reopenMenuWhenSettled = awaitsAnswer && !scaleOnly && m_surroundings.menuShown();
    if (m_reopenMenuWhenSettled)
        emit closeMenuWanted();

    emit displayTrace(
        QStringLiteral("DISPLAY_TRACE:%1|%2|tray|desired|origin=%3,enabled=%4,mode=%5x%6,"
                       "hidpi=%7,mirror=%8,scale=%9")
            .arg(QDateTime::currentMSecsSinceEpoch())
            .arg(m_lastRequestId)
            .arg(QString::fromLatin1(origin))
            .arg(wanted.enabled ? 1 : 0)
            .arg(wanted.width)
            .arg(wanted.height)
            .arg(wanted.hidpi)
            .arg(wanted.mirror ? 1 : 0)
            .arg(wanted.scale));
    emit reqDisplay(wanted.enabled, wanted.width, wanted.height, false, wanted.mirror,
                    wanted.scale, m_lastRequestId, QString::fromLatin1(origin));
}

void DisplayRequests::setResEnable(bool v)
{
    if (v == m_settings.choices().displayResEnable)
        return;
    // An explicit choice replaces the one forced by the extended desktop, so a later return to
    // mirroring leaves it alone.
    m_resEnableForcedByExtend = false;
    m_settings.setResEnable(v);
    emit resEnableChanged();
    request("best-for-kv4");
}

void DisplayRequests::setPreset(int v)
{
    const int stored = m_settings.choices().displayPreset;
    if (v == stored)
        return;
    // The value is clamped to the known presets: 7 is stored as 4.
    m_settings.write("display/preset", &TrayChoices::displayPreset,
                     std::clamp(v, kLowestPreset, kHighestPreset));
    emit presetChanged();
    request("text-size");
}

void DisplayRequests::setMirrorMode(bool v)
{
    if (v == m_settings.choices().displayMirrorMode)
        return;
    m_settings.writeFlag("display/mirrorMode", &TrayChoices::displayMirrorMode, v);
    emit mirrorModeChanged();
    // Returning to mirroring undoes the virtual display only if extending had switched it on; one
    // the user had enabled stays on.
    if (v && m_resEnableForcedByExtend) {
        m_resEnableForcedByExtend = false;
        m_settings.setResEnable(false);
        emit resEnableChanged();
    } else if (!v && !m_settings.choices().displayResEnable) {
        // An extended desktop needs the virtual display.
        m_resEnableForcedByExtend = true;
        m_settings.setResEnable(true);
        emit resEnableChanged();
    }
    request("mirror-mode");
}

void DisplayRequests::setPortrait(bool v)
{
    // The first report after a client's arrival is acted on even when the orientation is
    // unchanged, and its request is forced past the check for equal requests. Later reports count
    // only when they change something.
    const bool first = m_awaitingOrientation;
    m_awaitingOrientation = false;
    const bool changed = v != m_portrait;
    m_portrait = v;
    if (changed)
        emit portraitChanged();
    else if (!first)
        return;
    request("orientation", first);
    if (v)
        emit reqRescale(kCaptureHeight, kCaptureWidth);
    else
        emit reqRescale(kCaptureWidth, kCaptureHeight);
}

void DisplayRequests::applyState(bool enabled, int w, int h, bool hidpi, bool mirror, int scale,
                                 bool standin, bool mirrorHeld, qulonglong requestID,
                                 bool settled)
{
    const bool shownMirror = mirror || mirrorHeld;
    const bool active = enabled && !standin;
    const Desired& d = m_desired;
    bool matches = false;
    // A numbered report is judged by its number alone: with request 3 in flight, one for request 2
    // does not match. An unnumbered report has to show the wanted state itself; for a display that
    // is to be off, being off is enough.
    if (requestID != 0)
        matches = requestID == m_lastRequestId;
    else if (d.enabled != active)
        matches = false;
    else
        matches = !active
               || (d.mirror == shownMirror && d.width == w && d.height == h
                   && d.hidpi == int(hidpi) && d.scale == scale);
    // An unsettled or unmatched report still updates m_current below, but the controls stay held.
    const bool answered = m_busy && settled && matches;
    if (answered)
        setBusy(false);

    m_current.active = active;
    if (active) {
        m_current.mirror = shownMirror;
        m_current.width = w;
        m_current.height = h;
        m_current.hidpi = int(hidpi);
        m_current.scale = scale;
    } else {
        // No wanted value is negative, so stale sizes of a display that is gone can never look
        // equal to a wanted one.
        m_current.width = -1;
        m_current.height = -1;
        m_current.hidpi = -1;
        m_current.scale = -1;
    }

    if (!answered)
        return;
    // Done before the deferred request, because request() sets this flag anew from menuShown() and
    // could lose the reopening that is still owed.
    if (m_reopenMenuWhenSettled) {
        m_reopenMenuWhenSettled = false;
        emit openMenuWanted();
    }
    if (m_deferredPending) {
        m_deferredPending = false;
        // The byte array keeps the text alive while request() uses the pointer. By now m_busy is
        // false and m_current is up to date, so the request is not put off again and judges the
        // change against the new state.
        const QByteArray origin = std::exchange(m_deferredOrigin, QString()).toLatin1();
        request(origin.constData());
    }
}

void DisplayRequests::forgetSent()
{
    // The deferred request is dropped before the controls are released, so nothing meant for the
    // old server is sent to the new one.
    m_hasSentDesired = false;
    m_deferredPending = false;
    m_deferredOrigin.clear();
    releaseControls();
}

void DisplayRequests::noteClientsArrived()
{
    m_awaitingOrientation = true;
}

void DisplayRequests::noteClientsGone()
{
    m_awaitingOrientation = false;
    // In landscape there is nothing to undo, so no request goes out.
    if (!m_portrait)
        return;
    m_portrait = false;
    emit portraitChanged();
    request("disconnect-reset");
}

void DisplayRequests::setBusy(bool busy)
{
    // A repeated call changes nothing, so it cannot restart the timer and stretch the wait.
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
    if (!m_busyTimer) {
        m_busyTimer = new QTimer(this);
        m_busyTimer->setSingleShot(true);
        m_busyTimer->setInterval(m_answerLimit);
        connect(m_busyTimer, &QTimer::timeout, this, &DisplayRequests::onAnswerOverdue);
    }
    if (busy)
        m_busyTimer->start();
    else
        m_busyTimer->stop();
}

void DisplayRequests::onAnswerOverdue()
{
    if (!m_busy)
        return;
    logOutput("[Tray] the display change was never answered; letting the controls go");
    // A report that comes after this still updates m_current but counts as no answer, since m_busy
    // is false.
    releaseControls();
}

void DisplayRequests::releaseControls()
{
    setBusy(false);
    if (m_reopenMenuWhenSettled) {
        m_reopenMenuWhenSettled = false;
        emit openMenuWanted();
    }
}

} // namespace Vonari

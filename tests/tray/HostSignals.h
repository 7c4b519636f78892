/*
 * Connects a lambda to each listed signal of one host and appends every emission as text to a
 * single list, in order of arrival. Tests compare that list whole, count entries in it, or clear
 * it between steps.
 */
#pragma once

#include "app/EngineHost.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

namespace Vonari {

// Every signal of an engine host, written down as it comes: its name and its arguments, as in
// "clientWarmth(255)" or "started(192.0.2.7,5901,desk,KV-4,true)".
class HostSignals
{
public:
    explicit HostSignals(EngineHost& host)
    {
        // Names are paired with signals by hand; a signal without a line here goes unrecorded.
        listen(host, &EngineHost::starting, "starting");
        listen(host, &EngineHost::stopped, "stopped");
        listen(host, &EngineHost::quitReady, "quitReady");
        listen(host, &EngineHost::started, "started");
        listen(host, &EngineHost::beaconIP, "beaconIP");
        listen(host, &EngineHost::beaconSupportedChanged, "beaconSupportedChanged");
        listen(host, &EngineHost::portConflict, "portConflict");
        listen(host, &EngineHost::clientCountChanged, "clientCountChanged");
        listen(host, &EngineHost::clientBacklight, "clientBacklight");
        listen(host, &EngineHost::clientWarmth, "clientWarmth");
        listen(host, &EngineHost::clientOrientation, "clientOrientation");
        listen(host, &EngineHost::clientDebugBeam, "clientDebugBeam");
        listen(host, &EngineHost::capNeeded, "capNeeded");
        listen(host, &EngineHost::capWaiting, "capWaiting");
        listen(host, &EngineHost::capGranted, "capGranted");
        listen(host, &EngineHost::networkDone, "networkDone");
        listen(host, &EngineHost::displayState, "displayState");
        listen(host, &EngineHost::usbState, "usbState");
    }

    const QStringList& all() const { return m_seen; }
    // Matches the whole text, arguments included.
    qsizetype count(const QString& seen) const { return m_seen.count(seen); }
    qsizetype countNamed(const QString& name) const
    {
        qsizetype count = 0;
        // The parenthesis ends the name, so "cap" does not count "capNeeded(...)".
        for (const QString& seen : m_seen)
            count += seen.startsWith(name + QLatin1Char('(')) ? 1 : 0;
        return count;
    }
    void clear() { m_seen.clear(); }

private:
    template <typename... Args>
    void listen(EngineHost& host, void (EngineHost::*signal)(Args...), const char* name)
    {
        // With m_context as receiver, the connection ends when either the host or this object is
        // destroyed, so the captured pointer cannot outlive its target.
        QObject::connect(&host, signal, &m_context, [this, name](Args... arguments) {
            // An argument type without a conversion to string becomes empty text.
            const QStringList texts{QVariant::fromValue(arguments).toString()...};
            // Both placeholders are filled in one call, so a "%1" inside an argument is not
            // substituted again.
            m_seen << QStringLiteral("%1(%2)").arg(QLatin1String(name), texts.join(u','));
        });
    }

    QObject m_context;
    QStringList m_seen;
};

} // namespace Vonari

#pragma once

#include "debugstore/DebugStore.h"

#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

// gtest finds it by the argument's namespace: Qt's strings print as text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// The lines the debug store's tests feed it, written as a producer would write them.

namespace Vonari::DebugLines {

// 2023-11-14 22:13:20.000 UTC, which the tests' time zone shows as 1:13:20.000.
inline constexpr qint64 kEventTime = 1700000000000;

// The fourteen fields every screen has: id, second number, width, height, width and height in
// points, scale, built in, main, spare flag, high density, mirroring, mirrored id, found by.
inline QStringList screenFields(uint id)
{
    return {QString::number(id), QStringLiteral("7"), QStringLiteral("1920"), QStringLiteral("1080"),
            QStringLiteral("1280"), QStringLiteral("720"), QStringLiteral("1.5"), QStringLiteral("0"),
            QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0"),
            QStringLiteral("0"), QStringLiteral("EnumDisplayMonitors")};
}

inline QString screenList(const QStringList& fields) { return fields.join(u','); }

inline QString eventLine(const QString& source, int count, uint captureId, const QStringList& screens,
                         qint64 time = kEventTime)
{
    QStringList parts{source, QString::number(time), QString::number(count), QString::number(captureId)};
    parts << screens;
    return QStringLiteral("DEBUG_EVENT:") + parts.join(u'|');
}

// An event of the one screen of that id.
inline QString oneScreenEvent(uint id, const QString& source = QStringLiteral("poll"))
{
    return eventLine(source, 1, 0, {screenList(screenFields(id))});
}

// The PC's panel, captured, and the virtual screen (id 7) mirroring it, at kEventTime.
inline void recordPanelAndVirtualScreen(DebugStore& store)
{
    store.recordFromLine(eventLine(
        QStringLiteral("onDisplayChange"), 2, 1,
        {QStringLiteral("7,2,1584,1184,792,592,2,0,0,0,1,1,1,IddCx,505,0,0,60,1440,0,KV-4"),
         QStringLiteral("1,69,2880,1800,1440,900,2,1,1,0,1,0,0,EnumDisplayMonitors,0,0,0,120,0,0")}));
}

// Counts the store's changed() signals.
struct ChangeCount
{
    explicit ChangeCount(const DebugStore& store) : spy(&store, &DebugStore::changed) {}
    int count() const { return int(spy.count()); }
    QSignalSpy spy;
};

} // namespace Vonari::DebugLines

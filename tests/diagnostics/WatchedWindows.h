#pragma once

#include "diagnostics/Watcher.h"
#include "support/ManualClock.h"
#include "tray/LogRun.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <sim/Debugger.h>

#include <memory>
#include <string>
#include <vector>

namespace Vonari {

// Where a line's level letter, category and text begin, as the tray log lays lines out.
constexpr qsizetype kLevelColumn = 12;
constexpr qsizetype kCategoryColumn = 14;
constexpr qsizetype kCategoryWidth = 9;
constexpr qsizetype kTextColumn = 25;

// Opens the tray log of a test process, written to the debugger only.
inline void openUiLog(bool verbose)
{
    sim::setDebuggerPresent(true);
    std::vector<std::string> arguments{"--no-log-file"};
    if (verbose)
        arguments.emplace_back("--verbose");
    initLog(arguments);
}

// The log's lines of one category so far, each as its level letter, a space and its text.
inline QStringList logLines(const char* category)
{
    QStringList lines;
    for (const QString& line : linesOfText(QString::fromStdU16String(sim::debugOutput()))) {
        if (line.size() >= kTextColumn &&
            line.mid(kCategoryColumn, kCategoryWidth).trimmed() == QLatin1String(category))
            lines.append(line.at(kLevelColumn) + u' ' + line.mid(kTextColumn));
    }
    return lines;
}

inline QStringList uiLines()
{
    return logLines("ui");
}

// A QML window as the tray makes them: 200x100 at 30,40, hidden until shown. Its scene graph
// is released whenever it is hidden.
inline std::unique_ptr<QQuickWindow> makeWindow(QQmlEngine& engine, const QString& title = {})
{
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
import QtQuick.Window
Window {
    x: 30; y: 40; width: 200; height: 100
    Rectangle { anchors.fill: parent; anchors.margins: 10; color: "steelblue" }
}
)",
                      QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    EXPECT_NE(window, nullptr) << component.errorString().toStdString();
    if (window) {
        window->setTitle(title);
        window->setPersistentSceneGraph(false);
        window->setPersistentGraphics(false);
    }
    return window;
}

// The watcher's timer of that interval, found among the window's descendants.
inline QTimer* watcherTimer(QObject* window, int intervalMs)
{
    for (QTimer* timer : window->findChildren<QTimer*>()) {
        if (timer->interval() == intervalMs)
            return timer;
    }
    return nullptr;
}

// What a watcher test runs with, made first in its fresh process: the tray log, a clock that
// moves only when the test moves it, and a QML engine for the windows.
struct WatchBench
{
    explicit WatchBench(bool verbose)
    {
        openUiLog(verbose);
        setUiClock(clock);
    }

    std::unique_ptr<QQuickWindow> window(const QString& title = {})
    {
        return makeWindow(engine, title);
    }

    ManualClock clock;
    QQmlEngine engine;
};

} // namespace Vonari

#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class EngineHost;

namespace Vonari {
class Tray;
} // namespace Vonari

namespace Vonari::TrayStage {

// The stage window's model, published to QML as "stage": picking a row stages its scenario and
// reopens the menu.
class Picker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList names READ names CONSTANT)
    Q_PROPERTY(QStringList notes READ notes CONSTANT)
    Q_PROPERTY(int current READ current NOTIFY currentChanged)

public:
    Picker(EngineHost& engineHost, Tray& tray, std::function<void()> openMenu, QObject* parent);

    QStringList names() const;
    QStringList notes() const;
    int current() const { return m_current; }

    // Stages the scenario and, unless it shows a window of its own, opens the menu; signals the
    // pick even when the same row is picked again. An index out of range does nothing.
    Q_INVOKABLE void pick(int index);
    // The last pick once more; nothing before the first.
    Q_INVOKABLE void again();

signals:
    void currentChanged();

private:
    EngineHost& m_engineHost;
    Tray& m_tray;
    std::function<void()> m_openMenu;
    int m_current = -1;
};

} // namespace Vonari::TrayStage

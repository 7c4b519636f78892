#pragma once

#include "diagnostics/TrayStageTarget.h"

#include <QObject>
#include <QStringList>

#include <functional>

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
    Picker(Target& target, std::function<void()> openMenu, QObject* parent);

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
    Target& m_target;
    std::function<void()> m_openMenu;
    int m_current = -1;
};

} // namespace Vonari::TrayStage

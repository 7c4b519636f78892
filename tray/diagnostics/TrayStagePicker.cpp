/*
 * Offers the scenario table to the stage window as titles and notes, and turns a picked row into a
 * staged state.
 */
#include "diagnostics/TrayStagePicker.h"

#include "diagnostics/TrayStage.h"

#include <utility>

namespace Vonari::TrayStage {

Picker::Picker(Target& target, std::function<void()> openMenu, QObject* parent)
    : QObject(parent)
    , m_target(target)
    , m_openMenu(std::move(openMenu))
{
}

QStringList Picker::names() const
{
    QStringList titles;
    for (const Scenario& scenario : scenarios())
        titles << scenario.title;
    return titles;
}

QStringList Picker::notes() const
{
    QStringList notes;
    for (const Scenario& scenario : scenarios())
        notes << scenario.note;
    return notes;
}

void Picker::pick(int index)
{
    if (index < 0 || index >= scenarios().size())
        return;
    m_current = index;
    emit currentChanged();
    // Staged before the menu opens, so that it opens on the new state.
    apply(m_target, index);
    if (!scenarios().at(index).ownWindow && m_openMenu)
        m_openMenu();
}

void Picker::again()
{
    // Before the first pick this passes -1, which pick turns away.
    pick(m_current);
}

} // namespace Vonari::TrayStage

/*
 * Keeps the last known state of the panel and signals only when a stored value differs. Reports
 * and the user's levels share one store path.
 */
#include "app/TabletPanel.h"

#include <algorithm>
#include <utility>

namespace Vonari {

namespace {

constexpr int kLowestLevel = 0;
constexpr int kHighestLevel = 100;

} // namespace

TabletPanel::TabletPanel(std::function<bool()> serverRunning, QObject* parent)
    : QObject(parent), m_serverRunning(std::move(serverRunning))
{
}

void TabletPanel::setBacklight(int v)
{
    storeLevel(m_backlight, v, &TabletPanel::backlightChanged);
}

void TabletPanel::setWarmth(int v)
{
    storeLevel(m_warmth, v, &TabletPanel::warmthChanged);
}

void TabletPanel::storeLevel(int& stored, int v, void (TabletPanel::*changed)())
{
    // Clamped before the comparison: after a report of 130 has stored 100, one of 120 changes
    // nothing and stays silent.
    const int level = std::clamp(v, kLowestLevel, kHighestLevel);
    if (level == stored)
        return;
    stored = level;
    emit (this->*changed)();
}

void TabletPanel::setHasAmbrel(bool v)
{
    if (v == m_hasAmbrel)
        return;
    m_hasAmbrel = v;
    emit hasAmbrelChanged();
}

void TabletPanel::setHasWarmth(bool v)
{
    if (v == m_hasWarmth)
        return;
    m_hasWarmth = v;
    emit hasWarmthChanged();
}

void TabletPanel::sendBacklight(int v)
{
    // Stored even with no server to take it. A level of 130 is shown as 100 and requested as 130.
    setBacklight(v);
    if (m_serverRunning())
        emit reqBacklight(v);
}

void TabletPanel::sendWarmth(int v)
{
    setWarmth(v);
    if (m_serverRunning() && m_hasWarmth)
        emit reqWarmth(v);
}

} // namespace Vonari

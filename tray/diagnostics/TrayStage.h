#pragma once

#include "diagnostics/TrayStageTarget.h"
#include "diagnostics/UiProbe.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace Vonari::TrayStage {

// The stage shows the tray menu, the port-conflict window and the USB-driver notice in fixed
// scenarios with no server running: each scenario feeds the target the lines a server would have
// sent, so the tray's real windows draw the state. GUI thread only.

struct Plan
{
    bool on = false; // a stage option is present
    QString shootDir; // empty: the picker window, not the picture run
};

// One staged state.
struct Scenario
{
    QString title; // also the source of the picture name
    QString note;
    QStringList lines; // server lines, fed in this order
    std::function<void(Target&)> hook; // run after the lines; empty for most
    bool ownWindow = false; // shows a window of its own; the menu stays closed
};

Plan parseOptions(const QStringList& arguments);
QString help();

// The scenarios in table order, built once on first use and never changed.
const QList<Scenario>& scenarios();
QList<Scenario> build();

// Resets what an earlier scenario left behind, then feeds the scenario's lines and runs its
// hook; an index out of range does nothing.
void apply(Target& target, int index);

// The picture name of a scenario's title: lower case, every run of other characters one "-".
QString slug(const QString& title);

// The server's lines, as the fixtures send them.
QString startedLine(const QString& address);
QString displayStateLine(bool enabled, int width, int height, int support, int scale);
QString usbStateLine(int state, int fault, bool driverMissing, const QString& message, int vid,
                     int pid, const QString& serial);
QString base64OrDash(const QString& text);

// The state of one picture run, made when the run starts and kept until the process ends.
struct ShootRun
{
    Target* target = nullptr;
    UiProbe::Hooks hooks;
    UiProbe::Plan plan; // the shoot folder as the shots' folder
    int index = 0; // the scenario being worked on
    std::function<void()> next; // stages the scenario at `index` and waits for it
};

// Starts the picture run when the plan has a shoot folder and returns once its first wait is
// pending; the run quits the program through the hooks after the last scenario.
void shoot(const Plan& plan, Target& target, const UiProbe::Hooks& hooks);

} // namespace Vonari::TrayStage

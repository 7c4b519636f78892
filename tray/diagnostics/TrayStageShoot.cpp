#include "diagnostics/TrayStage.h"

#include <QDir>
#include <QTimer>

namespace Vonari::TrayStage {

namespace {

constexpr int kSettleLimitMs = 4000;

void shootAndAdvance(ShootRun* run, const QString& slug)
{
    const UiProbe::Hooks& hooks = run->hooks;
    QWindow* const menu = hooks.menuWindow ? hooks.menuWindow() : nullptr;
    UiProbe::shoot(run->plan, QStringLiteral("stage-%1").arg(slug), menu);
    if (hooks.closeMenu)
        hooks.closeMenu();
    ++run->index;
    // Without a way to see the menu, the next scenario waits out the limit. The controller
    // learns of the close a turn after the window goes: a scenario staged before that would
    // have its display requests taken as made with the menu open, and an unanswered one reopens
    // the menu by itself once its time is up, over a later scenario's own window.
    auto menuHidden = [run] {
        return run->hooks.menuVisible && !run->hooks.menuVisible() && !run->target->menuShown();
    };
    UiProbe::settle(menuHidden, {}, false, kSettleLimitMs, run->next);
}

// A scenario that changes the display or the server as the menu opens sets its rows fading and
// its switch sliding: the menu's shot waits for them to run out, so that a scenario draws the
// same picture on every run. An own window's scenario has waited out its limit already.
void holdStillAndShoot(ShootRun* run, const QString& slug)
{
    UiProbe::settleStill(run->hooks.menuWindow, kSettleLimitMs,
                         [run, slug] { shootAndAdvance(run, slug); });
}

void stageAndWait(ShootRun* run)
{
    const UiProbe::Hooks& hooks = run->hooks;
    if (run->index >= scenarios().size()) {
        QTimer::singleShot(0, [run] {
            if (run->hooks.quit)
                run->hooks.quit();
        });
        return;
    }
    const Scenario& scenario = scenarios().at(run->index);
    const QString name = slug(scenario.title);
    apply(*run->target, run->index);
    std::function<bool()> ready;
    if (!scenario.ownWindow) {
        if (hooks.showMenu)
            hooks.showMenu();
        ready = hooks.menuVisible ? hooks.menuVisible : [] { return true; };
    }
    // An own window's wait still watches the menu, which stays hidden: it runs to the limit,
    // and the window is shot as one of the other visible windows.
    UiProbe::settle(std::move(ready), hooks.menuWindow, hooks.menuWaitsForPlacement,
                    kSettleLimitMs, [run, name, ownWindow = scenario.ownWindow] {
                        if (ownWindow)
                            shootAndAdvance(run, name);
                        else
                            holdStillAndShoot(run, name);
                    });
}

} // namespace

void shoot(const Plan& plan, Target& target, const UiProbe::Hooks& hooks)
{
    if (!plan.on || plan.shootDir.isEmpty())
        return;
    QDir().mkpath(plan.shootDir);
    // The run ends the process; its state is never released.
    auto* run = new ShootRun;
    run->target = &target;
    run->hooks = hooks;
    run->plan.seconds = 1;
    run->plan.shotsDir = plan.shootDir;
    if (hooks.watchChanges)
        hooks.watchChanges(&UiProbe::recheckAll);
    run->next = [run] { stageAndWait(run); };
    run->next();
}

} // namespace Vonari::TrayStage

/*
 * Loads settings rows and a busy bar, then checks what Qt's accessibility interfaces report for
 * them. Single controls are queried directly; for the question of what is exposed at all, the tree
 * under the window is flattened into a list and searched by role and name or by object. The busy
 * bar test walks one bar through idle, waiting, drawn and lingering, and each step starts from the
 * state the previous one left.
 */
#include "ComponentPage.h"

#include "support/ComponentWindow.h"
#include "support/WaitUntil.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

// What the settings rows and the busy bar tell accessibility.

namespace Vonari {
namespace MenuAccessibilityTest {

// A copy of what a node said when it was visited; later changes to the page do not show in it.
struct Node {
  QAccessible::Role role;
  QString name;
  QObject *object;
};

// Depth first, a parent before its children. The starting node itself is not added, so a list made
// from a window holds just what is under it.
void collect(QAccessibleInterface *node, QList<Node> &into) {
  for (int i = 0; i < node->childCount(); ++i) {
    QAccessibleInterface *child = node->child(i);
    // An interface may answer null for a child it counted.
    if (child == nullptr)
      continue;
    into << Node{child->role(), child->text(QAccessible::Name),
                 child->object()};
    collect(child, into);
  }
}

// Every node under the window, as an assistive tool walks them.
QList<Node> treeOf(QQuickWindow *window) {
  QList<Node> nodes;
  collect(QAccessible::queryAccessibleInterface(window), nodes);
  return nodes;
}

// Role and name must match on the same node, and the name in full.
bool hasNode(const QList<Node> &nodes, QAccessible::Role role,
             const QString &name) {
  return std::any_of(nodes.begin(), nodes.end(), [&](const Node &node) {
    return node.role == role && node.name == name;
  });
}

// Compares identity, so it finds an item whatever role or name it reports.
bool hasObject(const QList<Node> &nodes, const QObject *object) {
  return std::any_of(nodes.begin(), nodes.end(),
                     [&](const Node &node) { return node.object == object; });
}

// Four rows cover the cases: a switch that takes name and id from its row, a switch with its own,
// a clickable row, and a plain row.
TEST(MenuAccessibility, ARowNamesItsControlAndIsAButtonOnlyWhenClickable) {
  runOnPage(kPageLooks[0], [](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageInColumn(
                  "VoRow { objectName: 'awakeRow'; title: 'Keep awake'; "
                  "a11yId: 'tray.awake'\n"
                  "  VoSwitch { objectName: 'awake' } }\n"
                  "VoRow { title: 'Login'\n"
                  "  VoSwitch { objectName: 'login'; a11yName: 'Start at "
                  "login'; a11yId: 'tray.login' } }\n"
                  "VoRow { objectName: 'display'; title: 'Display'; desc: "
                  "'Mirror or extend'; clickable: true; a11yId: "
                  "'tray.display' }\n"
                  "VoRow { objectName: 'plain'; title: 'Port'; desc: 'Taken "
                  "by another program' }\n",
                  240, 260)),
              QString());
    // Labels speak only to an active assistive tool.
    QAccessible::setActive(true);

    // The switch sets neither name nor id itself, so both can only come from the row around it.
    QQuickItem *awake = page.item("awake");
    EXPECT_EQ(awake->property("a11yName").toString(),
              QStringLiteral("Keep awake"));
    EXPECT_EQ(awake->property("a11yId").toString(),
              QStringLiteral("tray.awake"));
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(awake)->text(QAccessible::Name),
        QStringLiteral("Keep awake"));
    // The name stays bound to the setting's title.
    page.item("awakeRow")->setProperty("title", QStringLiteral("Stay awake"));
    EXPECT_EQ(awake->property("a11yName").toString(),
              QStringLiteral("Stay awake"));

    // The switch's own name wins over the row's title, which is 'Login'.
    QQuickItem *login = page.item("login");
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(login)->text(QAccessible::Name),
        QStringLiteral("Start at login"));
    EXPECT_EQ(login->property("a11yId").toString(),
              QStringLiteral("tray.login"));

    QQuickItem *display = page.item("display");
    QAccessibleInterface *button =
        QAccessible::queryAccessibleInterface(display);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Display"));
    EXPECT_EQ(button->text(QAccessible::Description),
              QStringLiteral("Mirror or extend"));
    EXPECT_TRUE(button->state().focusable);
    // The spy is in place before the action, so the single click it counts comes from the press
    // action, with no pointer event involved.
    QSignalSpy clicked(display, SIGNAL(clicked()));
    ASSERT_NE(button->actionInterface(), nullptr);
    button->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked.count(), 1);

    // Taken after the interface checks above, as a snapshot that the remaining expectations share.
    const QList<Node> nodes = treeOf(page.window());
    EXPECT_TRUE(hasObject(nodes, display));
    // Its labels would say it twice.
    EXPECT_FALSE(
        hasNode(nodes, QAccessible::StaticText, QStringLiteral("Display")));
    EXPECT_FALSE(hasNode(nodes, QAccessible::StaticText,
                         QStringLiteral("Mirror or extend")));
    // A plain row is no node: its labels speak.
    EXPECT_FALSE(hasObject(nodes, page.item("plain")));
    // The plain row's title and description each appear as a text of their own, where the
    // clickable row folds them into its name and description.
    EXPECT_TRUE(
        hasNode(nodes, QAccessible::StaticText, QStringLiteral("Port")));
    EXPECT_TRUE(hasNode(nodes, QAccessible::StaticText,
                        QStringLiteral("Taken by another program")));
  });
}

// The name follows the running property and the description follows the drawn state, so the two
// change at different moments: while waiting there is a name and no description, while lingering
// the reverse.
TEST(MenuAccessibility, ABusyBarWaitsLingersAndNeverShows) {
  runOnPage(kPageLooks[0], [](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageInColumn(
                  "VoBusyBar { objectName: 'bar'; Layout.fillWidth: true; "
                  "Layout.preferredHeight: 3; patience: 30; linger: 400 }\n"
                  "Item { objectName: 'below'; implicitHeight: 10 }\n")),
              QString());
    QQuickItem *bar = page.item("bar");
    // Found by object name; the last part of the test watches this timer to know when the sweep's
    // minimum time is over.
    QObject *lingerTimer = bar->findChild<QObject *>("linger");
    ASSERT_NE(lingerTimer, nullptr);
    QAccessibleInterface *accessible =
        QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::ProgressBar);
    const auto drawn = [bar] { return bar->property("drawn").toBool(); };
    // The item below stands in for the layout: a visible bar, 3 high, would push it down from 0.
    // This must hold even while the bar counts as drawn.
    const auto hidden = [&] {
      EXPECT_FALSE(bar->isVisible());
      EXPECT_EQ(page.item("below")->y(), 0);
    };

    // Idle.
    EXPECT_EQ(accessible->text(QAccessible::Name), QString());
    EXPECT_EQ(accessible->text(QAccessible::Description), QString());
    hidden();

    // Waiting: running, not yet drawn; work that ends now draws nothing.
    bar->setProperty("running", true);
    // No events are served between starting and stopping here, so the patience of 30 cannot run
    // out in between.
    EXPECT_FALSE(drawn());
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Working"));
    EXPECT_EQ(accessible->text(QAccessible::Description), QString());
    bar->setProperty("running", false);
    EXPECT_FALSE(drawn());
    EXPECT_EQ(accessible->text(QAccessible::Name), QString());

    // Drawn once the patience runs out.
    bar->setProperty("running", true);
    ASSERT_TRUE(serveUntil(drawn));
    EXPECT_EQ(accessible->text(QAccessible::Description),
              QStringLiteral("in progress"));
    hidden();

    // Lingering: the work ended, the sweep goes on to its end.
    bar->setProperty("running", false);
    // Read straight after the work ends, well inside the linger of 400, so the bar must still
    // count as drawn.
    EXPECT_TRUE(drawn());
    EXPECT_EQ(accessible->text(QAccessible::Name), QString());
    EXPECT_EQ(accessible->text(QAccessible::Description),
              QStringLiteral("in progress"));
    // Nothing else is set here; the drawn state has to end by itself.
    ASSERT_TRUE(serveUntil([&] { return !drawn(); }));
    EXPECT_EQ(accessible->text(QAccessible::Description), QString());

    // Work that outlasts the sweep stops being drawn as soon as it ends.
    bar->setProperty("running", true);
    ASSERT_TRUE(serveUntil(drawn));
    // Waits for the linger timer to stop while the work is still running, which is the case the
    // next lines need.
    ASSERT_TRUE(
        serveUntil([&] { return !lingerTimer->property("running").toBool(); }));
    EXPECT_TRUE(drawn());
    bar->setProperty("running", false);
    // With the timer already stopped nothing is left to wait for, so the state drops within the
    // property write itself.
    EXPECT_FALSE(drawn());
    hidden();
  });
}

} // namespace MenuAccessibilityTest
} // namespace Vonari

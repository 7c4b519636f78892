/*
 * Checks the wording that PortConflictModel derives from the facts of a conflict, without any
 * window. ModelProbe creates the QML model over a tray controller, and its describe method
 * overwrites the inputs with one Situation, after which the texts are read back. A table of
 * situations feeds the parameterised test. Two further tests go without the table: one runs
 * through the Windows combinations looking for a single forbidden word, the other leaves the model
 * bound to the controller to see its facts arrive.
 */
#include "WindowsTray.h"

#include <QJSValue>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The sentences of a port conflict, for each kind of holder and each outcome of ending it, on
// Windows and elsewhere.

namespace Vonari {
namespace PortConflictModelTest {
namespace {

constexpr char kSupport[] = "support@brevane.com";

// The words about a stranger's program, as they stand in more than one situation.
constexpr char kSameUserHolder[] = "The app <b>\"node.exe\"</b> is using network port <b>5901</b>, "
                                   "which Brevane Link needs in order to work properly.";
constexpr char kSameUserRisk[] = "To continue, you can force quit the other app. <b>Note that "
                                 "unsaved changes in \"node.exe\" might be lost.</b>";
// Names the user as well as the program, and says \"uses\" where the same-user sentence says \"is
// using\"; the comparison is exact, so such small differences count.
constexpr char kOtherUserHolder[] = "The app <b>\"node.exe\"</b>, opened by user <b>ana</b>, uses "
                                    "network port <b>5901</b>, which Brevane Link needs in order "
                                    "to work properly.";
constexpr char kOtherUserRisk[] = "To continue, you can force quit the other user's app. "
                                  "<b>Unsaved changes in \"node.exe\" might be lost.</b>";

// One row of the table: the flags from ours to windows are set on the model, and the fields after
// them are the texts expected back. Rows are filled by position, so a new field must go into each
// row at the same place.
struct Situation
{
    const char* name;
    bool ours;
    bool sameUser;
    bool killSuccess;
    bool killFailed;
    bool busy;
    bool windows;
    const char* headline;
    // In the order shown; an empty list means the model must give no paragraphs at all.
    std::vector<const char*> paragraphs;
    // The text for ending the holder, whatever has come of it; primary is what the button says
    // now. After a failed kill the action is still \"Force quit other app\" while the button says
    // \"Retry\".
    const char* action;
    const char* primary;
    // Empty when there is nothing left to put off, as after a successful kill.
    const char* dismiss;
};

// Rows that differ in one flag show what that flag changes. KillFailed keeps the headline and
// paragraphs of StrangerSameUser and changes only the primary text. Busy has the same texts as
// StrangerOtherUser, since being busy only disables the actions. The two rows with an ended holder
// lose their paragraphs whether the holder was ours or not.
const Situation kSituations[] = {
    {"StrangerSameUser", false, true, false, false, false, true,
     "Another app prevented Brevane Link from starting",
     {kSameUserHolder, kSameUserRisk},
     "Force quit other app", "Force quit other app", "Not now"},
    {"StrangerOtherUser", false, false, false, false, false, true,
     "Another app prevented Brevane Link from starting",
     {kOtherUserHolder, kOtherUserRisk},
     "Force quit other app", "Force quit other app", "Not now"},
    {"StrangerOtherUserElsewhere", false, false, false, false, false, false,
     "Another app prevented Brevane Link from starting",
     {kOtherUserHolder,
      "To continue, you can force quit the other user's app. <b>You'll be asked for your "
      "administrator password, and unsaved changes in \"node.exe\" might be lost.</b>"},
     "Force Quit Other App", "Force Quit Other App", "Not now"},
    {"OursSameUser", true, true, false, false, false, true,
     "There are two copies of Brevane Link running",
     {"Another copy of Brevane Link on this PC is already open.",
      "Didn't expect this error? Please report this problem to <b>support@brevane.com</b>.",
      "Continuing here will quit the other Brevane Link app."},
     "Continue", "Continue", "Not now"},
    {"OursSameUserElsewhere", true, true, false, false, false, false,
     "There are two copies of Brevane Link running",
     {"Another copy of Brevane Link on this Mac is already open.",
      "Didn't expect this error? Please report this problem to <b>support@brevane.com</b>.",
      "Continuing here will quit the other Brevane Link app."},
     "Continue", "Continue", "Not now"},
    {"OursOtherUser", true, false, false, false, false, true, "Another user has Brevane Link open",
     {"User <b>ana</b> already opened Brevane Link on this PC. Currently, only one user at a "
      "time can use the app.",
      "If you'd like to control Brevane Link here, continuing will quit the other account's app "
      "and swap the server over to this account."},
     "Continue", "Continue", "Not now"},
    {"OursOtherUserElsewhere", true, false, false, false, false, false,
     "Another user has Brevane Link open",
     {"User <b>ana</b> already opened Brevane Link on this Mac. Currently, only one user at a "
      "time can use the app.",
      "If you'd like to control Brevane Link here, continuing will quit the other account's app "
      "and swap the server over to this account. <b>You'll be asked for your administrator "
      "password.</b>"},
     "Continue", "Continue", "Not now"},
    {"KillSucceeded", false, true, true, false, false, true, "Other app closed", {},
     "Force quit other app", "Continue", ""},
    {"OwnCopyEnded", true, false, true, false, false, true, "Other app closed", {}, "Continue",
     "Continue", ""},
    {"KillFailed", false, true, false, true, false, true,
     "Another app prevented Brevane Link from starting",
     {kSameUserHolder, kSameUserRisk},
     "Force quit other app", "Retry", "Not now"},
    {"Busy", false, false, false, false, true, true,
     "Another app prevented Brevane Link from starting",
     {kOtherUserHolder, kOtherUserRisk},
     "Force quit other app", "Force quit other app", "Not now"},
};

// A list made in QML can arrive wrapped in a QJSValue, which does not turn into strings directly;
// it is unwrapped to a plain variant first. A value that is already a list passes through
// unchanged.
QStringList stringsOf(QVariant value)
{
    if (value.userType() == qMetaTypeId<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    return value.toStringList();
}

// A model whose inputs start bound to a controller with no conflict, then set one by one.
class ModelProbe
{
public:
    explicit ModelProbe(Tray& tray)
    {
        // Set before the model is created, since its bindings look up backend as they are first
        // evaluated.
        m_engine.rootContext()->setContextProperty(QStringLiteral("backend"), &tray);
        QQmlComponent component(&m_engine);
        // The source is given inline, and the URL serves as its base: PortConflictModel is looked
        // for beside it, in qrc:/qml.
        component.setData("import QtQml\nPortConflictModel {}\n",
                          QUrl(QStringLiteral("qrc:/qml/ModelProbe.qml")));
        m_model.reset(component.create());
        // A constructor cannot use the ASSERT macros, which return, so a failed build is only
        // recorded here and each test asserts model() before it goes on.
        EXPECT_TRUE(m_model) << component.errorString().toStdString();
    }

    QObject* model() const { return m_model.get(); }

    // Writing a property from C++ removes its binding, so after this call these inputs no longer
    // follow the controller. The texts are recomputed between the writes, and should be read only
    // once all nine are set.
    void describe(const Situation& s, const QString& processName = QStringLiteral("node.exe"))
    {
        m_model->setProperty("processName", processName);
        m_model->setProperty("processUser", QStringLiteral("ana"));
        m_model->setProperty("port", 5901);
        m_model->setProperty("ours", s.ours);
        m_model->setProperty("sameUser", s.sameUser);
        m_model->setProperty("killSuccess", s.killSuccess);
        m_model->setProperty("killFailed", s.killFailed);
        m_model->setProperty("busy", s.busy);
        m_model->setProperty("windows", s.windows);
    }

    QString text(const char* name) const { return m_model->property(name).toString(); }
    QStringList paragraphs() const { return stringsOf(m_model->property("paragraphs")); }

private:
    // Declared before the model so that it is destroyed after it: the model must not outlive its
    // engine.
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_model;
};

// WindowsTrayTest supplies the fixture with the controller, and the interface adds only the
// parameter.
class PortConflictModelTest : public WindowsTrayTest, public testing::WithParamInterface<Situation>
{
};

TEST_P(PortConflictModelTest, SaysWhatTheSituationAsks)
{
    const Situation& s = GetParam();
    ModelProbe probe(tray);
    ASSERT_TRUE(probe.model());
    probe.describe(s);

    EXPECT_EQ(probe.text("headline"), QString::fromUtf8(s.headline));
    QStringList expected;
    for (const char* paragraph : s.paragraphs)
        expected << QString::fromUtf8(paragraph);
    // Compares whole lists, so a missing, extra or reordered paragraph fails too.
    EXPECT_EQ(probe.paragraphs(), expected);
    EXPECT_EQ(probe.text("actionText"), QString::fromUtf8(s.action));
    EXPECT_EQ(probe.text("primaryText"), QString::fromUtf8(s.primary));
    EXPECT_EQ(probe.text("dismissText"), QString::fromUtf8(s.dismiss));
    EXPECT_EQ(probe.model()->property("actionsEnabled").toBool(), !s.busy);
    // The same flag decides the name of the machine and, below, the name of the command-line tool.
    EXPECT_EQ(probe.text("machine"), QLatin1String(s.windows ? "PC" : "Mac"));

    // The dead end reads the same whatever the holder; only the tool it names is the platform's.
    EXPECT_EQ(probe.text("failedHeadline"), QStringLiteral("The other app couldn't be closed."));
    EXPECT_EQ(probe.text("failedReport"),
              QStringLiteral("Please report this problem to <b>%1</b>.").arg(QLatin1String(kSupport)));
    EXPECT_EQ(probe.text("failedHowTo"),
              s.windows ? QStringLiteral("<b>Continue manually:</b> open Command Prompt and run "
                                         "this command, then click Retry.")
                        : QStringLiteral("<b>Continue manually:</b> open Terminal and run this "
                                         "command, then click Retry below."));
}

INSTANTIATE_TEST_SUITE_P(Situations, PortConflictModelTest, testing::ValuesIn(kSituations),
                         [](const testing::TestParamInfo<Situation>& info) {
                             // The name becomes part of the test's name, so it must be unique in
                             // the table and made of letters and digits.
                             return std::string(info.param.name);
                         });

TEST_F(WindowsTrayTest, PortConflictModelNeverAsksForAPasswordOnWindows)
{
    ModelProbe probe(tray);
    ASSERT_TRUE(probe.model());
    // Read before describe overwrites it, so this is the model's own starting value.
    EXPECT_TRUE(probe.model()->property("windows").toBool()) << "the build speaks for Windows";
    for (const bool ours : {false, true}) {
        for (const bool sameUser : {false, true}) {
            for (const bool failed : {false, true}) {
                // Two values for each of three flags give eight situations. Success and busy stay
                // false, windows stays true, and the expected texts are left empty because only
                // the inputs are used.
                Situation s{"", ours, sameUser, false, failed, false, true, "", {}, "", "", ""};
                probe.describe(s);
                // The dead end's instructions are searched along with the paragraphs, as they are
                // a separate property.
                const QString all = probe.paragraphs().join(u'\n') + probe.text("failedHowTo");
                EXPECT_FALSE(all.contains(QLatin1String("password")))
                    << "ours " << ours << " same user " << sameUser << " failed " << failed;
            }
        }
    }
}

TEST_F(WindowsTrayTest, PortConflictModelReadsTheControllersFactsAndShowsNamesAsText)
{
    // Staged before the probe is built, and describe is never called, so the model's inputs keep
    // their bindings and carry these facts.
    tray.stagePortConflict(QStringLiteral("a<b>&c"), QStringLiteral("<i>eve</i>"), false, false,
                           false, 6001);
    ModelProbe probe(tray);
    ASSERT_TRUE(probe.model());
    const QStringList paragraphs = probe.paragraphs();
    ASSERT_EQ(paragraphs.size(), 2);
    // The brackets and the ampersand in the names come out escaped, each once, while the
    // sentence's own bold tags stay as they are; a name can therefore not change the formatting.
    EXPECT_EQ(paragraphs[0],
              QStringLiteral("The app <b>\"a&lt;b&gt;&amp;c\"</b>, opened by user "
                             "<b>&lt;i&gt;eve&lt;/i&gt;</b>, uses network port <b>6001</b>, which "
                             "Brevane Link needs in order to work properly."));
    // The command is the controller's own, passed on unchanged; the next check pins its exact
    // text.
    EXPECT_EQ(probe.text("killCommand"), tray.conflictKillCommand());
    EXPECT_EQ(probe.text("killCommand"), QStringLiteral("taskkill /F /PID 4242"));
}

} // namespace
} // namespace PortConflictModelTest
} // namespace Vonari

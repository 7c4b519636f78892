/*
 * Opens the setup window with chosen options and reads the resulting items through their QML
 * properties. The first test runs a table of requirement values, with a new window for each, and
 * checks which cards show and how they are numbered, linked and worded. The second keeps one
 * window and moves the tray's phase to watch a card change state, and the third waits for two
 * pictures to load. Cards are looked up by title, other items by the properties or text they
 * carry.
 */
#include "SetupWindowHarness.h"

#include <gtest/gtest.h>

// The cards the flow's requirements ask for: their numbers, the connectors between them and the
// words that depend on what is asked.

namespace Vonari::SetupStepsTest {

using SetupHarness::Options;
using SetupHarness::SetupWindow;

const QString kCapture = QStringLiteral("Screen Capture");
const QString kNetwork = QStringLiteral("Network Discovery");
const QString kDirect = QStringLiteral("Direct Screen Access");

// The requirements add up as bits: 1 is capture, 2 network and 4 direct, so 5 asks for capture and
// direct without network. Direct is then number 2, but number 3 when 7 asks for all. A
// directNumber of 0 marks a row where the card is hidden and its number is not checked. There is
// one connector fewer than there are visible cards.
struct RequirementCase
{
    int requirements;
    bool network;
    bool direct;
    int directNumber;
    const char* firstContinue;
    const char* permissions;
    int connectors;
};

int visibleConnectors(const SetupWindow& setup)
{
    int count = 0;
    for (QQuickItem* item : setup.window()->findChildren<QQuickItem*>()) {
        // A connector is known by having both properties, whatever their values: property() gives
        // an invalid QVariant for a name the item lacks.
        const bool connector = item->property("aboveHighlighted").isValid()
                               && item->property("belowHighlighted").isValid();
        count += connector && item->isVisible() ? 1 : 0;
    }
    return count;
}

// Finds the text by its fixed opening, since its ending is what varies. With no match the empty
// result fails the caller's endsWith check.
QString description(const SetupWindow& setup)
{
    for (QQuickItem* item : setup.window()->findChildren<QQuickItem*>()) {
        const QString text = item->property("text").toString();
        if (text.startsWith(QStringLiteral("To view your Mac")))
            return text;
    }
    return {};
}

TEST(SetupSteps, TheRequirementsChooseTheCardsTheirNumbersAndTheirWords)
{
    const RequirementCase cases[] = {
        {1, false, false, 0, "Get Started", "ask for permission first.", 0},
        {3, true, false, 0, "Continue", "ask for some permissions first.", 1},
        {5, false, true, 2, "Continue", "ask for some permissions first.", 1},
        {7, true, true, 3, "Continue", "ask for some permissions first.", 2},
    };
    for (const RequirementCase& c : cases) {
        SCOPED_TRACE(c.requirements);
        Options options;
        options.preview = true;
        options.requirements = c.requirements;
        options.phase = Tray::PhaseCap;
        SetupWindow setup(options);
        ASSERT_NE(setup.window(), nullptr);
        QQuickItem* capture = setup.stepTitled(kCapture);
        QQuickItem* network = setup.stepTitled(kNetwork);
        QQuickItem* direct = setup.stepTitled(kDirect);
        // Cards that are not asked for must still be found, because their hidden state is checked
        // below.
        ASSERT_TRUE(capture != nullptr && network != nullptr && direct != nullptr);
        EXPECT_TRUE(capture->isVisible());
        EXPECT_EQ(capture->property("number").toInt(), 1);
        EXPECT_EQ(network->isVisible(), c.network);
        EXPECT_EQ(direct->isVisible(), c.direct);
        if (c.direct) {
            EXPECT_EQ(direct->property("number").toInt(), c.directNumber);
        }
        EXPECT_EQ(capture->property("continueText").toString(),
                  QString::fromLatin1(c.firstContinue));
        EXPECT_TRUE(description(setup).endsWith(QString::fromLatin1(c.permissions)))
            << description(setup).toStdString();
        EXPECT_EQ(visibleConnectors(setup), c.connectors);
    }
}

// The capture card waits for the server's first answer, then walks its own three phases; with
// nothing but capture asked, it is the one that waits while the server starts.
TEST(SetupSteps, TheCaptureCardFollowsTheFlow)
{
    Options options;
    options.preview = true;
    // With capture alone asked, no direct card is on show, so this card has to show the loading of
    // PhaseDirectBusy.
    options.requirements = 1;
    options.phase = Tray::PhaseConnecting;
    SetupWindow setup(options);
    ASSERT_NE(setup.window(), nullptr);
    QQuickItem* capture = setup.stepTitled(kCapture);
    ASSERT_NE(capture, nullptr);
    EXPECT_TRUE(capture->property("highlighted").toBool());
    EXPECT_FALSE(capture->property("loading").toBool());
    // The card is read straight after the change, with no waiting, so its properties must follow
    // the phase at once.
    setup.tray().setSetupPhase(Tray::PhaseDirectBusy);
    EXPECT_TRUE(capture->property("loading").toBool());
    setup.tray().setSetupPhase(Tray::PhaseComplete);
    EXPECT_FALSE(capture->property("loading").toBool());
    EXPECT_TRUE(capture->property("complete").toBool());
}

// The brand mark and the flourish above the cards are the program's own pictures.
TEST(SetupSteps, TheHeadPicturesLoad)
{
    Options options;
    options.preview = true;
    options.phase = Tray::PhaseConnecting;
    SetupWindow setup(options);
    ASSERT_NE(setup.window(), nullptr);
    for (const char* source : {"qrc:/ic_brand.png", "qrc:/ic_flourish@2x.png"}) {
        SCOPED_TRACE(source);
        QQuickItem* picture = nullptr;
        // Items without a source yield an empty URL and never match. If several match, the last
        // one is kept.
        for (QQuickItem* item : setup.window()->findChildren<QQuickItem*>()) {
            if (item->property("source").toUrl() == QUrl(QString::fromLatin1(source)))
                picture = item;
        }
        ASSERT_NE(picture, nullptr);
        // The value of Image.Ready in Qt Quick. The status is polled because the picture may still
        // be loading when the window is first inspected.
        constexpr int kImageReady = 1;
        EXPECT_TRUE(serveUntil([&] { return picture->property("status").toInt() == kImageReady; }));
        // A loaded picture can still be laid out with no size, so the painted width is checked as
        // well.
        EXPECT_GT(picture->property("paintedWidth").toReal(), 0);
    }
}

} // namespace Vonari::SetupStepsTest

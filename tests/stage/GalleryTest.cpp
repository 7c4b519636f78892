#include "SettledGrab.h"

#include "skin/Skin.h"
#include "support/ComponentWindow.h"
#include "support/PictureCheck.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>

// The skin gallery drawn from its own QML under each design language: its size against the
// popup and the screen, the page turner and its pause under the pointer, and its pictures.

namespace Vonari {
namespace {

constexpr char kGalleryPage[] = "import QtQuick\nGallery {}\n";
// Each page turn comes 2.5 s after the last.
constexpr int kTurnPatienceMs = 8000;
// Taller than the column under either language.
constexpr int kTallScreenHeight = 6000;

struct GalleryLook
{
    const char* language;
    bool light;
    const char* name;
};

constexpr GalleryLook kGalleryLooks[] = {
    {"mac", false, "mac"},
    {"winui", true, "winui-light"},
    {"winui", false, "winui-dark"},
};

void PrintTo(const GalleryLook& look, std::ostream* out)
{
    *out << look.name;
}

std::string galleryLookName(const testing::TestParamInfo<GalleryLook>& info)
{
    std::string name = info.param.name;
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return name;
}

template <typename Scenario>
void onGallery(const GalleryLook& look, Scenario scenario, const char* platform = "xcb")
{
    runInFreshProcessOn(platform, [&] {
        // The footer shows the version: the same in every picture.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
        ComponentWindow page(QString::fromLatin1(look.language), look.light);
        const QString problem = page.load(kGalleryPage);
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        scenario(page);
    });
}

QQuickItem* galleryScroller(ComponentWindow& page)
{
    return page.item("scroller");
}

QObject* pageTurner(ComponentWindow& page)
{
    return page.window()->findChild<QObject*>(QStringLiteral("pageTurner"));
}

// Records the QML files an engine reads, as the interceptors before it have chosen them.
class GalleryFileLog final : public QQmlAbstractUrlInterceptor
{
public:
    QUrl intercept(const QUrl& url, DataType type) override
    {
        if (type == QmlFile)
            files.insert(url.toString());
        return url;
    }

    QSet<QString> files;
};

// The files a fresh gallery in the page's engine is built from.
QSet<QString> galleryComponentFiles(ComponentWindow& page)
{
    QQmlEngine* engine = qmlEngine(page.window());
    GalleryFileLog log;
    engine->addUrlInterceptor(&log);
    engine->clearComponentCache();
    QQmlComponent gallery(engine, QUrl(QStringLiteral("qrc:/qml/Gallery.qml")));
    std::unique_ptr<QObject> window(gallery.create());
    EXPECT_NE(window, nullptr) << gallery.errorString().toStdString();
    engine->removeUrlInterceptor(&log);
    return log.files;
}

// At the window's top right corner, so that the page turner rests.
void restPointerOn(ComponentWindow& page)
{
    const QPoint corner(page.window()->width() - 1, 1);
    // The display's own pointer too: the window follows it whenever the display reports it.
    QCursor::setPos(page.window()->mapToGlobal(corner));
    QTest::mouseMove(page.window(), corner);
    ASSERT_TRUE(serveUntil([&] { return !pageTurner(page)->property("running").toBool(); }));
}

// Whatever came to rest under the resting pointer is hovered as the pointer's next move would
// find it. Content that moved under a still pointer can keep the hover of the row that passed it
// last when the frames fall behind; a pointer that has not moved is no event, so it steps aside
// and back.
void hoverAgain(ComponentWindow& page)
{
    const QPoint corner(page.window()->width() - 1, 1);
    QTest::mouseMove(page.window(), corner - QPoint(1, 0));
    QTest::mouseMove(page.window(), corner);
}

// Beside the window: the display's pointer too, or its next report would bring the hover back.
void movePointerOff(ComponentWindow& page)
{
    QCursor::setPos(page.window()->mapToGlobal(QPoint(page.window()->width() + 20, 1)));
    QTest::mouseMove(page.window(), QPoint(-20, -20));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(page.window(), &leave);
}

class GalleryLookTest : public testing::TestWithParam<GalleryLook>
{
};

TEST_P(GalleryLookTest, AsWideAsThePopupAndScrollsOnAShortScreen)
{
    onGallery(GetParam(), [](ComponentWindow& page) {
        QQuickWindow* window = page.window();
        const QVariantMap metric = page.skin().metric();
        const int inset = metric.value(QStringLiteral("pageInset")).toInt();
        EXPECT_EQ(window->title(), QStringLiteral("Skin gallery"));
        EXPECT_EQ(window->position(), QPoint(0, 0));
        EXPECT_EQ(window->objectName(), QString());
        EXPECT_EQ(window->width(), metric.value(QStringLiteral("popupWidth")).toInt());
        EXPECT_EQ(window->color().alpha(), 255);
        // The test screen is shorter than the column.
        const int available = window->screen()->availableVirtualGeometry().height();
        EXPECT_EQ(window->height(), available - 2 * inset);
        QQuickItem* scroller = galleryScroller(page);
        ASSERT_NE(scroller, nullptr);
        EXPECT_GT(scroller->property("contentHeight").toReal(), window->height());
        EXPECT_EQ(scroller->property("contentWidth").toReal(), window->width());
    });
}

TEST_P(GalleryLookTest, DrawsTheLanguagesOwnComponents)
{
    const bool winui = QLatin1String(GetParam().language) == QLatin1String("winui");
    onGallery(GetParam(), [winui](ComponentWindow& page) {
        const QSet<QString> files = galleryComponentFiles(page);
        EXPECT_EQ(files.contains(QStringLiteral("qrc:/qml/+winui/VoSwitch.qml")), winui);
        EXPECT_EQ(files.contains(QStringLiteral("qrc:/qml/VoSwitch.qml")), !winui);
        EXPECT_TRUE(files.contains(QStringLiteral("qrc:/qml/VoLabel.qml")))
            << QStringList(files.begin(), files.end()).join(u' ').toStdString();
    });
}

// Every page in both states, with the pointer resting on the window so that nothing turns.
TEST_P(GalleryLookTest, PicturesOfEveryPageInBothStates)
{
    const GalleryLook look = GetParam();
    onGallery(look, [&look](ComponentWindow& page) {
        restPointerOn(page);
        QQuickItem* scroller = galleryScroller(page);
        const qreal height = scroller->height();
        const qreal contentHeight = scroller->property("contentHeight").toReal();
        const int pages = int(std::ceil(contentHeight / height));
        const int motionMs = longestMotionMs(page.skin().motion());
        for (int turn = 0; turn < pages; ++turn) {
            for (const bool alt : {false, true}) {
                page.window()->setProperty("alt", alt);
                scroller->setProperty("contentY", turn * height);
                ASSERT_FALSE(settledGrab(page.window(), motionMs).isNull());
                hoverAgain(page);
                const QImage grab = settledGrab(page.window(), motionMs);
                ASSERT_FALSE(grab.isNull());
                const QString name = QStringLiteral("gallery-%1-page%2%3")
                                         .arg(QLatin1String(look.name))
                                         .arg(turn + 1)
                                         .arg(alt ? QStringLiteral("-alt") : QString());
                const QString problem = PictureCheck::compare(grab, name, kSettledPictureTolerance);
                EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Looks, GalleryLookTest, testing::ValuesIn(kGalleryLooks),
                         galleryLookName);

TEST(GalleryTurnerTest, FlipsAndTurnsUntilThePointerRests)
{
    onGallery(kGalleryLooks[0], [](ComponentWindow& page) {
        QObject* turner = pageTurner(page);
        ASSERT_NE(turner, nullptr);
        EXPECT_EQ(turner->property("interval").toInt(), 2500);
        EXPECT_TRUE(turner->property("running").toBool());
        QQuickItem* scroller = galleryScroller(page);
        const qreal height = scroller->height();
        const qreal contentHeight = scroller->property("contentHeight").toReal();

        // Each turn flips the states and moves one window's height on, until past the end.
        bool alt = page.window()->property("alt").toBool();
        qreal expectedY = 0;
        do {
            ASSERT_TRUE(serveUntil(
                [&] { return page.window()->property("alt").toBool() != alt; }, kTurnPatienceMs));
            alt = !alt;
            expectedY = expectedY + height >= contentHeight ? 0 : expectedY + height;
            EXPECT_EQ(scroller->property("contentY").toReal(), expectedY);
        } while (expectedY != 0);

        restPointerOn(page);
        const bool restingAlt = page.window()->property("alt").toBool();
        const qreal restingY = scroller->property("contentY").toReal();
        // Away from the window the turner starts again.
        movePointerOff(page);
        EXPECT_TRUE(serveUntil([&] { return turner->property("running").toBool(); }));
        EXPECT_EQ(page.window()->property("alt").toBool(), restingAlt);
        EXPECT_EQ(scroller->property("contentY").toReal(), restingY);
    });
}

// On a screen taller than the column the whole column shows, so every turn lands on the top.
TEST(GalleryTurnerTest, ATallScreenShowsTheWholeColumnAndEveryTurnStaysAtTheTop)
{
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("tall-screen.json"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"screens": [{"name": "tall", "x": 0, "y": 0, "width": 1280,
                   "height": %1, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(kTallScreenHeight)
                   .toUtf8());
    file.close();
    const std::string platform = "offscreen:configfile=" + config.toStdString();
    onGallery(
        kGalleryLooks[0],
        [](ComponentWindow& page) {
            QQuickItem* scroller = galleryScroller(page);
            ASSERT_NE(scroller, nullptr);
            const auto* content = scroller->property("contentItem").value<QQuickItem*>();
            ASSERT_NE(content, nullptr);
            ASSERT_FALSE(content->childItems().isEmpty());
            const QQuickItem* column = content->childItems().first();
            ASSERT_LT(column->implicitHeight(), kTallScreenHeight);
            EXPECT_EQ(page.window()->height(), qRound(column->implicitHeight()));
            EXPECT_EQ(scroller->property("contentHeight").toReal(), column->implicitHeight());
            // The platform's pointer starts over the window's corner.
            movePointerOff(page);
            ASSERT_TRUE(serveUntil([&] { return pageTurner(page)->property("running").toBool(); }));
            for (int turn = 0; turn < 2; ++turn) {
                const bool alt = page.window()->property("alt").toBool();
                ASSERT_TRUE(serveUntil(
                    [&] { return page.window()->property("alt").toBool() != alt; },
                    kTurnPatienceMs));
                EXPECT_EQ(scroller->property("contentY").toReal(), 0) << "turn " << turn;
            }
        },
        platform.c_str());
}

} // namespace
} // namespace Vonari

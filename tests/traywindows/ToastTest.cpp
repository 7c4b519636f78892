#include "WindowsTray.h"

#include "app/Toast.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

// The toast for real: where it stands and what it draws, read back from the screen.

namespace Vonari {
namespace {

const QRect kToastPlace(1280 - 16 - 340, 16, 340, 72);

QWidget* findToast()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->size() == QSize(340, 72))
            return widget;
    }
    return nullptr;
}

// What the toast's X window tells a window manager of the user's last act in it; 0: none, so
// the manager does not give it the focus.
QString userTimeOf(WId window)
{
    QProcess process;
    process.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                            QStringLiteral("_NET_WM_USER_TIME")});
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return QStringLiteral("(xprop failed)");
    return QString::fromLatin1(process.readAllStandardOutput()).section(u'=', 1).trimmed();
}

int whitePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) > 200)
                ++count;
        }
    }
    return count;
}

class ToastTest : public WindowsTrayTest
{
};

TEST_F(ToastTest, ABlackBoxWithWhiteTextAtTheTopRightThatTakesNoFocus)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1280, 800));
    // The window the user works in, which keeps the keyboard.
    QRasterWindow working;
    working.setGeometry(100, 300, 200, 150);
    working.show();
    working.requestActivate();
    ASSERT_TRUE(serveUntil([&working] { return QGuiApplication::focusWindow() == &working; }));

    // Long enough to be looked at on a busy machine; closed by the test.
    tray.showToast(QStringLiteral("Screen capture granted"), 600000);
    QPointer<QWidget> toast = findToast();
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->testAttribute(Qt::WA_DeleteOnClose));
    ASSERT_TRUE(serveUntil([&] { return toast && toast->windowHandle()->isExposed(); }));
    EXPECT_EQ(toast->frameGeometry(), kToastPlace);

    QImage screen;
    const bool drawn = serveUntil([&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return whitePixels(screen.copy(kToastPlace)) > 20;
    });
    ASSERT_TRUE(drawn);
    const QImage box = screen.copy(kToastPlace);
    // The corners and the rim are the box's black; only the centred text is white.
    for (const QPoint corner : {QPoint(0, 0), QPoint(339, 0), QPoint(0, 71), QPoint(339, 71)})
        EXPECT_EQ(box.pixel(corner) & 0xffffff, 0u) << corner.x() << ',' << corner.y();
    EXPECT_EQ(whitePixels(box.copy(0, 0, 340, 8)), 0);
    EXPECT_EQ(whitePixels(box.copy(0, 0, 40, 72)), 0);
    EXPECT_GT(whitePixels(box.copy(40, 20, 260, 32)), 20);

    EXPECT_EQ(QGuiApplication::focusWindow(), &working);
    EXPECT_EQ(QApplication::activeWindow(), nullptr) << "no widget window is active";
    EXPECT_EQ(userTimeOf(toast->winId()).toStdString(), "0");

    toast->close();
    EXPECT_TRUE(serveUntil([&] { return toast.isNull(); })) << "deleted once closed";
}

TEST_F(ToastTest, ItClosesAndGoesAfterItsDuration)
{
    tray.showToast(QStringLiteral("Screen capture granted"), 200);
    QPointer<QWidget> toast = findToast();
    ASSERT_TRUE(toast);
    EXPECT_TRUE(serveUntil([&] { return toast.isNull(); }));
}

} // namespace
} // namespace Vonari

/*
 * Builds a small window by hand, places it, and leaves its end to a timer and the delete-on-close
 * attribute, so nobody has to keep the pointer.
 */
#include "app/Toast.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace Vonari {

namespace {

constexpr int kToastWidth = 340;
constexpr int kToastHeight = 72;
// From the top and the right edge of the available area.
constexpr int kToastInset = 16;
constexpr char kToastStyle[] = "QLabel{  color:#ffffff;  font-size:19px;}";

} // namespace

QWidget* showToast(const QString& text, int ms)
{
    auto* toast = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    toast->setAttribute(Qt::WA_DeleteOnClose);
    toast->setAttribute(Qt::WA_ShowWithoutActivating);
    toast->setFixedSize(kToastWidth, kToastHeight);
    QPalette palette = toast->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::black, Qt::SolidPattern));
    toast->setPalette(palette);
    toast->setAutoFillBackground(true);

    auto* label = new QLabel(text, toast);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QString::fromLatin1(kToastStyle));
    auto* layout = new QVBoxLayout(toast);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The box's right edge lies one inset inside the area: with x 0 and width 1920 its left
        // edge is 1920 - 340 - 16 = 1564.
        toast->move(area.x() + area.width() - kToastWidth - kToastInset, area.y() + kToastInset);
    }
    toast->winId();
    toast->show();
    // With the box as the timer's context, a box that is already gone takes the timer with it, and
    // close() is not called on a deleted object.
    QTimer::singleShot(ms, toast, &QWidget::close);
    return toast;
}

} // namespace Vonari

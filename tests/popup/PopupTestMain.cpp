#include "support/TrayTestLog.h"

#include <QByteArray>
#include <QGuiApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// The popup's own tests show real windows on Qt's offscreen platform, where the tests say which
// window is in the foreground, and read the tray log's lines, trace lines too.
int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    Vonari::startVerboseTrayLog();
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

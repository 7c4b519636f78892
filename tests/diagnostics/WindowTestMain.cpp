#include "support/XvfbScreen.h"

#include <QByteArray>
#include <QGuiApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

// The diagnostics' tests show real windows: this binary runs them with a QGuiApplication on an
// X server of its own, and the scene graph on its render thread, as the tray's windows have it.
int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    const Vonari::XvfbScreen screen;
    if (!screen.failure().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(screen.failure()));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    qputenv("QSG_RENDER_LOOP", QByteArrayLiteral("threaded"));
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

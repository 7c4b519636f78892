#include "support/WindowTests.h"

#include "support/XvfbScreen.h"

#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace Vonari {

int runWindowTests(int argc, char** argv, const WindowTestOptions& options)
{
    testing::InitGoogleMock(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    const XvfbScreen screen(options.screens);
    if (!screen.failure().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(screen.failure()));
        return 1;
    }
    const QByteArray platform = qgetenv(kTestPlatformVariable);
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArrayLiteral("xcb") : platform);
    qputenv("QSG_RENDER_LOOP", QByteArrayLiteral("threaded"));
    qputenv("FONTCONFIG_FILE", QByteArrayLiteral(VONARI_TEST_FONTS));
    if (options.widgets) {
        QApplication app(argc, argv);
        return RUN_ALL_TESTS();
    }
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace Vonari

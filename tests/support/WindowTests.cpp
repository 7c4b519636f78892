#include "support/WindowTests.h"

#include "support/XvfbScreen.h"

#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QTemporaryDir>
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
    // The effects build their shaders at run time and cache them in the user's cache folder,
    // which a suite's parallel processes would share: one reading a file another is still
    // writing crashes the scene graph. Each process, and the programs it starts, get their own.
    const QTemporaryDir cache;
    if (cache.isValid())
        qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    if (options.widgets) {
        QApplication app(argc, argv);
        return RUN_ALL_TESTS();
    }
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace Vonari

#include "support/WindowTests.h"

#include <QCoreApplication>

#include <cstdlib>
#include <ctime>

// The debug store's tests read times as local time, in a zone of their own three hours east of
// UTC, so that every text they compare reads the same on every machine; the Debug window's tests
// show it on an X display of their own.
int main(int argc, char** argv)
{
    setenv("TZ", "DBG-3", 1);
    tzset();
    QCoreApplication::setApplicationVersion(QStringLiteral("4.2.1"));
    // The tray controller that serves the window wants the widgets' application.
    Vonari::WindowTestOptions options;
    options.widgets = true;
    return Vonari::runWindowTests(argc, argv, options);
}

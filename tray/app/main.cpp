#include "app/GraphicsProbe.h"
#include "app/RawArgOption.h"
#include "app/TrayLog.h"

#include <QApplication>

// The tray program's entry point; for now it opens the log, chooses the graphics path and, for
// "--diagnose", writes the graphics report.
int main(int argc, char** argv)
{
    Vonari::TrayLog::init(argc, argv);
    // The scene-graph switches only count before the application object exists.
    Vonari::chooseGraphics(Vonari::rawArgOption(argc, argv, "--gfx=", QStringLiteral("auto")));
    const QApplication application(argc, argv);
    if (Vonari::TrayLog::isDiagnose())
        Vonari::graphicsReport();
    Vonari::TrayLog::flush();
    return 0;
}

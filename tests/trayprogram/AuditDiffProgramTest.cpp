/*
 * Writes two one-item dumps to a temporary folder, then starts the tray once for each row of a
 * table of option values. Each run must end by itself with the row's exit code and log the row's
 * text. The runs share one world, so each log is picked out by the process id of its run.
 */
#include "TrayRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// "--audit-diff=" through the real tray program: the comparison's code ends the process before
// any skin, engine or window exists.

namespace Vonari::AuditDiffProgramTest {
namespace {

constexpr char kDumpA[] = R"({ "window": "menu", "skin": "winui", "width": 200, "height": 100,
  "items": [ { "path": "/Text", "file": "Tray.qml", "type": "Text",
               "x": 0, "y": 0, "w": 40, "h": 20, "opacity": 1, "text": "Off" } ] })";
// Differs from kDumpA in the item's text alone, which is why comparing the two must report 1
// difference over 1 item.
constexpr char kDumpB[] = R"({ "window": "menu", "skin": "winui", "width": 200, "height": 100,
  "items": [ { "path": "/Text", "file": "Tray.qml", "type": "Text",
               "x": 0, "y": 0, "w": 40, "h": 20, "opacity": 1, "text": "On" } ] })";

// The file closes as the function returns, so the text is on disk before a tray reads it.
QString writeDumpText(const QTemporaryDir& folder, const char* name, const char* text)
{
    const QString path = folder.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}

TEST(AuditDiffProgram, TheComparisonsCodeEndsTheTrayBeforeAnyWindow)
{
    const TrayRun::World world;
    const QTemporaryDir dumps;
    const QString a = writeDumpText(dumps, "a.json", kDumpA);
    const QString b = writeDumpText(dumps, "b.json", kDumpB);
    // Never written, so the path is well formed but names no file.
    const QString missing = dumps.filePath(QStringLiteral("missing.json"));
    struct ProgramCase
    {
        QString value;
        int code;
        QString line;
    };
    const QString twoPaths = QStringLiteral("--audit-diff= takes two paths separated by a comma");
    // Code 0 is a match, 1 a difference, 2 a comparison that could not be made. One path, three
    // paths and an empty value fail on the count; "a," has its comma and fails later, on reading
    // the empty second path.
    const ProgramCase cases[] = {
        {a + u',' + a, 0, a + " -> " + a + ": matches, 1 items"},
        {a + u',' + b, 1, a + " -> " + b + ": 1 differences over 1 items"},
        {a, 2, twoPaths},
        {a + u',' + a + u',' + b, 2, twoPaths},
        {QString(), 2, twoPaths},
        {a + u',', 2, QStringLiteral("cannot read ")},
        {missing + u',' + a, 2, "cannot read " + missing},
    };
    for (const ProgramCase& test : cases) {
        TrayRun::Tray tray(world, {"--audit-diff=" + test.value});
        EXPECT_EQ(tray.finish(), test.code) << test.value.toStdString();
        const QStringList log = TrayRun::logLines(world, tray.pid());
        EXPECT_FALSE(log.filter(test.line).isEmpty())
            << test.value.toStdString() << '\n' << log.join(u'\n').toStdString();
        // Ended before the design system and the windows: no skin was reported, no launch made.
        EXPECT_TRUE(log.filter(QStringLiteral("launch mode=")).isEmpty());
        EXPECT_TRUE(log.filter(QStringLiteral(" skin ")).isEmpty());
    }
}

} // namespace
} // namespace Vonari::AuditDiffProgramTest

/*
 * Runs the built tray program as a separate process and judges it by its exit and its log.
 * startTray gives it a controlled environment; each run then ends by itself, through "--help" or
 * "--diagnose", and only after that is the log read. The first test checks the log's name, its
 * first line and the graphics lines, the second the order and content of the report's sections.
 */
#include "LogRun.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Vonari {
namespace {

// The tray under the offscreen platform, with no scene-graph variable from the test's own
// environment.
void startTray(QProcess& tray, const QStringList& arguments)
{
    // Starts from the full environment so that the program still finds its libraries, and then
    // changes only what would affect the result.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Any of these, set on the machine running the tests, could steer Qt Quick to another backend
    // and change the lines expected below.
    for (const char* name :
         {"QSG_RHI_BACKEND", "QT_QUICK_BACKEND", "QSG_RHI_PREFER_SOFTWARE_RENDERER"})
        environment.remove(QString::fromLatin1(name));
    tray.setProcessEnvironment(environment);
    tray.start(QStringLiteral(VONARI_TRAY_PROGRAM), arguments);
}

// The help run shows nothing, yet opens its log and chooses its graphics path first.
TEST(VonariProgram, WritesItsLogIntoTheGivenFolderAndExits)
{
    QTemporaryDir folder;
    QProcess tray;
    startTray(tray, {"--log-dir=" + folder.path(), QStringLiteral("--help")});
    ASSERT_TRUE(tray.waitForStarted(30000));
    // Taken while the program runs, because QProcess gives 0 once it has ended. The id is needed
    // for the log's name and its first line.
    const QString pid = QString::number(tray.processId());
    ASSERT_TRUE(tray.waitForFinished(30000));
    // Checked next to the exit code, which means nothing after a crash.
    EXPECT_EQ(tray.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tray.exitCode(), 0);

    const QStringList logs = QDir(folder.path()).entryList(QDir::Files);
    // Just one file, so the name and the path used below belong to this run.
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^tray-\d{8}-\d{6}-%1\.log$)").arg(pid))
                    .match(logs[0])
                    .hasMatch())
        << logs[0].toStdString();
    const QString path = QDir(folder.path()).filePath(logs[0]);
    const QStringList lines = linesOfFile(path);
    ASSERT_FALSE(lines.isEmpty());
    // Both values go into one arg call, so a percent sign in the path can't be taken for a
    // placeholder. The path is escaped because it stands inside a pattern.
    const QRegularExpression first(
        QStringLiteral(R"(^\[ +\d+\.\d{3}\] I diag       log started )"
                       R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d pid=%1 file=%2 stderr=1 verbose=0$)")
            .arg(pid, QRegularExpression::escape(path)));
    EXPECT_TRUE(first.match(lines[0]).hasMatch()) << lines[0].toStdString();
    // Then the graphics path, chosen on the simulated machine's hardware device.
    const char* const gfx[] = {
        "device=hardware featureLevel=0xb100 backend=default rhiPorted=1 composition=1 "
        "alphaBuffer=1 effects=1",
        "adapter=(unknown)",
        "a D3D11 hardware device came up, nothing to change",
    };
    const QStringList chosen = lines.filter(QStringLiteral("] I gfx "));
    // Exactly three graphics lines, compared by position, so their order counts as well.
    ASSERT_EQ(chosen.size(), 3) << lines.join(u'\n').toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(chosen[i].endsWith(QStringLiteral("] I gfx        ") + gfx[i]))
            << chosen[i].toStdString();
}

// The diagnostics run writes the graphics report with the screens of the offscreen platform,
// within the start-up's environment report, and ends before anything is shown.
TEST(VonariProgram, DiagnoseWritesTheGraphicsAndScreensSectionsAndExits)
{
    // One run with the graphics path left to the program and one that forces the software scene
    // graph.
    const struct
    {
        const char* gfx; // null: no "--gfx=" switch
        const char* chosen;
        // A pattern, unlike the text in chosen: the number of the graphics API is left open, while
        // the backend and the alpha buffer are fixed.
        const char* api;
    } runs[] = {
        {nullptr,
         "chosen=default (a D3D11 hardware device came up, nothing to change)",
         R"(QQuickWindow::graphicsApi=\d+ sceneGraphBackend=\(rhi\) defaultAlphaBuffer=1)"},
        {"raster", "chosen=raster(software scenegraph) (forced: software scene graph)",
         R"(QQuickWindow::graphicsApi=\d+ sceneGraphBackend=software defaultAlphaBuffer=0)"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.gfx != nullptr ? run.gfx : "auto");
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tray.log"));
        QStringList arguments = {QStringLiteral("--diagnose"), "--log-file=" + path};
        if (run.gfx != nullptr)
            arguments << QStringLiteral("--gfx=") + QString::fromLatin1(run.gfx);
        QProcess tray;
        startTray(tray, arguments);
        ASSERT_TRUE(tray.waitForStarted(30000));
        ASSERT_TRUE(tray.waitForFinished(30000));
        EXPECT_EQ(tray.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tray.exitCode(), 0);

        QStringList texts;
        static const QRegularExpression prefix(QStringLiteral(R"(^\[ *\d+\.\d{3}\] [TIWE] \S+ +)"));
        // Copied on purpose, since remove() changes the line in place.
        for (QString line : linesOfFile(path)) {
            if (line.contains(QStringLiteral(" I gfx ")) ||
                line.contains(QStringLiteral(" I diag ")))
                texts << line.remove(prefix);
        }
        const QString all = texts.join(u'\n');
        const qsizetype graphics = texts.indexOf(QStringLiteral("---- graphics ----"));
        const qsizetype screens = texts.indexOf(QStringLiteral("---- screens ----"));
        ASSERT_GE(graphics, 0) << all.toStdString();
        // The heading, three lines of graphics and then the screens. This also makes the indexes
        // graphics + 2 and graphics + 3 valid below.
        ASSERT_EQ(screens, graphics + 4) << all.toStdString();
        EXPECT_EQ(texts[graphics + 2], QString::fromLatin1(run.chosen)) << all.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + run.api + "$")
                        .match(texts[graphics + 3])
                        .hasMatch())
            << texts[graphics + 3].toStdString();
        // The start-up's report goes on with the window frames after the screens.
        ASSERT_GT(texts.size(), screens + 3) << all.toStdString();
        EXPECT_EQ(texts[screens + 3], QStringLiteral("---- frame ----"));
        // Positions follow a plus sign and may be negative, so "800x600+0+-10" fits. The line must
        // end in "primary", and the platform line comes right after it, so just one screen is
        // listed.
        EXPECT_TRUE(QRegularExpression(
                        QStringLiteral(R"(^screen "[^"]*" geom=\d+x\d+\+-?\d+\+-?\d+ )"
                                       R"(avail=\d+x\d+\+-?\d+\+-?\d+ dpr=[\d.]+ )"
                                       R"(logicalDpi=[\d.]+ depth=\d+ refresh=[\d.]+ primary$)"))
                        .match(texts[screens + 1])
                        .hasMatch())
            << texts[screens + 1].toStdString();
        EXPECT_EQ(texts[screens + 2], QStringLiteral("platform=offscreen"));
    }
}

} // namespace
} // namespace Vonari

#include "DebugLines.h"

#include "common/SaveTextFile.h"
#include "debugstore/DebugStore.h"

#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <optional>

// The copy of the current event to the clipboard and the export of everything through the save
// dialog, which the tests answer themselves.

namespace Vonari {
namespace {

using namespace DebugLines;

constexpr char kRule[] = "========================================";

// What the save dialog was asked, and the file it answers with.
class AnsweredSaveDialog
{
public:
    // The installed question captures this object's address, so the object must neither be copied
    // nor move while it is installed.
    AnsweredSaveDialog()
    {
        setSaveFileQuestion([this](const QString& caption, const QString& proposed, const QString&) {
            ++asked;
            title = caption;
            proposedPath = proposed;
            return folder.filePath(QStringLiteral("export.txt"));
        });
    }
    // Puts an empty question back, so no later export calls a lambda whose object is gone.
    ~AnsweredSaveDialog() { setSaveFileQuestion({}); }
    AnsweredSaveDialog(const AnsweredSaveDialog&) = delete;
    AnsweredSaveDialog& operator=(const AnsweredSaveDialog&) = delete;

    QString written() const
    {
        // The file is opened without text translation, so line ends are compared as they were
        // written. A file that cannot be opened gives a null string, as when nothing was exported.
        QFile file(folder.filePath(QStringLiteral("export.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The folder is deleted with this object, so the export must be read while the dialog is
    // alive.
    QTemporaryDir folder;
    int asked = 0;
    QString title;
    QString proposedPath;
};

// The text up to its "RESULT" line, which carries the time of the export, and that line's time.
struct ExportText
{
    QString body;
    QString resultTime;
    QString tail;
};

ExportText splitExport(const QString& text)
{
    // The dot has to match line breaks too, because both the body and the tail may span lines. The
    // hour may have one digit or two, as in 1:13:20.000.
    static const QRegularExpression result(QStringLiteral(R"(^(.*)RESULT (\d{1,2}:\d\d:\d\d\.\d\d\d)\n(.*)$)"),
                                           QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = result.match(text);
    // Without a match the whole text becomes the body, so a failed comparison prints all of it.
    if (!match.hasMatch())
        return {text, QString(), QString()};
    return {match.captured(1), match.captured(2), match.captured(3)};
}

TEST(DebugStoreOutput, CopyReplacesTheClipboardTextWithTheCurrentEvent)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The test needs a platform with a separate mouse selection; it holds its own text to show
    // that the copy leaves it alone.
    ASSERT_TRUE(clipboard->supportsSelection());
    clipboard->setText(QStringLiteral("before"), QClipboard::Clipboard);
    clipboard->setText(QStringLiteral("selected"), QClipboard::Selection);

    DebugStore store;
    // With no event there is nothing to copy, and the old text must survive.
    store.copyEvent();
    EXPECT_EQ(clipboard->text(QClipboard::Clipboard), "before");

    store.recordFromLine(oneScreenEvent(3, QStringLiteral("first")));
    store.recordFromLine(eventLine(QStringLiteral("second"), 0, 0, {}));
    // Makes the older event current, so the expected heading is 1/2 and not that of the newest.
    store.stepBack();
    store.copyEvent();
    EXPECT_EQ(clipboard->text(QClipboard::Clipboard),
              "EVENT 1/2\n1:13:20.000\nfirst\nscreens\n  id #3 <7>\n  found EnumDisplayMonitors()\n"
              "  w 1920 (1280 pt)\n  h 1080 (720 pt)\n  hidpi 1.5\n  hz ??? at 0,0\n");
    EXPECT_EQ(clipboard->text(QClipboard::Selection), "selected");
}

TEST(DebugStoreOutput, AnEmptyStoreExportsNothing)
{
    AnsweredSaveDialog dialog;
    DebugStore store;
    // Capture information alone is not enough to open the dialog; it takes an event or a trace
    // entry.
    store.updateCaptureInfo(QStringLiteral("a|1|2|s|1|5"));
    store.exportAllEvents();
    EXPECT_EQ(dialog.asked, 0);
}

TEST(DebugStoreOutput, TheExportOfTraceEntriesAlone)
{
    AnsweredSaveDialog dialog;
    DebugStore store;
    store.recordDisplayTrace(QStringLiteral("DISPLAY_TRACE:0|3|tray|desired|origin=x|y"));
    store.recordDisplayTrace(QStringLiteral("DISPLAY_TRACE:1700000000000|3|server|applied|ok"));
    const QDateTime before = QDateTime::currentDateTime();
    store.exportAllEvents();
    const QDateTime after = QDateTime::currentDateTime();

    ASSERT_EQ(dialog.asked, 1);
    EXPECT_EQ(dialog.title, "Share Screen-Related Logs");
    const QString name = dialog.proposedPath.section(u'/', -1);
    // The name holds whole seconds, so the clock may tick during the export. If it starts at
    // 12:00:00.999 and ends at 12:00:01.002, either second is right.
    EXPECT_TRUE(name == before.toString(u"'BrevaneLink_'yyyyMMdd_HHmmss'.txt'") ||
                name == after.toString(u"'BrevaneLink_'yyyyMMdd_HHmmss'.txt'"))
        << name.toStdString();
    const ExportText text = splitExport(dialog.written());
    EXPECT_EQ(text.body, QStringLiteral("DISPLAY TRANSITIONS\n"
                                        "3:00:00.000  #3  tray/desired  origin=x|y\n"
                                        "1:13:20.000  #3  server/applied  ok\n"
                                        "\n%1\n")
                             .arg(QLatin1String(kRule)));
    const QTime resultTime = QTime::fromString(text.resultTime, u"h:mm:ss.zzz");
    // Times of day cannot be ordered across midnight, so the range is checked only when both
    // readings fall on the same date.
    EXPECT_TRUE(before.date() != after.date() ||
                (resultTime >= before.time() && resultTime <= after.time()))
        << text.resultTime.toStdString();
    EXPECT_EQ(text.tail, "SERVER v4.2.1");
}

TEST(DebugStoreOutput, TheExportOfEventsWithoutTraceEntries)
{
    AnsweredSaveDialog dialog;
    DebugStore store;
    store.recordFromLine(eventLine(QStringLiteral("first"), 0, 0, {}));
    store.recordFromLine(oneScreenEvent(3, QStringLiteral("second")));
    store.updateCaptureInfo(QStringLiteral("ok|2|0|wgc|1|9"));
    // Browsing to the first event must not shorten the export, which still holds both.
    store.stepBack();
    store.exportAllEvents();

    ASSERT_EQ(dialog.asked, 1);
    const ExportText text = splitExport(dialog.written());
    EXPECT_FALSE(text.resultTime.isEmpty());
    // Every event, numbered in the store, with the one capture panel under each.
    const QString capture = QStringLiteral("capture\n  display #2\n  target #0\n  stream wgc\n  scale 1.0\n"
                                           "  frames 9\n  last ok\n");
    // The last line break of the capture text is cut off because the pattern supplies its own.
    // Under the event without screens the capture panel follows the heading directly; under the
    // other a blank line stands between them.
    EXPECT_EQ(text.body, QStringLiteral("EVENT 1/2\n1:13:20.000\nfirst\nscreens\n%2\n\n\n%1\n"
                                        "EVENT 2/2\n1:13:20.000\nsecond\nscreens\n  id #3 <7>\n"
                                        "  found EnumDisplayMonitors()\n  w 1920 (1280 pt)\n  h 1080 (720 pt)\n"
                                        "  hidpi 1.5\n  hz ??? at 0,0\n\n%2\n\n\n%1\n")
                             .arg(QLatin1String(kRule), capture.chopped(1)));
    EXPECT_EQ(text.tail, "SERVER v4.2.1");
}

TEST(DebugStoreOutput, TheExportOfTraceEntriesAndEvents)
{
    AnsweredSaveDialog dialog;
    DebugStore store;
    store.recordFromLine(eventLine(QStringLiteral("poll"), 0, 0, {}));
    store.recordDisplayTrace(QStringLiteral("DISPLAY_TRACE:0|1|tray|desired|"));
    store.exportAllEvents();
    const ExportText text = splitExport(dialog.written());
    // Each event is followed by two blank lines before the rule, the trace section by one. No
    // capture information was given, so no capture section appears.
    EXPECT_EQ(text.body,
              QStringLiteral("DISPLAY TRANSITIONS\n3:00:00.000  #1  tray/desired  \n\n%1\n"
                             "EVENT 1/1\n1:13:20.000\npoll\nscreens\n\n\n%1\n")
                  .arg(QLatin1String(kRule)));
    EXPECT_FALSE(dialog.written().endsWith(u'\n'));
}

} // namespace
} // namespace Vonari

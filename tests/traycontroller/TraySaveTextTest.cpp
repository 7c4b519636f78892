/*
 * Runs the text saving code against real files in the fixture's folder while a lambda stands in
 * for the dialog. The lambda records the question in one member and returns the path held in
 * another, so a test sets the answer first, saves, and then looks at the question or at the bytes
 * on disk. One test goes through the controller instead of calling the save function directly.
 */
#include "TrayFixture.h"

#include "common/SaveTextFile.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <optional>

// Saving a text with the save dialog replaced: what the dialog is asked, and what is written.

namespace Vonari {
namespace {

struct SaveQuestion
{
    QString caption;
    QString proposedPath;
    QString filter;
};

class TraySaveTextTest : public TrayFixture
{
protected:
    TraySaveTextTest()
    {
        build();
        // The answer is read when the question is asked, not when the lambda is installed, so a
        // test can change it between two saves.
        setSaveFileQuestion([this](const QString& caption, const QString& proposed,
                                   const QString& filter) {
            asked = SaveQuestion{caption, proposed, filter};
            return answer;
        });
    }
    // The lambda holds a pointer to this fixture and must not stay installed after the fixture is
    // gone.
    ~TraySaveTextTest() override { setSaveFileQuestion({}); }

    QString pathInFolder(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

    static QByteArray bytesOf(const QString& path)
    {
        // A file that cannot be opened gives "(none)", which keeps it apart from a file that
        // exists and is empty.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }

    // Left empty, it plays the user cancelling the dialog.
    QString answer;
    // Has no value until the dialog is asked, so a save that never asks can be told from one that
    // asks with empty strings.
    std::optional<SaveQuestion> asked;
};

TEST_F(TraySaveTextTest, TheChosenFileGetsTheTextAndACancelWritesNothing)
{
    const QString path = pathInFolder("chosen.txt");
    {
        // Longer than the new text on purpose: a save that did not truncate would leave the tail
        // of the old content behind.
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier and much longer text that must not survive");
    }
    answer = path;
    EXPECT_TRUE(saveTextFile(QStringLiteral("line one\nzwei \u00fcber\n"), QStringLiteral("x.txt"),
                             QStringLiteral("Title")));
    // The umlaut is two bytes in UTF-8. The literal is split after \xbc because a hex escape takes
    // every hex digit that follows, and the "be" of "ber" would be read as part of it.
    EXPECT_EQ(bytesOf(path), QByteArray("line one\nzwei \xc3\xbc" "ber\n"));

    answer.clear();
    EXPECT_FALSE(saveTextFile(QStringLiteral("other"), QStringLiteral("x.txt"), QStringLiteral("Title")));
    EXPECT_EQ(bytesOf(path), QByteArray("line one\nzwei \xc3\xbc" "ber\n"));
}

TEST_F(TraySaveTextTest, AFileThatCannotBeWrittenIsNoSave)
{
    // The first two rows fail when the file is opened. The last one opens and fails on writing, so
    // success must depend on the data getting out as well.
    const struct
    {
        const char* name;
        QString path;
    } rows[] = {
        {"a folder that does not exist", pathInFolder("missing/log.txt")},
        {"a folder in place of the file", folder.path()},
        // Opens, but no byte fits.
        {"a full disk", QStringLiteral("/dev/full")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        answer = row.path;
        EXPECT_FALSE(saveTextFile(QStringLiteral("text"), QStringLiteral("x.txt"), QStringLiteral("T")));
    }
}

TEST_F(TraySaveTextTest, TheClientsDebugTextIsOfferedInDownloadsUnderTodaysName)
{
    answer = pathInFolder("client.txt");
    // The two times enclose the call, so the stamp in the proposed name can be checked without
    // knowing the exact moment.
    const QDateTime before = QDateTime::currentDateTime();
    tray->saveClientDebug(QStringLiteral("frame times"));
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->caption, QStringLiteral("Share Performance Logs"));
    EXPECT_EQ(asked->filter, QStringLiteral("Text Files (*.txt)"));
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QRegularExpression name(QStringLiteral("^BrevaneGlance_(\\d{8}_\\d{6})\\.txt$"));
    ASSERT_TRUE(asked->proposedPath.startsWith(downloads + u'/')) << asked->proposedPath.toStdString();
    const QRegularExpressionMatch match = name.match(asked->proposedPath.mid(downloads.size() + 1));
    ASSERT_TRUE(match.hasMatch()) << asked->proposedPath.toStdString();
    const QDateTime stamp =
        QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMdd_HHmmss"));
    // The name holds whole seconds while the clock has milliseconds. A save begun at 12:00:05.730
    // is stamped 12:00:05, so the lower bound is cut to the full second.
    EXPECT_GE(stamp, before.addMSecs(-before.time().msec()));
    EXPECT_LE(stamp, after);
    // The text goes to the path the dialog returned, not to the one that was proposed.
    EXPECT_EQ(bytesOf(answer), QByteArray("frame times"));
}

} // namespace
} // namespace Vonari

/*
 * Writes a text to a file the user picks. The question is held in one replaceable function object,
 * and saving learns the answer only through the path it returns. That path is then opened, emptied
 * and written.
 */
#include "common/SaveTextFile.h"

#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTextStream>

#include <utility>

namespace Vonari {

namespace {

constexpr char kTextFilter[] = "Text Files (*.txt)";

QString askWithDialog(const QString& caption, const QString& proposedPath, const QString& filter)
{
    return QFileDialog::getSaveFileName(nullptr, caption, proposedPath, filter);
}

SaveFileQuestion& question()
{
    // Built at the first call, so the dialog is in place even when no replacement was ever set.
    static SaveFileQuestion current = askWithDialog;
    return current;
}

} // namespace

void setSaveFileQuestion(SaveFileQuestion replacement)
{
    question() = replacement ? std::move(replacement) : SaveFileQuestion(askWithDialog);
}

bool saveTextFile(const QString& text, const QString& fileName, const QString& title)
{
    const QString proposed =
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + u'/' + fileName;
    const QString chosen = question()(title, proposed, QString::fromLatin1(kTextFilter));
    if (chosen.isEmpty())
        return false;
    QFile file(chosen);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate))
        return false;
    QTextStream stream(&file);
    stream << text;
    // The stream buffers its output, so it must be flushed before its status can tell of a failed
    // write.
    stream.flush();
    // A write that fails (a full disk) is no save.
    const bool written = stream.status() == QTextStream::Ok && file.flush();
    file.close();
    return written;
}

} // namespace Vonari

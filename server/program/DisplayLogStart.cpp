/*
 * Builds a log file name from the current time and the process id, makes the folder and opens the
 * file. Only an opened log gets the two first entries, a start line and the display list.
 */
#include "program/DisplayLogStart.h"

#include "base/WideText.h"
#include "windows/DisplayList.h"
#include "windows/DisplayLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QString>

#include <string>

namespace Vonari {

namespace {

QString logFolder()
{
    // Unset and empty both read as an empty string, so either one falls back to the temporary
    // folder.
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QStringLiteral("/Brevane Link/logs");
}

} // namespace

void startDisplayLog()
{
    const QString folder = logFolder();
    QDir().mkpath(folder);
    const QString file = folder
        + QStringLiteral("/display-%1-%2.log")
              .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")))
              .arg(QCoreApplication::applicationPid());
    if (!openDisplayLog(toWideString(QDir::toNativeSeparators(file))))
        return;
    writeDisplayLog("diag",
                    "display log started; pid " + std::to_string(QCoreApplication::applicationPid()));
    logDisplayList("diag", "at startup");
}

} // namespace Vonari

/*
 * Gives TrayEnvironment's replaceable openers plain functions as their defaults, each handing Qt's
 * own success flag back to the caller.
 */
#include "app/TrayEnvironment.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace Vonari {

bool openDesktopUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

bool startDetachedProgram(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

} // namespace Vonari

#pragma once

#include "common/TraySettings.h"

#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

namespace Vonari {

// Names the tray's settings store and places it in a fresh folder of its own. A member made
// before the store is built, since the store opens its file where the names point then.
class StoreFolder
{
public:
    StoreFolder()
    {
        QCoreApplication::setOrganizationName(QString::fromLatin1(TraySettings::kOrganisation));
        QCoreApplication::setApplicationName(QString::fromLatin1(TraySettings::kApplication));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_folder.path());
    }

    QString path() const { return m_folder.path(); }
    QString filePath(const QString& name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_folder;
};

} // namespace Vonari

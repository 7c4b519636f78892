#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace Vonari {

// Deletes the settings object and whatever the key's format keeps beside it.
struct RegistryKeyCloser
{
    void operator()(QSettings* settings) const;
};
using RegistryKey = std::unique_ptr<QSettings, RegistryKeyCloser>;

// A registry key as a settings object, opened by its full path
// ("HKEY_CURRENT_USER\Software\..."), one setting per value of the key. On Windows that is the
// native format; elsewhere a format over the simulated machine's registry, which the programs a
// test starts share with it.
RegistryKey openRegistryKey(const QString& path);

} // namespace Vonari

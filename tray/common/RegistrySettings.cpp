#include "common/RegistrySettings.h"

#ifdef _WIN32

namespace Vonari {

void RegistryKeyCloser::operator()(QSettings* settings) const
{
    delete settings;
}

RegistryKey openRegistryKey(const QString& path)
{
    return RegistryKey(new QSettings(path, QSettings::NativeFormat));
}

} // namespace Vonari

#else

#include <sim/Machine.h>
#include <windows.h>
#include <winreg.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDevice>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// The native format here is an INI file, so the registry's keys get a format of their own: an
// opened key is a small file under the simulated machine's root naming the key, which the
// settings object reads and rewrites, and whose read and write move the values to and from the
// registry.

namespace Vonari {

namespace {

constexpr DWORD kLongestValueName = 16383; // characters, as the registry allows

struct KeyPath
{
    HKEY root;
    std::u16string subKey;
};

std::optional<KeyPath> parseKeyPath(const QString& path)
{
    static const struct
    {
        QLatin1StringView name;
        HKEY root;
    } kRoots[] = {
        {QLatin1StringView("HKEY_CURRENT_USER\\"), HKEY_CURRENT_USER},
        {QLatin1StringView("HKEY_LOCAL_MACHINE\\"), HKEY_LOCAL_MACHINE},
    };
    for (const auto& root : kRoots) {
        if (path.startsWith(root.name, Qt::CaseInsensitive))
            return KeyPath{root.root, path.mid(root.name.size()).toStdU16String()};
    }
    return std::nullopt;
}

// The key's full path, as the file that the device is or replaces holds it.
QByteArray keyNamed(QIODevice& device)
{
    const auto* file = qobject_cast<QFileDevice*>(&device);
    if (file == nullptr)
        return {};
    QFile stamp(file->fileName());
    return stamp.open(QIODevice::ReadOnly) ? stamp.readAll() : QByteArray();
}

class OpenKey
{
public:
    OpenKey(const KeyPath& path, bool create)
    {
        const LPCWSTR subKey = reinterpret_cast<LPCWSTR>(path.subKey.c_str());
        m_status = create ? RegCreateKeyExW(path.root, subKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                            nullptr, &m_key, nullptr)
                          : RegOpenKeyExW(path.root, subKey, 0, KEY_READ, &m_key);
    }
    ~OpenKey()
    {
        if (m_status == ERROR_SUCCESS)
            RegCloseKey(m_key);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    bool isOpen() const { return m_status == ERROR_SUCCESS; }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
    LSTATUS m_status = ERROR_FILE_NOT_FOUND;
};

struct StoredValue
{
    QString name;
    DWORD type = REG_NONE;
    QByteArray bytes;
};

// The key's value at `index`; nothing past the last or on a failure.
std::optional<StoredValue> valueAt(HKEY key, DWORD index)
{
    std::u16string name(kLongestValueName + 1, u'\0');
    DWORD chars = DWORD(name.size());
    StoredValue value;
    DWORD size = 0;
    if (RegEnumValueW(key, index, reinterpret_cast<LPWSTR>(name.data()), &chars, nullptr,
                      &value.type, nullptr, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    value.bytes.resize(size);
    chars = DWORD(name.size());
    if (RegEnumValueW(key, index, reinterpret_cast<LPWSTR>(name.data()), &chars, nullptr,
                      &value.type, reinterpret_cast<LPBYTE>(value.bytes.data()), &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    value.bytes.resize(size);
    value.name = QString::fromStdU16String(name.substr(0, chars));
    return value;
}

std::vector<StoredValue> valuesOf(HKEY key)
{
    std::vector<StoredValue> values;
    for (DWORD index = 0;; ++index) {
        std::optional<StoredValue> value = valueAt(key, index);
        if (!value)
            return values;
        values.push_back(std::move(*value));
    }
}

QVariant variantOf(const StoredValue& value)
{
    switch (value.type) {
    case REG_SZ: {
        QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(value.bytes.constData()),
                                          value.bytes.size() / qsizetype(sizeof(char16_t)));
        while (text.endsWith(QChar(u'\0')))
            text.chop(1);
        return text;
    }
    case REG_DWORD: {
        DWORD number = 0;
        std::memcpy(&number, value.bytes.constData(),
                    std::min(size_t(value.bytes.size()), sizeof number));
        return int(number);
    }
    default:
        return value.bytes;
    }
}

bool readKey(QIODevice& device, QSettings::SettingsMap& map)
{
    const std::optional<KeyPath> path = parseKeyPath(QString::fromUtf8(keyNamed(device)));
    if (!path)
        return false;
    const OpenKey key(*path, false);
    if (!key.isOpen())
        return true; // a key that does not exist has no values
    for (const StoredValue& value : valuesOf(key.get()))
        map.insert(value.name, variantOf(value));
    return true;
}

LSTATUS storeValue(HKEY key, const QString& name, const QVariant& value)
{
    const std::u16string wideName = name.toStdU16String();
    const auto* valueName = reinterpret_cast<LPCWSTR>(wideName.c_str());
    switch (value.metaType().id()) {
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return RegSetValueExW(key, valueName, 0, REG_BINARY,
                              reinterpret_cast<const BYTE*>(bytes.constData()), DWORD(bytes.size()));
    }
    case QMetaType::Int:
    case QMetaType::UInt: {
        const DWORD number = value.toUInt();
        return RegSetValueExW(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                              sizeof number);
    }
    default: {
        const std::u16string text = value.toString().toStdU16String();
        return RegSetValueExW(key, valueName, 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(text.c_str()),
                              DWORD((text.size() + 1) * sizeof(char16_t)));
    }
    }
}

// Stores every value of the map and removes the key's other values; the file keeps naming the
// key.
bool writeKey(QIODevice& device, const QSettings::SettingsMap& map)
{
    const QByteArray named = keyNamed(device);
    const std::optional<KeyPath> path = parseKeyPath(QString::fromUtf8(named));
    if (!path)
        return false;
    const OpenKey key(*path, true);
    if (!key.isOpen())
        return false;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (storeValue(key.get(), it.key(), it.value()) != ERROR_SUCCESS)
            return false;
    }
    for (const StoredValue& stored : valuesOf(key.get())) {
        const bool kept = std::any_of(map.keyBegin(), map.keyEnd(), [&](const QString& name) {
            return name.compare(stored.name, Qt::CaseInsensitive) == 0;
        });
        if (!kept)
            RegDeleteValueW(key.get(), reinterpret_cast<LPCWSTR>(stored.name.toStdU16String().c_str()));
    }
    return device.write(named) == named.size();
}

QSettings::Format registryFormat()
{
    // Value names match without regard to case, as in the registry.
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("key"), readKey, writeKey, Qt::CaseInsensitive);
    return format;
}

} // namespace

void RegistryKeyCloser::operator()(QSettings* settings) const
{
    const QString file = settings->fileName();
    delete settings;
    QFile::remove(file);
}

RegistryKey openRegistryKey(const QString& path)
{
    // A file of its own for every opening: settings objects of one file share its cached
    // state, which keeps a write that failed pending and would show it to the next object,
    // where a registry key holds nothing but what was written.
    static std::atomic<quint64> openings{0};
    const QString folder =
        QString::fromStdString(sim::namespaceRoot()) + QStringLiteral("/registry-keys");
    QDir().mkpath(folder);
    const QString file = QStringLiteral("%1/%2-%3.key")
                             .arg(folder)
                             .arg(QCoreApplication::applicationPid())
                             .arg(++openings);
    {
        QFile stamp(file);
        if (stamp.open(QIODevice::WriteOnly | QIODevice::Truncate))
            stamp.write(path.toUtf8());
    }
    return RegistryKey(new QSettings(file, registryFormat()));
}

} // namespace Vonari

#endif

/*
 * Mirrors the stored settings in a typed struct and writes changes back. One table pairs each key
 * with its struct member; load walks it, asking value for an override first and the stored setting
 * second, and converts the answer to the member's type. Writers change the cached value first and
 * touch the stored settings only when no overrides are active, so a run with overrides leaves them
 * as they were, except through reset.
 */
#include "common/TraySettings.h"

#include "common/SettingOverrides.h"

#include <variant>

namespace Vonari {

namespace {

using Field = std::variant<bool TrayChoices::*, int TrayChoices::*, QString TrayChoices::*>;

// The variant holds a pointer to the member, so its type also selects the convert overload that
// load uses.
struct StoredKey
{
    const char* name; // Latin-1
    Field field;
};

// Every stored key, in the order the store reads them.
const StoredKey kStoredKeys[] = {
    {"setup/complete", &TrayChoices::setupComplete},
    {"setup/completedCapabilities", &TrayChoices::setupCompletedCapabilities},
    {"icon/rememberPos", &TrayChoices::iconRememberPos},
    {"icon/promoted", &TrayChoices::iconPromoted},
    {"launch/atLogin", &TrayChoices::launchAtLogin},
    {"launch/atLoginChosen", &TrayChoices::launchAtLoginChosen},
    {"launch/registeredPath", &TrayChoices::launchRegisteredPath},
    {"server/port", &TrayChoices::serverPort},
    {"server/trellJPG", &TrayChoices::serverTrellJpg},
    {"server/videoCodec", &TrayChoices::serverVideoCodec},
    {"server/compatibilityMode", &TrayChoices::serverCompatibilityMode},
    {"server/altBigText", &TrayChoices::serverAltBigText},
    {"cursor/forceRich", &TrayChoices::cursorForceRich},
    {"cursor/serverSide", &TrayChoices::cursorServerSide},
    {"cursor/crosshair", &TrayChoices::cursorCrosshair},
    {"capture/appleScale", &TrayChoices::captureAppleScale},
    {"color/grayscale", &TrayChoices::colorGrayscale},
    {"color/grayscaleRed", &TrayChoices::colorGrayscaleRed},
    {"input/swapModifiers", &TrayChoices::inputSwapModifiers},
    {"input/clipboard", &TrayChoices::inputClipboard},
    {"input/stickyKeys", &TrayChoices::inputStickyKeys},
    {"input/fineScrolling", &TrayChoices::inputFineScrolling},
    {"input/scrollInvertY", &TrayChoices::inputScrollInvertY},
    {"input/scrollInvertX", &TrayChoices::inputScrollInvertX},
    {"display/resEnable", &TrayChoices::displayResEnable},
    {"display/mirrorMode", &TrayChoices::displayMirrorMode},
    {"display/preset", &TrayChoices::displayPreset},
};

// Must stay equal to the serverPort default in TrayChoices, as kDefaultPreset must to
// displayPreset; otherwise a mended value and a fresh one would differ.
constexpr int kDefaultPort = 5901;
constexpr int kLowestPort = 1;
constexpr int kHighestPort = 65535;
constexpr int kDefaultPreset = 2;
constexpr int kLowestSettingsPreset = 0;
constexpr int kHighestSettingsPreset = 4;

// The overload is chosen by the type of the field. An override arrives as text, which QVariant
// reads as false when it is empty, "0" or "false", and as true otherwise.
void convert(const QVariant& read, bool& field)
{
    field = read.toBool();
}

void convert(const QVariant& read, int& field)
{
    // Text that is not a number gives 0, so an unreadable port falls below the lowest one and load
    // replaces it.
    field = read.toInt();
}

void convert(const QVariant& read, QString& field)
{
    field = read.toString();
}

} // namespace

TraySettings& TraySettings::instance()
{
    static TraySettings store(SettingOverrides::process());
    return store;
}

// The overrides are held by reference, not copied, so they must outlive the store.
TraySettings::TraySettings(const SettingOverrides& overrides) : m_overrides(overrides)
{
    load();
}

QVariant TraySettings::value(const QString& key, const QVariant& fallback) const
{
    // An override wins even when its text is empty, because only its presence is tested.
    if (const std::optional<QString> text = m_overrides.find(key))
        return *text;
    return m_settings.value(key, fallback);
}

void TraySettings::load()
{
    for (const StoredKey& key : kStoredKeys) {
        std::visit(
            [&](auto field) {
                // The cached value is both the fallback and the target: a key that is neither
                // overridden nor stored keeps what the cache holds. That is the default on the
                // first load and the current value on a later one.
                auto& cached = m_choices.*field;
                convert(value(QString::fromLatin1(key.name), cached), cached);
            },
            key.field);
    }
    // Checked once the whole table is read, so an override is held to the same range as a stored
    // value: port 70000 becomes 5901 and preset 7 becomes 2.
    if (m_choices.serverPort < kLowestPort || m_choices.serverPort > kHighestPort)
        m_choices.serverPort = kDefaultPort;
    if (m_choices.displayPreset < kLowestSettingsPreset || m_choices.displayPreset > kHighestSettingsPreset)
        m_choices.displayPreset = kDefaultPreset;
}

void TraySettings::reset()
{
    m_settings.clear();
    // Pushes the clearing out to permanent storage now rather than at some later time.
    m_settings.sync();
    m_choices = TrayChoices{};
}

template <typename Value>
void TraySettings::write(const char* key, Value TrayChoices::*field, const Value& value)
{
    Value& cached = m_choices.*field;
    if (cached == value)
        return;
    // Cached before the overrides are looked at, so a change holds for this run even when it is
    // not stored.
    cached = value;
    if (m_overrides.active())
        return;
    m_settings.setValue(QString::fromLatin1(key), value);
    m_settings.sync();
}

// The header declares these three extern, so other files link to the copies made here. A setting
// of a new type needs a line in both places, along with a convert overload and a Field
// alternative.
template void TraySettings::write(const char*, bool TrayChoices::*, const bool&);
template void TraySettings::write(const char*, int TrayChoices::*, const int&);
template void TraySettings::write(const char*, QString TrayChoices::*, const QString&);

void TraySettings::writeFlag(const char* key, bool TrayChoices::*field, bool value)
{
    write(key, field, value);
}

void TraySettings::setSetupComplete(bool complete)
{
    writeFlag("setup/complete", &TrayChoices::setupComplete, complete);
}

void TraySettings::setResEnable(bool enable)
{
    writeFlag("display/resEnable", &TrayChoices::displayResEnable, enable);
}

void TraySettings::recordLoginItemChoice()
{
    // Written even when already set: the choice is the user's act, not a value that changed.
    m_choices.launchAtLoginChosen = true;
    // Goes around write, whose comparison would return early once the cached flag is true and
    // leave the key unstored.
    if (m_overrides.active())
        return;
    m_settings.setValue(QStringLiteral("launch/atLoginChosen"), true);
    m_settings.sync();
}

} // namespace Vonari

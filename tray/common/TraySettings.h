#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

namespace Vonari {

class SettingOverrides;

// The cached value of every stored key, with the default a fresh store holds and a reset puts
// back: named after the keys ("server/port" is serverPort), in their order.
struct TrayChoices
{
    bool setupComplete = false;
    int setupCompletedCapabilities = -1; // what the setup completed, bit 0 the capture; -1 none yet
    bool iconRememberPos = false;
    bool iconPromoted = false;
    bool launchAtLogin = false;
    bool launchAtLoginChosen = false;
    QString launchRegisteredPath = QString(); // stated, so that designated initialisers may skip it
    int serverPort = 5901;
    bool serverTrellJpg = true;
    bool serverVideoCodec = false;
    bool serverCompatibilityMode = false;
    bool serverAltBigText = false;
    bool cursorForceRich = false;
    bool cursorServerSide = false;
    bool cursorCrosshair = false;
    bool captureAppleScale = false;
    bool colorGrayscale = false;
    bool colorGrayscaleRed = false;
    bool inputSwapModifiers = true;
    bool inputClipboard = true;
    bool inputStickyKeys = false;
    bool inputFineScrolling = false;
    bool inputScrollInvertY = false;
    bool inputScrollInvertX = false;
    bool displayResEnable = true;
    bool displayMirrorMode = true;
    int displayPreset = 2; // text size 0..4

    bool operator==(const TrayChoices&) const = default;
};

// The tray's settings store: one Qt settings object under the application's organisation and
// name, mirrored in a typed field per key. The application object and its names exist before
// a store is built. GUI thread only.
class TraySettings
{
public:
    // The names the settings are kept under.
    static constexpr char kOrganisation[] = "Brevane";
    static constexpr char kApplication[] = "Brevane Link";

    // The process's store, built and loaded on first use, with the process's overrides.
    static TraySettings& instance();

    // Loaded from the settings as the overrides show them.
    explicit TraySettings(const SettingOverrides& overrides);
    TraySettings(const TraySettings&) = delete;
    TraySettings& operator=(const TraySettings&) = delete;

    const TrayChoices& choices() const { return m_choices; }

    // The override's text for the key when there is one, else the stored value or `fallback`.
    QVariant value(const QString& key, const QVariant& fallback) const;
    // Reads every key over its cached value, then mends a port or preset out of range (5901, 2)
    // without writing it back.
    void load();
    // Clears every stored key, overrides or not, and puts the defaults back.
    void reset();

    // The write rule of every writer: an unchanged value does nothing; a new one is cached, and
    // stored and synced unless overrides are active.
    template <typename Value>
    void write(const char* key, Value TrayChoices::*field, const Value& value);
    void writeFlag(const char* key, bool TrayChoices::*field, bool value);
    void setSetupComplete(bool complete);
    void setResEnable(bool enable);
    // "launch/atLoginChosen" = true, stored without comparing (unless overrides are active).
    void recordLoginItemChoice();

private:
    const SettingOverrides& m_overrides;
    QSettings m_settings;
    TrayChoices m_choices;
};

extern template void TraySettings::write(const char*, bool TrayChoices::*, const bool&);
extern template void TraySettings::write(const char*, int TrayChoices::*, const int&);
extern template void TraySettings::write(const char*, QString TrayChoices::*, const QString&);

} // namespace Vonari

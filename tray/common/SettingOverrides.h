#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace Vonari {

// The one-run settings of the "--set KEY=VALUE" option: read in place of the stored values,
// and while any is taken the settings store stores nothing.
class SettingOverrides
{
public:
    // The process's table, which the start-up fills once from the application's arguments.
    static SettingOverrides& process();

    // Takes every "--set" of the arguments, in order; a later one of a key replaces the earlier.
    void apply(const QStringList& arguments);

    // Set once an override is taken, or storing is turned off; it never clears.
    bool active() const { return m_active; }
    // From now on the settings store over this table stores nothing, as with an override taken:
    // for a run that must leave the user's settings as they are.
    void storeNothing() { m_active = true; }
    std::optional<QString> find(const QString& key) const;

private:
    void take(const QString& text);

    QHash<QString, QString> m_values;
    bool m_active = false;
};

// The process's overrides.
void applySetOverrides(const QStringList& arguments);
bool overridesActive();

// The option's lines for the program's help text.
QString setOverridesHelp();

} // namespace Vonari

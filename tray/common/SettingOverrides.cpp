/*
 * Collects the one-run settings from the command line into a table shared by the whole process.
 * The arguments are walked in order, each accepted pair is split, trimmed and respelled where its
 * value is a switch word, and lookups then read the table. It does no locking, so filling must be
 * over before other threads read.
 */
#include "common/SettingOverrides.h"

#include <QLatin1StringView>

namespace Vonari {

namespace {

constexpr QLatin1StringView kSetOption("--set");
constexpr QLatin1StringView kSetPrefix("--set=");

struct Spelling
{
    QLatin1StringView word;
    QLatin1StringView value;
};

// Words a user types for a switch, read as the texts QVariant's toBool knows.
constexpr Spelling kSwitchWords[] = {
    {QLatin1StringView("on"), QLatin1StringView("true")},
    {QLatin1StringView("yes"), QLatin1StringView("true")},
    {QLatin1StringView("off"), QLatin1StringView("false")},
    {QLatin1StringView("no"), QLatin1StringView("false")},
};

QString spelledValue(const QString& value)
{
    const QString lower = value.toLower();
    for (const Spelling& spelling : kSwitchWords) {
        if (lower == spelling.word)
            return spelling.value;
    }
    // Other values keep their case: "ON" becomes "true", but "Fast" stays "Fast".
    return value;
}

} // namespace

SettingOverrides& SettingOverrides::process()
{
    static SettingOverrides overrides;
    return overrides;
}

void SettingOverrides::apply(const QStringList& arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == kSetOption) {
            // The next argument is consumed as the pair whatever it looks like; a trailing "--set"
            // is ignored.
            if (i + 1 < arguments.size())
                take(arguments[++i]);
        } else if (argument.startsWith(kSetPrefix)) {
            take(argument.mid(kSetPrefix.size()));
        }
    }
}

std::optional<QString> SettingOverrides::find(const QString& key) const
{
    const auto found = m_values.constFind(key);
    if (found == m_values.constEnd())
        return std::nullopt;
    // A key given as "KEY=" is found here with an empty value, which differs from nullopt.
    return *found;
}

void SettingOverrides::take(const QString& text)
{
    // Only the first sign splits: "a/b=x=y" gives the key "a/b" and the value "x=y". Text without
    // a sign, or starting with one, is dropped.
    const qsizetype split = text.indexOf(u'=');
    if (split <= 0)
        return;
    m_values.insert(text.left(split).trimmed(), spelledValue(text.mid(split + 1).trimmed()));
    m_active = true;
}

void applySetOverrides(const QStringList& arguments)
{
    SettingOverrides::process().apply(arguments);
}

bool overridesActive()
{
    return SettingOverrides::process().active();
}

QString setOverridesHelp()
{
    return QStringLiteral(
        "  --set KEY=VALUE    read a setting as VALUE for this run, and store nothing\n"
        "                     repeatable; KEY is a stored key, e.g. server/compatibilityMode\n");
}

} // namespace Vonari

/*
 * Reads options in two ways: through the parser, which is asked by long name, and by searching the
 * raw argument list for an element that spells the option exactly. The second way yields an index,
 * and further helpers fetch and check what stands after it. A search that finds nothing gives -1,
 * which the fetching helpers turn into empty text and parseIntPair into false, so callers can
 * chain them without testing the index.
 */
#include "program/OptionArguments.h"

#include <QCommandLineParser>
#include <QLatin1String>

namespace Vonari {

namespace {

bool spells(const QString& element, QLatin1String dashes, std::string_view name)
{
    // Without the test for an empty name, a bare "-" would match an option that has no short name,
    // as 1 == 1 + 0.
    return !name.empty() && element.size() == dashes.size() + qsizetype(name.size())
        && element.startsWith(dashes)
        && QStringView(element).sliced(dashes.size())
               == QLatin1String(name.data(), qsizetype(name.size()));
}

bool spellsShort(const QString& element, OptionName option)
{
    return spells(element, QLatin1String("-"), option.shortName);
}

bool spellsLong(const QString& element, OptionName option)
{
    return spells(element, QLatin1String("--"), option.longName);
}

// Every option has a long name, and the parser knows an option by any of its names.
QString parserName(OptionName option)
{
    return QString::fromLatin1(option.longName.data(), qsizetype(option.longName.size()));
}

template <typename Match>
qsizetype indexWhere(const QStringList& arguments, Match match)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (match(arguments[i]))
            return i;
    }
    return -1;
}

} // namespace

bool isOptionSet(const QCommandLineParser& parser, OptionName option)
{
    return parser.isSet(parserName(option));
}

QString optionValue(const QCommandLineParser& parser, OptionName option)
{
    return parser.value(parserName(option));
}

qsizetype indexOfOption(const QStringList& arguments, OptionName option)
{
    // Two passes let a short form win over an earlier long one; indexOfEitherForm makes one pass
    // and takes whichever comes first.
    const qsizetype index =
        indexWhere(arguments, [option](const QString& e) { return spellsShort(e, option); });
    if (index >= 0)
        return index;
    return indexWhere(arguments, [option](const QString& e) { return spellsLong(e, option); });
}

qsizetype indexOfEitherForm(const QStringList& arguments, OptionName option)
{
    return indexWhere(arguments, [option](const QString& e) {
        return spellsShort(e, option) || spellsLong(e, option);
    });
}

QString elementAfter(const QStringList& arguments, qsizetype index)
{
    // Index -1 needs its own test, since -1 + 1 would pick element 0.
    if (index < 0 || index + 1 >= arguments.size())
        return {};
    return arguments[index + 1];
}

QString argumentAfter(const QStringList& arguments, qsizetype index)
{
    QString element = elementAfter(arguments, index);
    // A negative number also begins with "-" and so counts as missing.
    if (element.startsWith(u'-'))
        return {};
    return element;
}

std::optional<int32_t> integerWithin(const QString& text, int32_t min, int32_t max)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // Empty text and numbers that overflow int leave ok false.
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

bool parseIntPair(const QStringList& arguments, qsizetype index, int32_t& first, int32_t& second,
                  int32_t min, int32_t max)
{
    const std::optional<int32_t> value = integerWithin(argumentAfter(arguments, index), min, max);
    if (!value)
        return false;
    first = *value;
    second = *value;
    // With limits 1 to 100, "5 9" gives 5 and 9, while "5 500" gives 5 and 5.
    if (const std::optional<int32_t> next =
            integerWithin(argumentAfter(arguments, index + 1), min, max))
        second = *next;
    return true;
}

} // namespace Vonari

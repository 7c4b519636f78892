#pragma once

#include "base/OptionNames.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QCommandLineParser;

namespace Vonari {

// Whether the parser saw the option, in any of its forms.
bool isOptionSet(const QCommandLineParser& parser, OptionName option);

// The option's value as the parser read it, or its default.
QString optionValue(const QCommandLineParser& parser, OptionName option);

// The index of the first element spelling the short form ("-c"), or failing that of the first
// spelling the long form ("--virtual-cursor"); -1 when neither is there. A form with its value
// joined by "=", or a letter inside a group of short options, is never found.
qsizetype indexOfOption(const QStringList& arguments, OptionName option);

// The index of the first element spelling either form; -1 when neither is there.
qsizetype indexOfEitherForm(const QStringList& arguments, OptionName option);

// The element after index, whatever it is; empty when there is none.
QString elementAfter(const QStringList& arguments, qsizetype index);

// The element after index when it exists and is not an option (does not begin with "-");
// otherwise empty.
QString argumentAfter(const QStringList& arguments, qsizetype index);

// The text as a base-10 integer within [min, max]; nothing when it is not one.
std::optional<int32_t> integerWithin(const QString& text, int32_t min, int32_t max);

// One or two integers within [min, max] after the option at index. When the first is there,
// both outputs take it, and a second one that follows replaces the second output. False,
// leaving both outputs untouched, when the first is missing or out of range.
bool parseIntPair(const QStringList& arguments, qsizetype index, int32_t& first, int32_t& second,
                  int32_t min, int32_t max);

} // namespace Vonari

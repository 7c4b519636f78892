#pragma once

#include <QString>
#include <QStringList>

namespace Vonari::UiAudit {

// The user-interface audit with its skin gallery. This build carries the audit's entry points
// only: the audit, its comparison and the gallery are off in every run.

struct Options
{
    bool audit = false;
    bool gallery = false;
};

// True when "--audit-diff=" was given and handled, with its exit code in `exitCode`.
bool runDiffOption(const QStringList& arguments, int& exitCode);
void configure(const QString& skinName, double grid);
Options parseOptions(const QStringList& arguments);
QString help();

} // namespace Vonari::UiAudit

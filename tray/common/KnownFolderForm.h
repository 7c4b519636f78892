#pragma once

#include <QString>

namespace Vonari {

// Paths in Explorer's icon records may begin with a known folder's identifier in braces, which
// stands for that folder's path.

// The text with a leading "{identifier}" replaced by its folder's path; unchanged when it has
// none, or the identifier or its folder cannot be had.
QString fromKnownFolderForm(const QString& text);
// The native path with the longest of the known folders that holds it (the earlier one of the
// list on equal lengths: the 64-bit program files folder before the plain one) replaced by its
// identifier in braces; unchanged when none holds it.
QString toKnownFolderForm(const QString& nativePath);

} // namespace Vonari

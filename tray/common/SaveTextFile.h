#pragma once

#include <QString>

#include <functional>

namespace Vonari {

// Asks where to save a text, starting at the proposed name in the user's Downloads folder, and
// writes it there. False when the user cancels or the file cannot be written. Needs the widgets'
// application object for the dialog; GUI thread only.
bool saveTextFile(const QString& text, const QString& fileName, const QString& title);

// The modal question saveTextFile asks: (caption, proposed path, filter) -> the chosen path,
// empty when cancelled.
using SaveFileQuestion =
    std::function<QString(const QString& caption, const QString& proposedPath, const QString& filter)>;

// Puts another question in place of the system's save dialog, so that nothing waits on a
// person; an empty one puts the dialog back.
void setSaveFileQuestion(SaveFileQuestion question);

} // namespace Vonari

#pragma once

#include <QString>

namespace Vonari {

// Reads the X clipboard as another client of the display does: a selection request to its
// owner, answered while the application's events are served. Empty when nobody answers.
class XClipboardReader
{
public:
    static QString text();
};

} // namespace Vonari

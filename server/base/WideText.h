#pragma once

#include "base/WideString.h"

#include <QString>

#include <cstddef>

namespace Vonari {

// Qt's text in the platform's 16-bit form; both are UTF-16.
inline WideString toWideString(const QString& text)
{
    return WideString(reinterpret_cast<const WideChar*>(text.utf16()), size_t(text.size()));
}

} // namespace Vonari

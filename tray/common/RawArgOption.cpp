/*
 * Scans the raw arguments and returns what follows the matched prefix, so an argument that is only
 * the prefix gives an empty string, not the fallback.
 */
#include "common/RawArgOption.h"

#include <cstring>

namespace Vonari {

QString rawArgOption(int argc, char** argv, const char* prefix, const QString& fallback)
{
    const size_t length = std::strlen(prefix);
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && std::strncmp(argv[i], prefix, length) == 0)
            return QString::fromLocal8Bit(argv[i] + length);
    }
    return fallback;
}

} // namespace Vonari

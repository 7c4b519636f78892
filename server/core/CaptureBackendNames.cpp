/*
 * Translates between capture backend names and their values through one table, which is scanned
 * from the top in both directions. Several names may share a value, so a name that was parsed can
 * come back as a different one: "duplication" parses to Dda, which is then named "dda".
 */
#include "core/CaptureBackendNames.h"

#include <array>
#include <cstddef>

namespace Vonari {

namespace {

struct BackendName
{
    const char* name;
    CaptureBackend value;
};

// Looked up in this order; a value's first row gives its name.
constexpr std::array<BackendName, 9> kBackendNames{{
    {"auto", CaptureBackend::Auto},
    {"dda", CaptureBackend::Dda},
    {"duplication", CaptureBackend::Dda},
    {"wgc", CaptureBackend::Wgc},
    {"gdi", CaptureBackend::Gdi},
    {"idd", CaptureBackend::Idd},
    {"sck", CaptureBackend::Sck},
    {"cgds", CaptureBackend::Cgds},
    {"cg", CaptureBackend::Cgds},
}};

constexpr char lowered(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// name is lower case already; only text is lowered.
bool matches(const char* text, const char* name)
{
    size_t i = 0;
    for (; text[i] != '\0' && name[i] != '\0'; ++i) {
        if (lowered(text[i]) != name[i])
            return false;
    }
    // Equal only if both texts ended together. "CG" fails against "cgds", where the null meets
    // 'd', and goes on to match the "cg" row.
    return text[i] == name[i];
}

} // namespace

bool parseCaptureBackend(const char* name, CaptureBackend& value)
{
    if (name == nullptr || *name == '\0')
        return false;
    for (const BackendName& row : kBackendNames) {
        if (matches(name, row.name)) {
            value = row.value;
            return true;
        }
    }
    return false;
}

const char* captureBackendName(CaptureBackend value)
{
    for (const BackendName& row : kBackendNames) {
        if (row.value == value)
            return row.name;
    }
    // The first row has to stay "auto", as it also names values the table lacks.
    return kBackendNames[0].name;
}

} // namespace Vonari

#include "program/DefaultArguments.h"

#include "program/ProcessPlatform.h"

#include <array>
#include <cstddef>

namespace Vonari {

namespace {

// The product's client protocol, no cursor pipeline, the cursor drawn into the picture, the
// panel's size with cursor shapes rescaled to it, and the virtual display while a client is
// connected. Writable, since the application object takes the vector as char**.
char defaultArgumentText[][6] = {"-z", "-b", "-i", "-R", "1584", "1184", "!", "-d"};

constexpr size_t kDefaultCount = std::size(defaultArgumentText);

// The program path, the defaults and the terminating null pointer; alive for the whole
// process, as the application object keeps pointing into it.
std::array<char*, kDefaultCount + 2> defaultArguments{};

} // namespace

void useDefaultArgumentsWhenUnattended(int& argc, char**& argv)
{
    if (argc != 1 || standardInputIsTerminal())
        return;
    defaultArguments[0] = argv[0];
    for (size_t i = 0; i < kDefaultCount; ++i)
        defaultArguments[i + 1] = defaultArgumentText[i];
    argc = int(kDefaultCount + 1);
    argv = defaultArguments.data();
}

} // namespace Vonari

#pragma once

namespace Vonari {

// A run without arguments whose standard input is not a terminal was started by another
// program rather than typed: it gets the arguments the product's usual set-up needs, in place
// of the given vector, for the whole process. Any other run keeps its own.
void useDefaultArgumentsWhenUnattended(int& argc, char**& argv);

} // namespace Vonari

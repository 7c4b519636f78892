#pragma once

// The driver store that SetupAPI's and newdev's calls fill (<setupapi.h>, <newdev.h>). After
// resetDriverStore it is empty and the next published name is "oem1.inf".

#include <string>
#include <vector>

namespace sim {

struct StoredPackage
{
    std::u16string publishedName; // "oem3.inf"
    std::u16string source;        // the path it was staged from, as the program gave it
};

std::vector<StoredPackage> driverStore();

void resetDriverStore();

} // namespace sim

#pragma once

#include <QString>

namespace Vonari {

// The PC's model text, as a user on the tablet would recognise the machine; "PC" when
// nothing better is known. Computed once per process.
QString machineIdentity();

// The PC's host name in a readable form: without a trailing ".local", with every "-" a blank.
QString networkName();

} // namespace Vonari

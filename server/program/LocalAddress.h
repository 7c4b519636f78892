#pragma once

#include <QString>

namespace Vonari {

// This machine's LAN IPv4 address as dotted text; empty when it has none.
QString localAddress();

} // namespace Vonari

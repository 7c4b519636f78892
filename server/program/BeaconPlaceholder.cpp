#include "program/Beacon.h"

#include "program/MachineIdentity.h"

// This build announces nothing: the beacon starts and stops without binding a socket or
// sending a datagram, and knows no LAN address.

namespace Vonari {

Beacon::Beacon(int port, QObject* parent)
    : QObject(parent), port_(port), hostname_(networkName()), kind_(machineIdentity())
{
}

Beacon::~Beacon() = default;

void Beacon::start() {}

void Beacon::stop() {}

void Beacon::broadcast() {}

} // namespace Vonari

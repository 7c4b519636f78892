#include "core/Server.h"

namespace Vonari {

Server::Server(QObject* parent) : QObject(parent) {}

} // namespace Vonari

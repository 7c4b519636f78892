#pragma once

#include <QByteArray>

namespace Vonari {

class TcpPeer;

// Plays a client's RFB 3.8 handshake on a raw peer, through ServerInit: the number of bytes
// the peer has received by then, or -1 when the server did not play its part in time.
qsizetype greetOverTcp(TcpPeer& peer, int milliseconds);

// The length of the Raw FramebufferUpdate at the offset, 4 bytes a pixel; 0 while it has not
// all arrived.
qsizetype rawUpdateLength(const QByteArray& bytes, qsizetype offset);

} // namespace Vonari

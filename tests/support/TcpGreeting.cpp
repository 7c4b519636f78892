/*
 * Takes a raw TCP peer through the RFB handshake and measures Raw updates in received bytes. The
 * peer keeps everything it receives, so each wait names a running total, and the total returned by
 * greetOverTcp is the offset at which the next server message starts.
 */
#include "support/TcpGreeting.h"

#include "support/TcpPeer.h"

#include <cstdint>

namespace Vonari {

namespace {

constexpr qsizetype kVersionBytes = 12;
constexpr qsizetype kSecurityTypesBytes = 2; // one type offered: None
constexpr qsizetype kSecurityResultBytes = 4;
constexpr qsizetype kServerInitHeadBytes = 24; // its name follows

uint32_t bigEndianAt(const QByteArray& bytes, qsizetype at, int size)
{
    uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | uint8_t(bytes.at(at + i));
    return value;
}

} // namespace

qsizetype greetOverTcp(TcpPeer& peer, int milliseconds)
{
    if (!peer.waitConnected(milliseconds))
        return -1;
    qsizetype expected = kVersionBytes + kSecurityTypesBytes;
    peer.send("RFB 003.008\n");
    if (!peer.waitForReceived(expected, milliseconds))
        return -1;
    peer.send(QByteArray("\x01", 1));
    expected += kSecurityResultBytes;
    if (!peer.waitForReceived(expected, milliseconds))
        return -1;
    peer.send(QByteArray("\x01", 1)); // shared
    if (!peer.waitForReceived(expected + kServerInitHeadBytes, milliseconds))
        return -1;
    // The name's length is the last field of the 24-byte head: with expected at 18 it is read at
    // 38, and a six-byte name makes the total 48.
    expected += kServerInitHeadBytes + bigEndianAt(peer.received(), expected + 20, 4);
    return peer.waitForReceived(expected, milliseconds) ? expected : -1;
}

qsizetype rawUpdateLength(const QByteArray& bytes, qsizetype offset)
{
    qsizetype at = offset + 4;
    if (bytes.size() < at || bytes.at(offset) != 0)
        return 0;
    const uint32_t rects = bigEndianAt(bytes, offset + 2, 2);
    for (uint32_t i = 0; i < rects; ++i) {
        if (bytes.size() < at + 12)
            return 0;
        // A 10 x 3 rectangle takes 12 + 120 bytes. Widening the first factor keeps the product out
        // of 32-bit arithmetic.
        at += 12 + qsizetype(bigEndianAt(bytes, at + 4, 2)) * bigEndianAt(bytes, at + 6, 2) * 4;
    }
    // The loop checks only headers, so the last rectangle's pixels are checked here.
    return bytes.size() < at ? 0 : at - offset;
}

} // namespace Vonari
